#pragma once
// The restoration of the batch window, without its pixels: the window's fixed chain
// (file -> trigger -> effect plug-in -> connector -> MP3 encoder) and the loop that pulls
// one found file after the other through it. Each source song.mp3 is encoded beside itself
// as song_EQ.Mp3, gets the tag the window gives it, and is then moved into the destination
// folder (a destination that is the source's own folder keeps it there).
//
// What the loop guarantees:
// - a target is tagged, copied and deleted only after the trigger (and with it the
//   encoder, which completes the file at its close) is closed;
// - a target is deleted beside its source only once its copy in the destination is whole;
//   a copy that fails leaves the target where it is, is reported, and the run goes on;
// - a folder row or a file that can't be encoded is reported and passed over;
// - every file is encoded once; a file cut by Stop or by a failure leaves no target.
//
// Threads: everything runs on the main thread except TriggerBufferReady, which the trigger
// runs on its own thread; it only notes that the progress moved, and OnProgress follows on
// the main thread (at most one pending at a time). The trigger's stop reaches TriggerStop
// on the main thread; the file is finished from a call queued behind it, once the trigger
// is idle, and the next file starts from there.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/id3v1_tag.h"

class TComponent;
class TMMAudioFile;
class TMMTrigger;
class TMMDSPPlugin;
class TMMConnector;
namespace mmblade {
class TMMMP3Encoder;
}

// The window's chain, made with its design values and linked in order.
struct TRestorationChain {
  TMMAudioFile* WaveFile = nullptr;
  TMMTrigger* Trigger = nullptr;
  TMMDSPPlugin* DSPPlugin = nullptr;
  TMMConnector* Connector = nullptr;
  mmblade::TMMMP3Encoder* mp3Encoder = nullptr;
};
TRestorationChain MakeRestorationChain(TComponent* Owner);

// One row of the found files.
struct TRestoreSource {
  std::string Folder;  // ends in a slash
  std::string Name;
  bool IsFolder = false;
  std::string Path() const { return Folder + Name; }
};

// The target's name in the destination folder.
std::string RestorationDestinationName(const std::string& Destination, const std::string& Target);

enum class TTargetMove { tmMoved, tmKept, tmFailed };
// Copies Target into the Destination folder (over a file of that name) and then deletes
// it: tmMoved. A destination that is the target's own folder leaves it as it is: tmKept.
// When the copy can't be made whole (no such folder, no room, no right), the target stays
// and so does any file the destination had under that name: tmFailed.
TTargetMove MoveRestoredFile(const std::string& Target, const std::string& Destination);

// "Im very sorry, but this file, is a total confusion me: " and the file's path.
std::string ConfusionText(const std::string& Path);
// The error shown when the restored file can't be copied into the destination.
std::string CopyFailedText(const std::string& Target, const std::string& Destination);
// The error shown when a tag can't be written into the file Path.
std::string TagWriteFailedText(const std::string& Path);

class TBatchRestoration {
 public:
  // Takes the trigger's OnStop, OnBufferReady and OnError.
  explicit TBatchRestoration(const TRestorationChain& Chain);
  ~TBatchRestoration();
  TBatchRestoration(const TBatchRestoration&) = delete;
  TBatchRestoration& operator=(const TBatchRestoration&) = delete;

  // Restores Files[First] to the last, moving each into Destination. Nothing while a run
  // is going on. A list with nothing to restore ends at once (OnFinish).
  void Start(std::vector<TRestoreSource> Files, int First, std::string Destination);
  // Ends the run: the file being encoded is given up (its target deleted); a file already
  // encoded is still finished. OnFinish follows.
  void Stop();
  bool Running() const { return state_ != TState::Idle; }

  // The trigger's handlers.
  void TriggerStop();
  void TriggerBufferReady();

  // --- Events (main thread) ---
  // File Index of the list is being encoded now.
  std::function<void(int Index, const TRestoreSource& Source)> OnFileStart;
  // Fills Tag with the tag the target of Source gets. Without a handler targets get none.
  std::function<void(const std::string& Source, TID3v1Tag& Tag)> OnTagFor;
  // The target of file Index is finished (moved or kept); Restored counts them so far.
  std::function<void(int Index, int Restored)> OnFileDone;
  // Percent of the current file pulled (0 .. 100).
  std::function<void(int Percent)> OnProgress;
  // A file passed over, with the confusion text.
  std::function<void(const std::string& Text)> OnSkip;
  // A target that could not be finished (tag or copy), with the text for an error box.
  std::function<void(const std::string& Text)> OnError;
  // The run ended: files restored, and the index after the last file handled.
  std::function<void(int Restored, int Reached)> OnFinish;

 private:
  enum class TState { Idle, Encoding, Finishing };
  void Post(void (TBatchRestoration::*Step)());
  // Starts the next file that can be started, or ends the run.
  void Advance();
  bool StartFile(int Index);
  void FinishFile();
  void FinishTarget(const TRestoreSource& Source);
  void DiscardTarget();
  void Finish();
  void ShowProgress();

  TRestorationChain chain_;
  std::vector<TRestoreSource> files_;
  std::string destination_;
  std::string target_;
  int current_ = -1;
  int restored_ = 0;
  TState state_ = TState::Idle;
  bool stopRequested_ = false;
  // Stop came while the file was being encoded: its target is incomplete.
  bool cut_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<bool> progressPending_{false};
  // Lets a queued call find out whether the object is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
