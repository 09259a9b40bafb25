#pragma once
// TFrmLoad, "Save/Load Equalizer Presets": the list of named equalizer presets, with
// saving, deleting and choosing one. The presets themselves are the main window's
// equalizer sliders, reached through TPresetLinks. GUI thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/form.h"

class TButton;
class TComboBox;
class TLabel;
class TMMLEDLabel;
class TSpeedButton;

// What the preset window moves on the main window.
struct TPresetLinks {
  // The equalizer's sliders take the named preset; raises when it can't be read.
  std::function<void(const std::string&)> LoadFaders;
  // The sliders are stored under the name, then the name joins the list; raises when the
  // name can't be stored (nothing is saved), the preset file can't be written (nor is the
  // list) or the list file can't be changed (the sliders are saved).
  std::function<void(const std::string&)> SaveFaders;
  // The main window's preset label, which shows the chosen name. It outlives the window.
  TMMLEDLabel* PresetLabel = nullptr;
};

// What the window asks before a preset leaves the list.
std::string DeletePresetQuestion(const std::string& Name);
// Why a name can't be a preset's.
inline constexpr const char* kPresetNameRefusedText =
    "A preset name can't be empty, begin or end with a blank, or hold ']', '=' or a line break";
// True when Name can be a preset's: a section of "Equalizer.dat" and a line of
// "Equalizer.cob" that read back as the same name (see kPresetNameRefusedText).
bool PresetNameFits(const std::string& Name);

class TFrmLoad : public TForm {
 public:
  TFrmLoad(TComponent* AOwner, const TPresetLinks& Links);
  std::string ClassName() const override { return "TFrmLoad"; }

  TLabel* Label1;
  TComboBox* ComboBox1;
  TSpeedButton* btnSave;
  TSpeedButton* btnDelComb;
  TButton* BntClose;

  // The names of FileName, one a line; raises EFOpenError when it can't be read or is
  // larger than kUserFileSizeLimit (the list then stays as it was).
  void LoadPresetList(const std::string& FileName);
  // A name of the list loads that preset's sliders; any name shows in capitals on the
  // main window's preset label.
  void ComboBox1Change();
  // Saves the sliders under the typed name; a name that can't be stored or a file that
  // can't be written is reported and nothing is saved.
  void btnSaveClick();
  // The list's item named by the text leaves the list file after a Yes to
  // DeletePresetQuestion (names other programs added meanwhile stay), and the list shows
  // what the file then holds; its section stays in the preset file. A text that names no
  // item does nothing; a list file that can't be changed is reported.
  void btnDelCombClick();
  // The list shows Names, the text stays as typed.
  void ShowPresetNames(const std::vector<std::string>& Names);
  void BntCloseClick();
  // Keeps the chosen item's index for the next start.
  void FormClose(TCloseAction& Action);

 private:
  TPresetLinks links_;
};
