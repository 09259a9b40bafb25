#pragma once
// A tool's run that a trigger drives from a source into a sink writing one target file
// (the converter's WAV file, the encoder's MP3 file). The sink writes a temporary beside the
// target (TTargetFile); the run ends when the trigger closes (at the end of the source,
// after a failure, or stopped), and the file goes to the target only when the sink wrote
// it whole and nobody stopped the run. Otherwise the temporary goes and a message names
// the target and the reason.
//
// Threads: everything on the GUI thread but the trigger's OnError and OnErrorEx, which mark
// the run failed, keep the reason and stop the trigger. The run takes the trigger's OnClose,
// OnError and OnErrorEx; the window keeps the others.

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "app/logic/target_file.h"

class TMMTrigger;

class TTriggerTargetRun {
 public:
  // What the sink tells at the end of a run.
  struct TSinkState {
    bool WriteFailed = false;
    int WriteError = 0;
  };
  struct TSink {
    // Names the file the sink writes (empty: none).
    std::function<void(const std::string& FileName)> SetFileName;
    std::function<TSinkState()> State;
  };
  // The sink of a component with SetFileName, GetWriteFailed and GetWriteError.
  template <class TComponentSink>
  static TSink SinkOf(TComponentSink* Sink) {
    return {[Sink](const std::string& FileName) { Sink->SetFileName(FileName); },
            [Sink] { return TSinkState{Sink->GetWriteFailed(), Sink->GetWriteError()}; }};
  }

  // Noun names the run in its messages ("conversion", "encoding"); SourceReadHolds is the
  // source reader's check (TTargetFile::Begin).
  TTriggerTargetRun(TMMTrigger& Trigger, TSink Sink, TSourceReadCheck SourceReadHolds, std::string Noun);

  // Reserves the temporary, names it to the sink and starts the trigger. A run that can't
  // start ends at once, with its message.
  void Start(const std::string& Source, const std::string& Target, TWholeFileWrite::TReplace Replace);
  // Ends a running run before its end: its file goes, and the user is told. Nothing when
  // none runs.
  void Stop();
  bool Active() const { return write_.Active(); }
  const std::string& Target() const { return write_.Target(); }

  // After the end of every run (also one that could not start): whether its file is at
  // the target now.
  std::function<void(bool Written)> OnEnded;

 private:
  void End(const std::string& StartFailure);
  // Keeps the text of the first failure of a cycle (on the trigger's thread).
  void NoteFailure(std::exception_ptr Failure);
  // That text, or the run's general reason.
  std::string FailureReason();

  TMMTrigger& trigger_;
  TSink sink_;
  TSourceReadCheck sourceReadHolds_;
  std::string noun_;
  TTargetFile write_;
  bool stopped_ = false;
  bool starting_ = false;
  std::atomic<bool> failed_{false};
  std::mutex failureLock_;
  std::string failure_;
};
