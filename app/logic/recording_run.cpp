#include "app/logic/recording_run.h"

#include "app/logic/audio_chain.h"
#include "media/audio_file.h"
#include "media/wave_file.h"
#include "media/wave_object.h"
#include "media/wave_recorder.h"

TRecordingRun::TRecordingRun(TAudioChain& Chain) : chain_(Chain) {
  chain_.AddRun(this, [this] { Stop(); });
  // A failed write stops the recorder's input and is told once, by the run's own message at
  // the stop, which names the file; the input's failure path shows nothing of its own.
  chain_.WaveRecorder->WaveFile().SetWriteFailureShown(false);
}

void TRecordingRun::Tell(const std::string& Text) {
  if (OnMessage) OnMessage(Text);
}

bool TRecordingRun::Start(std::string File) {
  chain_.CloseDrivers();
  // A recording reads no source: nothing to check at its end.
  const std::string Failure = write_.Begin({}, File, TWholeFileWrite::TReplace::Always, nullptr);
  if (!Failure.empty()) {
    Tell(Failure);
    return false;
  }
  file_ = File;
  try {
    chain_.WaveRecorder->GetWave()->SetFileName(write_.TemporaryName());
    chain_.WireRecord();
    chain_.WaveRecorder->StartRecording();
  } catch (const std::exception& E) {
    // The input device could not open, say: the recorder lets go of the temporary, which
    // is gone before the message shows.
    chain_.WaveRecorder->GetWave()->SetFileName("");
    write_.Discard();
    Tell(NotWrittenText(File, E.what()));
    return false;
  }
  recording_ = true;
  return true;
}

void TRecordingRun::Stop() {
  if (!recording_) return;
  TMMWaveRecorder* Recorder = chain_.WaveRecorder;
  // A device that fails to stop (after a failed write it may be gone already) still ends
  // the recording; what it wrote is not trusted then.
  std::string StopFailure;
  try {
    Recorder->StopRecording();
  } catch (const std::exception& E) {
    StopFailure = E.what();
  }
  recording_ = false;
  // The recorder lets go of its file before it goes in place.
  const bool WriteFailed = Recorder->GetWriteFailed();
  const int WriteError = Recorder->WaveFile().GetWriteError();
  Recorder->GetWave()->SetFileName("");
  std::string Failure;
  if (WriteFailed || !StopFailure.empty()) {
    write_.Discard();
    Failure = NotWrittenText(file_, WriteFailed ? SinkFailureReason(WriteError) : StopFailure);
  } else {
    Failure = write_.Commit();
  }
  if (!Failure.empty()) Tell(Failure);
  TMMAudioFile* Source = chain_.WavFilePlay;
  try {
    if (Failure.empty()) Source->SetFileName(file_);
  } catch (const std::exception& E) {
    Tell(E.what());
  }
  if (OnEnded) OnEnded(Failure.empty() && !Source->IsEmpty());
}
