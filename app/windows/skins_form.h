#pragma once
// TfSkins, "Bars preference": the skin chooser. Each of its fourteen items names a skin file
// of the program folder's "skins" folder; a click puts that skin on every window of the
// program and keeps its full name in the store value "skin", which the main window loads at
// its next start. All handlers run on the GUI thread.

#include <string>
#include <vector>

#include "platform/forms/form.h"

class TButton;
class TMMSpectrum;
class TRadioGroup;
class TSkinData;
class TStatusBar;

// The skin the program starts with when the store names none (or none that loads).
inline constexpr const char* kDefaultSkinFile = "skins\\mxskin56.skn";
inline constexpr int kSkinItemCount = 14;

// The skin file of item Index (0 .. 13) of the chooser, relative to the program folder.
const char* SkinFileOfItem(int Index);

// The files to try, in order, for the skin the store names: the stored name as it is (a
// name relative to the program folder, or a full path), then a file of that name in the
// program folder's "skins" folder (a moved installation, a path of another system), then
// the default skin; each resolved against the program folder, without repeats.
std::vector<std::string> SkinFilesToTry(const std::string& Stored);

// What the chooser sets on the main window; both outlive the chooser.
struct TSkinLinks {
  TSkinData* Skin = nullptr;        // the program's skin component
  TMMSpectrum* Spectrum = nullptr;  // the main window's analyzer
};

class TfSkins : public TForm {
 public:
  TfSkins(TComponent* AOwner, const TSkinLinks& Links);
  std::string ClassName() const override { return "TfSkins"; }

  TRadioGroup* rg_skin;
  TButton* Button2;
  TStatusBar* StatusBar1;

  // Puts the skin of the chosen item on the program (a skin that does not load changes
  // nothing) and stores the name the skin component then holds.
  void rg_skinClick();
  // "Okay": the analyzer's background and scale text black, and the chooser closes.
  void Button2Click();

 private:
  TSkinLinks links_;
};
