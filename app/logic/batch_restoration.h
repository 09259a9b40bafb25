#pragma once
// The restoration of the batch window, without its pixels: the window's fixed chain
// (file -> flush -> trigger -> effect plug-in -> connector -> trim -> MP3 encoder) and the
// loop that pulls one found file after the other through it. Each source song.mp3 becomes song_EQ.Mp3 in
// the destination folder, with the tag the window gives it.
//
// What the loop guarantees:
// - a target is written whole or not at all: the encoder writes a temporary file beside
//   it, which is tagged and put in place only once the trigger (and with it the encoder,
//   which completes the file at its close) is closed and the file the file source read
//   still holds every byte it read (ReadHolds): one version of the source. Whatever ends a
//   file otherwise (a failure, Stop, the window or the program closing) removes the
//   temporary; nothing is written beside the sources, and no file the run did not create is
//   deleted;
// - a file already at a target is replaced only when the user said so: the run asks once,
//   before the first file, naming them (OnAskReplace); without a yes they are kept and their
//   sources passed over;
// - a target that is one of the listed files, or the target of an earlier file of the run,
//   is not written: that source is passed over with a line saying why;
// - a folder row or a file that can't be read or encoded is reported, by its name and why,
//   and passed over before anything is written for it;
// - every file is encoded once, and only targets put in place are counted as restored;
// - a target carries the plug-in's effect: a file whose render found the module it shares
//   held by another run (its audio passed the plug-in untouched) is not written, and its
//   error names it (kPlugInHeldReason);
// - every file starts from a cleared plug-in (its restart at the trigger's start), and the
//   plug-in's delay is undone per file: flushed after the file's end and dropped from the
//   front, so a target holds its whole source, lined up, and nothing of the file before.
//
// Threads: everything runs on the main thread except TriggerBufferReady and the trigger's
// error handlers, which run on the trigger's thread: the first only notes that the progress
// moved, and OnProgress follows on the main thread (at most one pending at a time); the
// others note the failure and ask the trigger to stop, which completes on the main thread.
// The trigger's stop reaches TriggerStop on the main thread; the file is finished from a
// call queued behind it, once the trigger is closed, and the next file starts from there.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/target_file.h"
#include "media/id3v1_tag.h"
#include "platform/win/messages.h"
#include "platform/win/whole_file_write.h"

class TComponent;
class TMMAudioFile;
class TMMTrigger;
class TMMDSPPlugin;
class TMMConnector;
class TMMLatencyFlush;
class TMMLatencyTrim;
namespace mmblade {
class TMMMP3Encoder;
}

// The window's chain, made with its design values and linked in order, with the latency
// nodes that undo the plug-in's delay.
struct TRestorationChain {
  TMMAudioFile* WaveFile = nullptr;
  TMMLatencyFlush* Flush = nullptr;
  TMMTrigger* Trigger = nullptr;
  TMMDSPPlugin* DSPPlugin = nullptr;
  TMMConnector* Connector = nullptr;
  TMMLatencyTrim* Trim = nullptr;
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

// Why a file whose audio passed the plug-in untouched, the module held by another run, is
// not written.
inline constexpr const char* kPlugInHeldReason =
    "the effect plug-in was in use by the main window, so the file would not have carried its effect";

// The target's name in the destination folder.
std::string RestorationDestinationName(const std::string& Destination, const std::string& Target);

// "Im very sorry, but this file, is a total confusion me: " and the file's path, then on a
// line of its own the Refusal, which names the file and says why it can't be restored.
std::string ConfusionText(const std::string& Path, const std::string& Refusal);
// The error shown when a tag can't be written into the file Path.
std::string TagWriteFailedText(const std::string& Path);
// "<Target> was not written: <Reason>."
std::string NotRestoredText(const std::string& Target, const std::string& Reason);
// "<Source> is not restored: <Reason>."
std::string PassedOverText(const std::string& Source, const std::string& Reason);

class TBatchRestoration {
 public:
  // Takes the trigger's OnStop, OnBufferReady, OnError and OnErrorEx. Destroyed during a run, it
  // closes the trigger and removes the temporary of the file being encoded.
  explicit TBatchRestoration(const TRestorationChain& Chain);
  ~TBatchRestoration();
  TBatchRestoration(const TBatchRestoration&) = delete;
  TBatchRestoration& operator=(const TBatchRestoration&) = delete;

  // Restores Files[First] to the last into the Destination folder. Nothing while a run is
  // going on. A list with nothing to restore ends at once (OnFinish).
  void Start(std::vector<TRestoreSource> Files, int First, std::string Destination);
  // Ends the run: the file being encoded is given up (its temporary removed, the target
  // left as it was); a file already encoded is still finished. OnFinish follows.
  void Stop();
  bool Running() const { return state_ != TState::Idle; }

  // The trigger's handlers.
  void TriggerStop();
  void TriggerBufferReady();

  // --- Events (main thread) ---
  // Files are at Targets (the first of them Targets[0]): true lets the run replace them.
  // Without a handler they are kept.
  std::function<bool(const std::vector<std::string>& Targets)> OnAskReplace;
  // File Index of the list is being encoded now.
  std::function<void(int Index, const TRestoreSource& Source)> OnFileStart;
  // Fills Tag with the tag the target of Source gets. Without a handler targets get none.
  std::function<void(const std::string& Source, TID3v1Tag& Tag)> OnTagFor;
  // The target of file Index is in place; Restored counts them so far.
  std::function<void(int Index, int Restored)> OnFileDone;
  // Percent of the current file pulled (0 .. 100).
  std::function<void(int Percent)> OnProgress;
  // A file passed over (it can't be read, its target is taken, or the run was stopped
  // while it was encoded), with the text naming it and why.
  std::function<void(const std::string& Text)> OnSkip;
  // A target that could not be written, with the text for an error box naming it and why.
  std::function<void(const std::string& Text)> OnError;
  // The run ended: files restored, and the index after the last file handled.
  std::function<void(int Restored, int Reached)> OnFinish;

 private:
  enum class TState { Idle, Encoding, Finishing };
  // What Start decided for one row of the list.
  struct TPlan {
    std::string Target;
    TWholeFileWrite::TReplace Replace = TWholeFileWrite::TReplace::Never;
    // Why the row is passed over; empty when it is restored.
    std::string PassOver;
  };
  void PlanTargets(int First);
  void Post(void (TBatchRestoration::*Step)());
  // Starts the next file that can be started, or ends the run.
  void Advance();
  bool StartFile(int Index);
  // Why Source can't be restored, naming it; empty when the chain has taken it.
  std::string SourceRefusalOf(const TRestoreSource& Source);
  void FinishFile();
  // Tags the temporary and puts it in place: empty, or why it could not be.
  std::string FinishTarget(const TRestoreSource& Source);
  // Lets the sink and the source go and removes the temporary.
  void DiscardTarget();
  void Finish();
  void ShowProgress();

  TRestorationChain chain_;
  std::vector<TRestoreSource> files_;
  std::string destination_;
  std::vector<TPlan> plans_;
  TWholeFileWrite write_;
  int current_ = -1;
  int restored_ = 0;
  TState state_ = TState::Idle;
  bool stopRequested_ = false;
  // Stop came while the file was being encoded: its target is incomplete.
  bool cut_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<bool> progressPending_{false};
  // Lets a queued call find out whether the object is still there.
  TMainThreadPoster poster_;
};
