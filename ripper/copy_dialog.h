#pragma once
// TCopyDlg ("Copying Data"): made for one copy and freed afterwards. It starts the
// selected audio tracks one after the other through the main window's chain, shows the
// progress of the track and of the job every 70 ms, and logs what happened. The main
// window's trigger and wave-file handlers decide, through it, what follows a track.
//
// Threads: everything on the GUI thread but the errors flag, which the trigger's error
// handler sets from the trigger's thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/forms/form.h"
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
  const std::string& GetOutputName() const { return outputName_; }

  void StartTrack(int Index);
  // The first selected audio line after the current one; the current one when none.
  int NextTrack() const;
  void UpdateProgress();
  void CopyStarted();
  void CopyStopped();
  void Log(const std::string& Line);

  int GetCurrentIndex() const { return currentIndex_; }
  bool GetUserAbort() const { return userAbort_; }
  std::atomic<bool> Errors{false};
  const TCopyProgress& Progress() const { return progress_; }

  // Handlers.
  void FormShow();
  void FormCloseQuery(bool& CanClose);
  void btnAbortClick();
  void TimerTimer();
  void Timer2Timer();

  // After a user abort the dialog is to show the message and close.
  void UserAborted();
  // An error ended the copy: Line is logged (once, however many report it) and the button
  // reads "Close".
  void Finished(const std::string& Line);
  void JobCompleted();
  void ShowJobDone();

 private:
  void ShowTexts();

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
  int currentIndex_ = -1;
  bool userAbort_ = false;
  // The copy's failed end was logged (a failure may be reported from several places).
  bool finished_ = false;
  std::string outputName_;
};
