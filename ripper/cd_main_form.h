#pragma once
// TCDMainForm, the ripper's one main window ("Trackpull"): the CD devices, the disc's
// tracks with CD-Text and ISRC codes, play controls on the drive, the settings, and the
// ripping chain CDReader -> ACMConverter -> Trigger -> WaveFile that copies the selected
// tracks through the copy dialog.
//
// Threads: every handler runs on the GUI thread, except TriggerError (the trigger's
// OnError), which may run on the trigger's thread and only sets the copy dialog's atomic
// errors flag. The trigger's OnStart, OnStop and OnClose and the wave file's OnClose
// arrive on the GUI thread. The copy dialog is modal and the status poll is off while it
// runs, so the drive is never asked for its state during a copy. The table of contents,
// the speed probe and the ISRC codes are read on the drive worker (drive_worker.h) and
// shown when its end comes back to the GUI thread; meanwhile (IsBusy) the poll rests and
// the handlers leave the reader alone.

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "platform/forms/form.h"
#include "ripper/drive_worker.h"
#include "ripper/copy_job.h"
#include "ripper/ripper_settings.h"
#include "ripper/track_lines.h"

class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TListBox;
class THeaderControl;
class TMainMenu;
class TMenuItem;
class TPanel;
class TSaveDialog;
class TStatusBar;
class TTimer;
class TMMCDReader;
class TMMACMConverter;
class TMMTrigger;
class TMMWaveFile;
class TMMACM;
class TCopyDlg;
class TCDISRCDlg;
struct CDDA_TOC_ENTRY;

// The main window's drawing and reading of the list use the header's section widths.
constexpr int TrackColumnCount = 8;

class TCDMainForm : public TForm {
 public:
  explicit TCDMainForm(TComponent* AOwner);
  std::string ClassName() const override { return "TCDMainForm"; }

  // --- The chain and its companions (the copy dialog and the options dialog use them) ---
  TMMCDReader* GetReader() const { return CDReader; }
  TMMACMConverter* GetConverter() const { return ACMConverter; }
  TMMTrigger* GetTrigger() const { return Trigger; }
  TMMWaveFile* GetWaveFile() const { return WaveFile; }
  TListBox* GetList() const { return ListBox; }
  bool GetUseCDText() const { return useCDText_; }
  void SetUseCDText(bool Value) { useCDText_ = Value; }
  std::int32_t GetDiscID() const { return discId_; }
  bool GetCDTextValid() const { return cdTextValid_; }
  const std::string& GetIsrcCode(int Index) const { return isrcCodes_.at(static_cast<std::size_t>(Index)); }
  // The TOC entry of list line Index; false outside the table.
  bool GetEntry(int Index, CDDA_TOC_ENTRY& Entry) const;
  // The settings as they would be written now.
  TRipperSettings CurrentSettings() const;
  TTimer* GetPollTimer() const { return Timer1; }
  // True while the drive is read: a new disc's table, the speed probe or the ISRC codes.
  bool IsBusy() const { return busy_; }

  // --- Handlers ---------------------------------------------------------------------
  void DevComboChange();
  void SpeedComboChange();
  // Shows the table of contents the reader holds.
  void DisplayTOC();
  void ResetTrackInfos();
  void Timer1Timer();
  void Timer2Timer();
  void ListBoxClick();
  void ListBoxDrawItem(int Index, const TRect& Rect, unsigned State);
  void HeaderSized();
  void PlayClick();
  void PrevClick();
  void NextClick();
  void StopClick();
  void EjectClick();
  void SelectAll1Click();
  void InvertSelection1Click();
  void ReadISRCCode1Click();
  void ConfigDriveClick();
  void SelectWaveformat1Click();
  void CopyClick();
  void miExitClick();
  void TriggerError();
  void TriggerStart();
  void TriggerStop();
  void TriggerClose();
  void WaveFileClose();

