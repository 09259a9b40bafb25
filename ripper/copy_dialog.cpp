/*
 * Runs one copy job track by track and shows its progress. FormShow resets the flags and the job's
 * progress, then Timer2, which disables itself, starts the first track 100 ms later. StartTrack
 * opens a temporary write for the track file, sets the reader's range and starts the main window's
 * trigger; the main window's handlers then call CopyStarted, CopyStopped and TrackStopped, which
 * asks the job what follows. write_, trackFile_ and replace_ carry the track being written from
 * StartTrack to PutTrackInPlace or DropTrack, while finished_ and userAbort_ steer how the copy
 * ends.
 */
#include "ripper/copy_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "engine/text_format.h"
#include "engine/trigger.h"
#include "media/cd_reader.h"
#include "media/cd_reader_types.h"
#include "media/wave_file.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_ranges.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/form_building.h"
#include "platform/forms/services.h"
#include "platform/forms/timer.h"
#include "platform/vcl/exceptions.h"
#include "ripper/cd_main_form.h"
#include "ripper/track_file_name.h"

namespace {

// The progress shows every 70 ms; the first track starts 100 ms after the dialog shows.
constexpr int ProgressIntervalMs = 70;
constexpr int FirstTrackDelayMs = 100;
constexpr const char* ErrorsLine = "There where Errors, copy not completed.";
constexpr const char* UserAbortText = "Copyprocess terminated by user!";
constexpr const char* CompletedLine = "Copy completed without any errors.";

}  // namespace

TCopyDlg::TCopyDlg(TComponent* AOwner, TCDMainForm* Main) : TForm(AOwner), main_(Main) {
  SetUpDialog(*this, "CopyDlg", "Copying Data", 440, 356);

  auto Caption = [this](const std::string& Name, const char* Text, int Left, int Top, int Width) {
    PlaceCaptioned<TLabel>(this, this, Name, Text, Left, Top, Width, 16);
  };
  auto Value = [this](const std::string& Name, const char* Text, int Left, int Top, int Width) {
    auto* L = Place<TLabel>(this, this, Name, Left, Top, Width, 16);
    L->SetAutoSize(false);
    L->SetCaption(Text);
    return L;
  };
  // One block per gauge: its caption and percent, the gauge, then time, remaining and speed.
  struct TBlock {
    // The members are references to the dialog's own pointer fields, so the loop below fills
    // Meter1, lblTime1 and the rest directly.
    TGauge*& Meter;
    TLabel*& Time;
    TLabel*& Percent;
    TLabel*& Remaining;
    TLabel*& Speed;
  };
  TBlock Blocks[] = {{Meter1, lblTime1, lblPercent1, lblRemaining1, lblSpeed1},
                     {Meter2, lblTime2, lblPercent2, lblRemaining2, lblSpeed2}};
  for (int B = 0; B < 2; ++B) {
    // Block 1 (the track, "actual done") starts at y 10 and block 2 (the job, "totally done") at
    // 88.
    const int Top = 10 + B * 78;
    const std::string N = std::to_string(B + 1);
    Caption("lblDone" + N, B == 0 ? "actual done" : "totally done", 10, Top, 120);
    Blocks[B].Percent = Value("lblPercent" + N, "0.0 %", 350, Top, 80);
    Blocks[B].Percent->SetAlignment(TAlignment::taRightJustify);
    Blocks[B].Meter = Place<TGauge>(this, this, "Meter" + N, 10, Top + 18, 420, 20);
    // The percentage stands in its label above the bar.
    Blocks[B].Meter->SetShowText(false);
    Caption("lblTimeCaption" + N, "time", 10, Top + 44, 40);
    Blocks[B].Time = Value("lblTime" + N, "00:00:00", 48, Top + 44, 96);
    Caption("lblRemainingCaption" + N, "remaining:", 150, Top + 44, 70);
    Blocks[B].Remaining = Value("lblRemaining" + N, "00:00:00", 220, Top + 44, 96);
    Caption("lblSpeedCaption" + N, "speed", 326, Top + 44, 44);
    Blocks[B].Speed = Value("lblSpeed" + N, "0.0 X", 370, Top + 44, 60);
    Blocks[B].Speed->SetAlignment(TAlignment::taRightJustify);
  }
  Caption("lblMessages", "status messages", 10, 166, 140);
  auto* LogPanel = Place<TPanel>(this, this, "Panel1", 10, 184, 420, 126);
  LogPanel->SetBevelOuter(TBevelCut::bvLowered);
  Messages = Place<TMemo>(this, LogPanel, "Messages", 2, 2, 416, 122);
  Messages->SetReadOnly(true);
  btnAbort = PlaceButton(this, this, "btnAbort", "Cancel", 175, 320, 90, 26, &TCopyDlg::btnAbortClick);

  // Timer drives the progress while a track is read, switched on by CopyStarted and off by
  // CopyStopped; Timer2's handler disables it, so it fires once per show.
  Timer = MakeTimer(this, "Timer", ProgressIntervalMs, [this](TObject*) { TimerTimer(); });
  Timer2 = MakeTimer(this, "Timer2", FirstTrackDelayMs, [this](TObject*) { Timer2Timer(); });

  OnShow = [this](TObject*) { FormShow(); };
  OnCloseQuery = [this](TObject*, bool& CanClose) { FormCloseQuery(CanClose); };
}

