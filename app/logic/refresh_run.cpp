#include "app/logic/refresh_run.h"

#include <algorithm>

#include "app/logic/audio_chain.h"
#include "engine/dsp_plugin.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/wave_file.h"
#include "platform/forms/dialogs.h"

TRefreshRun::TRefreshRun(TAudioChain& Chain) : chain_(Chain) {
  chain_.AddRun(this, [this] { Stop(); });
  // The trigger's stop completes the sinks (the MP3 target's header and Info frame, the WAV
  // target's sizes) by closing it; inside a close already under way this returns at once, and
  // that close completes them and then ends the run.
  chain_.Trigger->OnStop = [this](TObject*) { chain_.Trigger->CloseTrigger(); };
  chain_.Trigger->OnClose = [this](TObject*) { End(); };
  // On the thread where the run failed: only the flag is set there.
  chain_.Trigger->OnError = [this](TObject*) { failed_ = true; };
  // A failed cycle (a write the disk refused, a source that can't be read) ends the run, whose
  // message names the target, instead of reaching the application's handler as a second box.
  chain_.Trigger->OnErrorEx = [this](TObject*, bool& Handled) {
    failed_ = true;
    Handled = true;
    chain_.Trigger->StopTrigger();
  };
}

void TRefreshRun::Tell(const std::string& Text) {
  if (OnMessage) OnMessage(Text);
}

void TRefreshRun::Start(const std::string& Source, TRefreshKind Kind) {
  chain_.CloseDrivers();
  const std::string Target = RefreshTargetName(Source, Kind);
  if (ResolvesToSource(Source, Target)) {
    Tell(kRefreshTargetIsSourceText + Target);
    return;
  }
  // A source deleted since its load is named before anything is asked.
  if (const std::string Gone = SourceGoneText(Source, Target); !Gone.empty()) {
    Tell(Gone);
    return;
  }
  // The target's name comes from the source's: a file there is replaced only when the user
  // says so; a folder there refuses the write unasked.
  TWholeFileWrite::TReplace Replace = TWholeFileWrite::TReplace::Never;
  if (IsFileToReplace(Target)) {
    if (!OnAskReplace || !OnAskReplace(Target)) return;
    Replace = TWholeFileWrite::TReplace::Always;
  }
  // The file source is the refresh's reader: the target is written from the version it read.
  const auto SourceReadHolds = [this] { return chain_.WavFilePlay->ReadHolds(); };
  if (const std::string Failure = write_.Begin(Source, Target, Replace, SourceReadHolds); !Failure.empty()) {
    Tell(Failure);
    return;
  }
  try {
    chain_.WavFilePlay->SetVolume(kFileVolume);
    TMMDSPComponent* Sink = nullptr;
    if (Kind == TRefreshKind::rkMp3) {
      chain_.mp3Encoder->SetFileName(write_.TemporaryName());
      Sink = chain_.mp3Encoder;
    } else {
      chain_.rec_file->SetFileName(write_.TemporaryName());
      Sink = chain_.rec_file;
    }
    chain_.WireRefresh(Sink);
    // The plug-in starts without what the last song left in it.
    chain_.DSPPlugin->RestartModule();
  } catch (const std::exception& E) {
    // The road refused the source (its format, say): the run does not start, and its
    // temporary is gone before its message shows.
    chain_.rec_file->SetFileName("");
    chain_.mp3Encoder->SetFileName("");
    write_.Discard();
    chain_.UnwireRefresh();
    Tell(NotWrittenText(Target, E.what()));
    return;
  }

  kind_ = Kind;
  target_ = Target;
  running_ = true;
  stopped_ = false;
  failed_ = false;
  failure_.clear();
  if (OnLinked) OnLinked(Target);
  starting_ = true;
  try {
    chain_.Trigger->StartTrigger();
  } catch (const std::exception& E) {
    // The trigger closed itself: the run ends here, and its message says why.
    starting_ = false;
    failed_ = true;
    failure_ = E.what();
    End();
    return;
  }
  starting_ = false;
  if (OnRunning) OnRunning();
}

void TRefreshRun::Stop() {
  if (!running_) return;
  stopped_ = true;
  // The trigger's stop closes it, and its close ends the run.
  chain_.Trigger->StopTrigger();
  // A trigger that was stopped already, or could not be closed, ends it here.
  if (running_) chain_.Trigger->CloseTrigger();
  if (running_) End();
}

void TRefreshRun::End() {
  if (!running_ || starting_) return;
  running_ = false;
  chain_.UnwireRefresh();
  // A sink still open (the trigger's close failed) lets go of its file before it goes.
  try {
    if (chain_.mp3Encoder->IsOpened()) chain_.mp3Encoder->Close();
  } catch (const std::exception& E) {
    failed_ = true;
    failure_ = E.what();
  }
  try {
    if (chain_.rec_file->IsOpened()) chain_.rec_file->Close();
  } catch (const std::exception& E) {
    failed_ = true;
    failure_ = E.what();
  }
  const bool Mp3 = kind_ == TRefreshKind::rkMp3;
  const bool WriteFailed = Mp3 ? chain_.mp3Encoder->GetWriteFailed() : chain_.rec_file->GetWriteFailed();
  const int WriteError = Mp3 ? chain_.mp3Encoder->GetWriteError() : chain_.rec_file->GetWriteError();
  chain_.rec_file->SetFileName("");
  chain_.mp3Encoder->SetFileName("");
  std::string Failure;
  if (stopped_) {
    write_.Discard();
    Failure = kRefreshStoppedText + target_;
  } else if (failed_ || WriteFailed) {
    write_.Discard();
    Failure = NotWrittenText(target_, WriteFailed       ? SinkFailureReason(WriteError)
                                      : failure_.empty() ? std::string("the refresh did not finish")
                                                         : failure_);
  } else {
    Failure = write_.Commit();
  }
  if (OnEnd) OnEnd(Failure.empty());
  if (!Failure.empty()) Tell(Failure);
}

void TRefreshRun::ReportProgress() {
  const std::int64_t Length = chain_.WavFilePlay->GetLength();
  const std::int64_t Percent = Length > 0 ? chain_.WavFilePlay->GetPosition() * 100 / Length : 0;
  if (OnProgress) OnProgress(static_cast<int>(std::clamp<std::int64_t>(Percent, 0, 100)));
}
