#pragma once
// The player's recording without its window: the recorder's input through the chain's
// equalizer and plug-in into a WAV file the user chose, written whole or not at all. The
// recorder writes a temporary beside the file; at the stop it goes to the file only when the
// recorder wrote it without a failure, and then it becomes the file the chain's file source
// holds. Otherwise the temporary goes, the file stays as it was, and OnMessage says why. The
// recording stops whenever the chain's drivers close (TAudioChain::CloseDrivers).
//
// Threads: the GUI thread; the recorder moves the audio on its device's thread.

#include <functional>
#include <string>

#include "app/logic/target_file.h"

class TAudioChain;

class TRecordingRun {
 public:
  explicit TRecordingRun(TAudioChain& Chain);
  TRecordingRun(const TRecordingRun&) = delete;
  TRecordingRun& operator=(const TRecordingRun&) = delete;

  // Closes the chain's drivers (a recording that runs ends there), then records into File,
  // whatever is there now (the user agreed to replace it in the save dialog). False, after
  // OnMessage, when File can't be written or the recording can't start; nothing of the run
  // is left then. File is taken by value: the end of a recording that runs may clear the
  // caller's name for it.
  bool Start(std::string File);
  // Ends a recording that runs: the file goes in place when whole and is loaded into the
  // file source; OnEnded follows. Nothing when none runs.
  void Stop();
  bool Recording() const { return recording_; }

  // --- Events (GUI thread) ---
  // A recording ended: whether the file source holds the recorded file now.
  std::function<void(bool Loaded)> OnEnded;
  // Why a recording did not start, or was not kept, or could not be loaded, for a box.
  std::function<void(const std::string& Text)> OnMessage;

 private:
  void Tell(const std::string& Text);

  TAudioChain& chain_;
  TTargetFile write_;
  std::string file_;
  bool recording_ = false;
};