void TCopyDlg::Log(const std::string& Line) { Messages->Lines().Add(Line); }

void TCopyDlg::FormShow() {
  Messages->Lines().Clear();
  btnAbort->SetCaption("Cancel");
  userAbort_ = false;
  finished_ = false;
  Errors = false;
  // The job gauge is sized to the frames of every track in the job.
  progress_.StartJob(job_.Frames());
  ShowTexts();
  Timer2->SetEnabled(true);
}

void TCopyDlg::Timer2Timer() {
  Timer2->SetEnabled(false);
  StartTrack(job_.Current());
}

void TCopyDlg::StartTrack(int Index) {
  // The track finished before is committed first; if it can't be, the copy ends here and nothing
  // new starts.
  if (!PutTrackInPlace()) {
    Finished(ErrorsLine);
    return;
  }
  TMMCDReader& Reader = *main_->GetReader();
  try {
    CDDA_TOC_ENTRY Entry{};
    if (!main_->GetEntry(Index, Entry)) throw EMMCDDAError("Invalid track index");
    progress_.StartTrack(MsfToFrames(Entry.Length));
    job_.MoveTo(Index);
    ShowTexts();
    trackFile_ = TrackFileName(outputName_, Index);
    struct stat St;
    // lstat doesn't follow a link, so a link at that name counts as a file there, while a
    // directory doesn't.
    const bool There = ::lstat(trackFile_.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
    if (There && !replaceExisting_) {
      // Index is 0-based: Index 8 is logged as track 09, Index 9 as 10.
      Log(trackFile_ + " is already there and is kept: track " + (Index < 9 ? "0" : "") + std::to_string(Index + 1) +
          " is not copied.");
      progress_.TrackComplete();
      ShowTexts();
      // A skipped last track ends the job at once; otherwise the next track is tried, recursing
      // once for each kept file in a row.
      if (job_.Next() == Index)
        JobCompleted();
      else
        StartTrack(job_.Next());
      return;
    }
    // Reached only when no file is there or replacing was allowed; the commit in PutTrackInPlace
    // uses this policy.
    replace_ = There ? TWholeFileWrite::TReplace::Always : TWholeFileWrite::TReplace::Never;
    // A non-zero code from Begin becomes an exception, handled by the catch below.
    if (const int Error = write_.Begin(trackFile_)) throw EFCreateError(TrackWriteFailedText(trackFile_, Error));
    Reader.SetRange(Entry.Start, Entry.Length);
    // The wave sink writes into the temporary, not into the track file itself.
    main_->GetWaveFile()->GetWave()->SetFileName(write_.TemporaryName());
    main_->GetTrigger()->StartTrigger();
  } catch (...) {
    main_->GetTrigger()->StopTrigger();
    main_->GetTrigger()->CloseTrigger();
    // Mostly already said by the close a failed start makes.
    Finished(ErrorsLine);
    throw;
  }
  char Line[48];
  std::snprintf(Line, sizeof Line, "Copying Track %02d", Index + 1);
  Log(Line);
}

bool TCopyDlg::PutTrackInPlace() {
  if (!write_.Active()) return true;
  // The sink lets go of the temporary's name before the commit moves the file.
  main_->GetWaveFile()->GetWave()->SetFileName("");
  if (const int Error = write_.Commit(replace_)) {
    DropTrack(WriteFailureText(Error));
    return false;
  }
  return true;
}

void TCopyDlg::DropTrack(const std::string& Reason) {
  // Without an active write, as after a commit or a skipped track, nothing is removed or logged.
  if (!write_.Active()) return;
  // A sink still open completes its file into the removed temporary; it lets the name go
  // at the next track.
  if (!main_->GetTrigger()->IsOpen()) main_->GetWaveFile()->GetWave()->SetFileName("");
  write_.Discard();
  Log(TrackNotWrittenText(trackFile_, Reason));
}

void TCopyDlg::CopyStarted() {
  progress_.CopyStarted(ClockService().NowMs());
  Timer->SetEnabled(true);
}

void TCopyDlg::UpdateProgress() {
  const TMMCDReader& Reader = *main_->GetReader();
  // Frames done are counted from the start of the range StartTrack set.
  progress_.Update(ClockService().NowMs(), Reader.GetCurrentFrame() - Reader.GetStartFrame());
  ShowTexts();
}

void TCopyDlg::TimerTimer() { UpdateProgress(); }

void TCopyDlg::CopyStopped() {
  Timer->SetEnabled(false);
  // The last reading: a track read between two ticks (a disc image reads that fast) would
  // otherwise keep the time and speed of the tick before, or none at all.
  UpdateProgress();
  // After an error the track gauge stays where reading stopped instead of showing the track as
  // done.
  if (Errors) return;
  progress_.TrackComplete();
  ShowTexts();
  lblRemaining1->SetCaption(MillisecondsToTextWithMs(0));
  Meter1->Repaint();
}

void TCopyDlg::TrackStopped() {
  // The last progress reading is shown before the job decides what follows.
  CopyStopped();
  switch (job_.AfterStop(Errors, userAbort_)) {
    case TCopyJob::TAfterStop::Failed:
      // ErrorsEnded logs and clears the errors flag, then the chain is closed and no further track
      // starts.
      ErrorsEnded();
      main_->GetTrigger()->CloseTrigger();
      break;
    case TCopyJob::TAfterStop::Aborted:
      // UserAborted closes the chain itself.
      UserAborted();
      break;
    case TCopyJob::TAfterStop::Completed:
      // The chain is closed before JobCompleted commits the last temporary, as it is before
      // StartTrack commits the previous one.
      main_->GetTrigger()->CloseTrigger();
      JobCompleted();
      break;
    case TCopyJob::TAfterStop::NextTrack:
      main_->GetTrigger()->CloseTrigger();
      StartTrack(job_.Next());
      break;
  }
}

void TCopyDlg::ShowTexts() {
  Meter1->SetMaxValue(static_cast<int>(progress_.TrackMax()));
  Meter1->SetProgress(static_cast<int>(progress_.TrackPosition()));
  Meter2->SetMaxValue(static_cast<int>(progress_.JobMax()));
  Meter2->SetProgress(static_cast<int>(progress_.JobPosition()));
  const TProgressTexts Track = progress_.TrackTexts();
  const TProgressTexts Job = progress_.JobTexts();
  lblPercent1->SetCaption(Track.Percent);
  lblSpeed1->SetCaption(Track.Speed);
  lblTime1->SetCaption(Track.Time);
  lblRemaining1->SetCaption(Track.Remaining);
  lblPercent2->SetCaption(Job.Percent);
  lblSpeed2->SetCaption(Job.Speed);
  lblTime2->SetCaption(Job.Time);
  lblRemaining2->SetCaption(Job.Remaining);
}

void TCopyDlg::ShowJobDone() {
  progress_.JobComplete();
  ShowTexts();
  lblRemaining2->SetCaption(MillisecondsToTextWithMs(0));
  Meter2->Repaint();
}

void TCopyDlg::Finished(const std::string& Line) {
  // Several paths may report the same failure; only the first one logs.
  if (finished_) return;
  finished_ = true;
  DropTrack("the copy did not complete");
  Log(Line);
  // Once the chain is no longer open, btnAbortClick closes the dialog through this button.
  btnAbort->SetCaption("Close");
}

void TCopyDlg::ErrorsEnded() {
  Finished(ErrorsLine);
  Errors = false;
}

void TCopyDlg::UserAborted() {
  // ShowJobDone marks the job's progress complete and zeroes its remaining time, also on a cancel.
  ShowJobDone();
  main_->GetTrigger()->CloseTrigger();
  DropTrack("the copy was cancelled");
  Log(UserAbortText);
  MessageDlg(UserAbortText, TMsgDlgType::mtInformation, mbOK);
  // The chain is closed by now, so FormCloseQuery lets this close through.
  Close();
}

void TCopyDlg::JobCompleted() {
  if (!PutTrackInPlace()) {
    Finished(ErrorsLine);
    return;
  }
  Log(CompletedLine);
  btnAbort->SetCaption("Close");
  ShowJobDone();
}

void TCopyDlg::btnAbortClick() {
  // While the chain runs, the button cancels: the stop reaches TrackStopped, and unless an error
  // is also set, the job answers Aborted. Afterwards the button only closes the dialog.
  if (main_->GetTrigger()->IsOpen()) {
    userAbort_ = true;
    main_->GetTrigger()->StopTrigger();
  } else {
    Close();
  }
}

void TCopyDlg::FormCloseQuery(bool& CanClose) {
  if (!main_->GetTrigger()->IsOpen()) return;
  // A close while copying ends the copy as Abort does. The stop's handler has ended it
  // (the cut track dropped, the abort said) and closed the chain by the time the stop
  // returns; the close goes on then. A chain still open has not stopped yet: the close is
  // refused, and the stop's handler closes the dialog when it comes.
  userAbort_ = true;
  main_->GetTrigger()->StopTrigger();
  CanClose = !main_->GetTrigger()->IsOpen();
}
