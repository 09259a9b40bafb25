#pragma once
// TCopyDlg ("Copying Data"): made for one copy and freed afterwards. It starts the
// selected audio tracks one after the other through the main window's chain, shows the
// progress of the track and of the job every 70 ms, and logs what happened. Which track
// follows which, and what follows when the chain stops, is its copy job's (copy_job.h);
// the main window's trigger and wave-file handlers hand the chain's events to it.
//
// Each track is written into a temporary file beside its track file and put in place once
// the chain has completed it (when the next track starts or the job completes); an error,
// a cancel or the dialog's end removes the temporary, so a track file that was there stays
// as it was. A track file already there is replaced only when ReplaceExisting is set (the
// user said so); otherwise its track is passed over with a line in the log.
//
// Threads: everything on the GUI thread but the errors flag, which the trigger's error
// handler sets from the trigger's thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/forms/form.h"
#include "platform/win/whole_file_write.h"
#include "ripper/copy_job.h"
#include "ripper/copy_progress.h"

class TButton;
class TGauge;
class TLabel;
class TMemo;
class TPanel;
class TTimer;
class TCDMainForm;

class TCopyDlg : public TForm {
 public:
  TCopyDlg(TComponent* AOwner, TCDMainForm* Main);
  std::string ClassName() const override { return "TCopyDlg"; }

  void SetOutputName(const std::string& Value) { outputName_ = Value; }
  void SetReplaceExisting(bool Value) { replaceExisting_ = Value; }
  // The tracks to copy (not empty); set before the dialog is shown.
  void SetJob(const TCopyJob& Job) { job_ = Job; }

  // Puts the track copied before in place, then starts track Index (or the next one
  // whose file may be written).
  void StartTrack(int Index);
  void UpdateProgress();
  void CopyStarted();
  void CopyStopped();
  // The chain stopped after the current track: the job says what follows.
  void TrackStopped();
  void Log(const std::string& Line);

  std::atomic<bool> Errors{false};

  // Handlers.
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void btnAbortClick();
  void TimerTimer();
  void Timer2Timer();

  // An error ended the copy (the track being copied is not written): the errors line is
  // logged (once, however many report it), the button reads "Close" and the errors flag is
  // cleared.
  void ErrorsEnded();

 private:
  // After a user abort the dialog is to show the message and close.
  void UserAborted();
  // Puts the last track in place and ends the job.
  void JobCompleted();
  void ShowJobDone();
  // Logs Line (once) as the end of a copy that failed; the button reads "Close".
  void Finished(const std::string& Line);
  void ShowTexts();
  // Puts the track file just completed in place: false, with a line in the log, when it
  // can't be.
  bool PutTrackInPlace();
  // Removes the temporary of the track being copied; Reason goes to the log.
  void DropTrack(const std::string& Reason);

  TCDMainForm* main_;
  TGauge* Meter1 = nullptr;
  TGauge* Meter2 = nullptr;
  TLabel* lblTime1 = nullptr;
  TLabel* lblPercent1 = nullptr;
  TLabel* lblRemaining1 = nullptr;
  TLabel* lblSpeed1 = nullptr;
  TLabel* lblTime2 = nullptr;
  TLabel* lblPercent2 = nullptr;
  TLabel* lblRemaining2 = nullptr;
  TLabel* lblSpeed2 = nullptr;
  TMemo* Messages = nullptr;
  TButton* btnAbort = nullptr;
  TTimer* Timer = nullptr;
  TTimer* Timer2 = nullptr;

  TCopyProgress progress_;
  TCopyJob job_;
  bool userAbort_ = false;
  // The copy's failed end was logged (a failure may be reported from several places).
  bool finished_ = false;
  std::string outputName_;
  bool replaceExisting_ = false;
  TWholeFileWrite write_;
  // The track file write_ is for, and how it may replace a file there.
  std::string trackFile_;
  TWholeFileWrite::TReplace replace_ = TWholeFileWrite::TReplace::Never;
};
