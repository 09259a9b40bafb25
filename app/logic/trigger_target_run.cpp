#include "app/logic/trigger_target_run.h"

#include <utility>

#include "engine/trigger.h"
#include "platform/forms/dialogs.h"

TTriggerTargetRun::TTriggerTargetRun(TMMTrigger& Trigger, TSink Sink, TSourceReadCheck SourceReadHolds,
                                     std::string Noun)
    : trigger_(Trigger),
      sink_(std::move(Sink)),
      sourceReadHolds_(std::move(SourceReadHolds)),
      noun_(std::move(Noun)) {
  // While the trigger starts, a close of its own leaves the end to Start, which knows why.
  trigger_.OnClose = [this](TObject*) {
    if (!starting_) End({});
  };
  trigger_.OnError = [this](TObject*) { failed_ = true; };
  // A failed cycle (a write the disk refused, a source that can't be read) ends the run
  // here, where its one message names the target and the reason, instead of reaching the
  // application's handler as well.
  trigger_.OnErrorEx = [this](TObject*, bool& Handled) {
    failed_ = true;
    Handled = true;
    NoteFailure(std::current_exception());
    trigger_.StopTrigger();
  };
}

void TTriggerTargetRun::NoteFailure(std::exception_ptr Failure) {
  std::lock_guard<std::mutex> Lock(failureLock_);
  if (!failure_.empty() || !Failure) return;
  try {
    std::rethrow_exception(Failure);
  } catch (const std::exception& E) {
    failure_ = E.what();
  } catch (...) {
    // A failure of no known kind keeps the run's general reason.
  }
}

void TTriggerTargetRun::Start(const std::string& Source, const std::string& Target,
                              TWholeFileWrite::TReplace Replace) {
  if (const std::string Failure = write_.Begin(Source, Target, Replace, sourceReadHolds_); !Failure.empty()) {
    MessageDlg(Failure, TMsgDlgType::mtError, mbOK);
    if (OnEnded) OnEnded(false);
    return;
  }
  sink_.SetFileName(write_.TemporaryName());
  stopped_ = false;
  failed_ = false;
  {
    std::lock_guard<std::mutex> Lock(failureLock_);
    failure_.clear();
  }
  starting_ = true;
  try {
    trigger_.StartTrigger();
  } catch (const std::exception& E) {
    starting_ = false;
    End(E.what());
  }
  starting_ = false;
}

void TTriggerTargetRun::Stop() {
  if (!write_.Active()) return;
  stopped_ = true;
  trigger_.CloseTrigger();
  // A trigger that never opened has nothing to close.
  End({});
}

std::string TTriggerTargetRun::FailureReason() {
  std::lock_guard<std::mutex> Lock(failureLock_);
  return failure_.empty() ? "the " + noun_ + " failed" : failure_;
}

void TTriggerTargetRun::End(const std::string& StartFailure) {
  if (!write_.Active()) return;
  const TSinkState State = sink_.State();
  sink_.SetFileName("");
  std::string Failure;
  if (stopped_ || !StartFailure.empty() || State.WriteFailed || failed_) {
    // A reader that found its source changed failed for that: the change is the reason.
    const std::string Change = failed_ ? write_.SourceChange() : std::string();
    write_.Discard();
    const std::string Reason = stopped_                ? "the " + noun_ + " was stopped before the end of the file"
                               : !StartFailure.empty() ? StartFailure
                               : State.WriteFailed     ? SinkFailureReason(State.WriteError)
                               : !Change.empty()       ? Change
                                                       : FailureReason();
    Failure = NotWrittenText(write_.Target(), Reason);
  } else {
    Failure = write_.Commit();
  }
  if (!Failure.empty()) MessageDlg(Failure, TMsgDlgType::mtError, mbOK);
  if (OnEnded) OnEnded(Failure.empty());
}