 private:
  void BuildControls();
  void BuildMenu();
  void FormCreate();
  void FormClose(TCloseAction& Action);
  void FormCloseQuery(bool& CanClose);
  // The copy of the lines selected now.
  TCopyJob SelectedJob() const;
  // Reads the disc in the drive on the worker and shows it, then Then (GUI thread) with
  // whether it was shown; a table that can't be read is reported once, and not tried again
  // until the disc has gone.
  void ReadNewDisc(std::function<void(bool Shown)> Then);
  // Probes the drive's speeds on the worker and lists them, then ends the drive work.
  void ProbeSpeeds();
  // Reads the ISRC code of track Index + 1 and of those after it, one job each, until the
  // last, a cancel or a close; then shows them and ends the drive work.
  void ReadIsrcFrom(int Index);
  // A run of drive reads starts (the poll rests) / has ended (the poll goes on; a close or
  // a device change asked for meanwhile follows).
  void BeginDriveWork();
  void EndDriveWork();
  // The status bar's play position and track (Timer1Timer's last step).
  void ShowPlayState();
  void SetCopyEnabled(bool Value);
  // Shows an error once with the status poll held, and puts it in the status bar.
  void ReportError(const std::string& Text);
  void PlayEntry(int Index);
  // Which entries of the table are audio tracks.
  std::vector<bool> AudioEntries() const;
  std::int32_t CurrentTrackCount() const;

  // Components, named as the window's design names them.
  TMMCDReader* CDReader = nullptr;
  TMMACMConverter* ACMConverter = nullptr;
  TMMTrigger* Trigger = nullptr;
  TMMWaveFile* WaveFile = nullptr;
  TMMACM* ACM = nullptr;
  TSaveDialog* SaveDlg = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* Timer2 = nullptr;
  TPanel* ToolBar1 = nullptr;
  TButton* btnPlay = nullptr;
  TButton* btnPrev = nullptr;
  TButton* btnNext = nullptr;
  TButton* btnStop = nullptr;
  TButton* btnEject = nullptr;
  TButton* CopyBtn = nullptr;
  TComboBox* DevCombo = nullptr;
  TComboBox* SpeedCombo = nullptr;
  TEdit* editTitle = nullptr;
  TPanel* Panel1 = nullptr;
  THeaderControl* Header = nullptr;
  TListBox* ListBox = nullptr;
  TStatusBar* StatusBar = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* miCopyTracks = nullptr;
  TMenuItem* miReadISRC = nullptr;

  QImage audioBitmap_;
  QImage dataBitmap_;
  std::int32_t discId_ = -1;
  bool useCDText_ = true;
  bool cdTextValid_ = false;
  bool isrcSupported_ = false;
  // The disc whose table could not be read was reported; no retry until it goes.
  bool tocFailed_ = false;
  bool busy_ = false;
  // The poll was running when the drive work began.
  bool pollHeld_ = false;
  bool closeRequested_ = false;
  // The first device change came while the drive was read; it follows the read.
  bool deviceChangePending_ = false;
  // The speed the user asked for in the speed list (CDDA_SPEED_DEFAULT: the drive's).
  std::int32_t requestedSpeed_ = CDDA_SPEED_DEFAULT;
  std::array<std::string, TocEntryCount> isrcCodes_;
  // The settings the window started with; its DeviceTypes hold each device's drive kind for
  // the whole run (the reader knows only the current device's).
  TRipperSettings defaults_;
  // The converter's output format as chosen (18 bytes and its extra bytes).
  std::vector<BYTE> waveFormat_;

  TDriveWorker drive_;
  TComponentPtr<TCDISRCDlg> isrcDialog_;
  // Calls queued for the GUI thread run only while this lives.
  TMainThreadPoster poster_;

  // The copy dialog while a copy runs (the trigger's error handler reads it on its thread).
  std::atomic<TCopyDlg*> copyDlg_{nullptr};

 protected:
  // Waits for a drive read still running before the reader goes.
  void BeforeDestruction() override;
};
