#include "app/logic/trigger_target_run.h"

#include <utility>

#include "engine/trigger.h"
#include "platform/forms/dialogs.h"

TTriggerTargetRun::TTriggerTargetRun(TMMTrigger& Trigger, TSink Sink, std::string Noun)
    : trigger_(Trigger), sink_(std::move(Sink)), noun_(std::move(Noun)) {
  // While the trigger starts, a close of its own leaves the end to Start, which knows why.
  trigger_.OnClose = [this](TObject*) {
    if (!starting_) End({});
  };
  trigger_.OnError = [this](TObject*) { failed_ = true; };
}

void TTriggerTargetRun::Start(const std::string& Source, const std::string& Target,
                              TWholeFileWrite::TReplace Replace) {
  if (const std::string Failure = write_.Begin(Source, Target, Replace); !Failure.empty()) {
    MessageDlg(Failure, TMsgDlgType::mtError, mbOK);
    if (OnEnded) OnEnded(false);
    return;
  }
  sink_.SetFileName(write_.TemporaryName());
  stopped_ = false;
  failed_ = false;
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

void TTriggerTargetRun::End(const std::string& StartFailure) {
  if (!write_.Active()) return;
  const TSinkState State = sink_.State();
  sink_.SetFileName("");
  std::string Failure;
  if (stopped_ || !StartFailure.empty() || State.WriteFailed || failed_) {
    write_.Discard();
    const std::string Reason = stopped_                ? "the " + noun_ + " was stopped before the end of the file"
                               : !StartFailure.empty() ? StartFailure
                               : State.WriteFailed     ? SinkFailureReason(State.WriteError)
                                                       : "the " + noun_ + " failed";
    Failure = NotWrittenText(write_.Target(), Reason);
  } else {
    Failure = write_.Commit();
  }
  if (!Failure.empty()) MessageDlg(Failure, TMsgDlgType::mtError, mbOK);
  if (OnEnded) OnEnded(Failure.empty());
}
