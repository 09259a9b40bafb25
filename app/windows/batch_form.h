#pragma once
// TMainForm, "Mp3 and Wav batch restoration and Mp3 converter Tool": finds MP3 and WAV
// files by name, folder, attributes, size and date, restores them one after another
// through the effect plug-in into MP3 files that carry the source's ID3v1 tag and go into a
// destination folder, edits and removes the tags of the found files, and plays a found file
// through the main window's chain.
//
// The effect is the main window's own plug-in module, shared (engine/dsp_plugin.h): the
// library keeps one state for the process, so it is never initialised or quit from here, and
// one stream passes it at a time: a restoration does not begin while the main window plays
// through it, nor a road of the main window (a double-click here included) while it runs.
//
// Threads: every handler runs on the GUI thread. The search runs on the file-search
// component's thread and its events arrive here; the restoration's audio moves on the
// trigger's thread, which feeds the level bars (they draw on their own pictures and queue
// their repaint) and hands the progress to the GUI thread (app/logic/batch_restoration.h).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/logic/batch_restoration.h"
#include "media/id3v1_audio_info.h"
#include "platform/forms/form.h"

class TAnimate;
class TButton;
class TCheckBox;
class TComboBox;
class TDateTimePicker;
class TEdit;
class TFindFile;
class TAudioChain;
class TRefreshRun;
class TMMWaveOpenDialog;
class TGauge;
class TLabel;
class TListView;
class TMMLevel;
class TPageControl;
class TRadioGroup;
class TSpinEdit;
class TStatusBar;
struct TFileDetails;

// The text shown when a run has ended, after the number of files restored.
inline constexpr const char* kRestoredText = " Files are new recorded with the Compessor, Limiter and Vivifier settings.";
// Shown when the compressor is on in the main window but its plug-in can't serve.
inline constexpr const char* kPlugInConfusionText = "Im very sorry, but this file, is a total confusion for me.";

class TMainForm : public TForm {
 public:
  // Plays a double-clicked file through Chain (after ending a Refresh that reads the file
  // source); OpenDialog follows its folder. CompressorOn tells whether the main window's
  // compressor is on: then the restoration shares the chain's plug-in module.
  TMainForm(TComponent* AOwner, TAudioChain& Chain, TRefreshRun& Refresh, TMMWaveOpenDialog& OpenDialog,
            std::function<bool()> CompressorOn);
  ~TMainForm() override;
  std::string ClassName() const override { return "TMainForm"; }

  // --- The chain (wired once, never rewired) -------------------------------------------
  TMMAudioFile* WaveFile;
  TMMTrigger* Trigger;
  TMMDSPPlugin* DSPPlugin;
  TMMConnector* Connector;
  mmblade::TMMMP3Encoder* mp3Encoder;
  TFindFile* FindFile;

  // --- Controls -------------------------------------------------------------------------
  TPageControl* PageControl1;
  TEdit* Filename;
  TEdit* Location;
  TCheckBox* Subfolders;
  TButton* BrowseButton;
  TEdit* Desti;
  TButton* BtnDesti;
  TRadioGroup* DateRangeChoice;
  TCheckBox* BD;
  TCheckBox* BT;
  TCheckBox* AD;
  TCheckBox* AT;
  TDateTimePicker* BeforeDate;
  TDateTimePicker* BeforeTime;
  TDateTimePicker* AfterDate;
  TDateTimePicker* AfterTime;
  TCheckBox* System;
  TCheckBox* Hidden;
  TCheckBox* Readonly;
  TCheckBox* Archive;
  TCheckBox* Directory;
  TCheckBox* ExactAttr;
  TSpinEdit* SizeMin;
  TSpinEdit* SizeMax;
  TButton* FindButton;
  TButton* StopButton;
  TAnimate* Animate;
  TStatusBar* StatusBar;
  TListView* FoundFiles;
  TButton* btnStart;
  TButton* btnStop;
  TGauge* gauge;
  TComboBox* cbBitRate;
  TLabel* lab_files;
  TLabel* Lab_ready;
  TLabel* lab_fname;
  TMMLevel* MMLevel1;
  TMMLevel* MMLevel2;
  TEdit* edTitle;
  TEdit* edArtist;
  TEdit* edAlbum;
  TEdit* edYear;
  TEdit* edComment;
  TComboBox* edGenre;
  TSpinEdit* edTrack;
  TButton* btnID3Update;
  TButton* btnID3Kill;

  // --- Handlers -------------------------------------------------------------------------
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void FormClose();
  void BrowseButtonClick();
  void BtnDestiClick();
  void FindButtonClick();
  void StopButtonClick();
  void FindFileSearchBegin();
  void FindFileFolderChange(const std::string& Folder);
  void FindFileFileMatch(const TFileDetails& FileInfo);
  void FindFileSerachFinish();
  void FoundFilesClick();
  void FoundFilesColumnClick(int Column);
  void FoundFilesDblClick();
  void btnID3UpdateClick();
  void btnID3KillClick();
  void cbBitRateChange();
  void btnStartClick();
  void btnStopClick();
  void ShowTagFields();

  // The restoration behind btnStart.
  TBatchRestoration& Restoration() { return *restoration_; }
  // The ID3v1 tag all tag commands work on.
  TID3v1Tag& Tag() { return info_.Tag; }
  int SortColumn() const { return sortColumn_; }
  bool SortReversed() const { return sortReverse_; }

 protected:
  void BeforeDestruction() override;

 private:
  void CreateNameTab(TControl* Sheet);
  void CreateDateTab(TControl* Sheet);
  void CreateAdvancedTab(TControl* Sheet);
  void CreateRestorationPanel();
  void CreateTagPanel();
  void ConnectRestoration();
  // The folder of a row (empty when it has none), and its folder and name.
  std::string RowFolder(int Row) const;
  std::string RowPath(int Row) const;
  bool RowIsFolder(int Row) const;
  void ChooseFolder(TEdit* Edit, const char* StoreName);
  // The edits into the tag (without writing it anywhere).
  void EditsToTag();
  // Loads the tag of the selected row, or of the file Path, and shows it; a file that
  // can't be read shows none.
  void ShowTagOfSelected();
  void ShowTagOf(const std::string& Path);
  void ApplyBitRate();

  // The bit rates of the list, item 0 the highest; the encoder's rate is 13 - item.
  static constexpr std::array<const char*, 14> BitRateItems = {"320 ", "256", "224", "192", "160", "128", "112",
                                                               "96",   "80",  "64",  "56",  "48",  "40",  "32"};
  static constexpr int DesignBitRateItem = 3;
  // The genre item that stands for no genre.
  static constexpr std::int32_t NoGenre = 255;

  TAudioChain& chain_;
  TRefreshRun& refresh_;
  TMMWaveOpenDialog& openDialog_;
  std::function<bool()> compressorOn_;
  TAudioInfo info_;
  std::unique_ptr<TBatchRestoration> restoration_;
  int folderCount_ = 0;
  std::uint64_t searchStart_ = 0;
  int sortColumn_ = -1;
  bool sortReverse_ = false;
};
