#pragma once
// The player's refresh without its window: a file rendered through the chain's equalizer and
// plug-in, off line as fast as the trigger pulls, into a new MP3 or WAV file beside it (named
// by RefreshTargetName).
//
// What the run guarantees:
// - the target holds the whole source as the chain renders it, aligned to it sample for
//   sample: the chain's delay (the equalizer's and the plug-in's) is flushed at the end and
//   dropped at the start (TAudioChain::WireRefresh), so a gapless album stays gapless;
// - the render starts from a cleared equalizer and plug-in: nothing of an earlier file or of
//   the real-time road reaches it, so two refreshes of one file with the same settings give
//   the same file;
// - a target that would be the source itself is not written;
// - a file already at the target is replaced only on the user's yes (OnAskReplace); a
//   folder there, or a source no longer there, stops the run before anything is asked, with
//   a message naming it;
// - the target is written whole or not at all: the sink writes a temporary beside it, put in
//   place only once the trigger (and with it the sink, which completes the file at its
//   close) has closed and the source still reads as the file source took it (TTargetFile).
//   Stopped, failed, or cut short by a closed window or program, the temporary goes, the
//   target stays as it was, and OnMessage says why;
// - at its end the chain is as before: the file source feeds the input analysis again, the
//   trigger is closed and out of the chain, and no sink is linked or named.
//
// The run stops whenever the chain's drivers close (TAudioChain::CloseDrivers).
//
// Threads: everything on the GUI thread but the trigger's OnError and OnErrorEx, which only
// mark the run failed (OnErrorEx also stops the trigger, so a failed write ends the run with
// its one message). The run takes the trigger's OnStop (which closes it), OnClose (which ends
// the run), OnError and OnErrorEx; every event of the run is raised on the GUI thread.

#include <atomic>
#include <functional>
#include <string>

#include "app/logic/refresh_target.h"
#include "app/logic/target_file.h"

class TAudioChain;

// The texts the refresh shows.
inline constexpr const char* kRefreshStoppedText =
    "The refresh was stopped before the end of the file, so nothing was written to:\n";
inline constexpr const char* kRefreshTargetIsSourceText =
    "The file to write is the file to refresh itself, so nothing was written:\n";

class TRefreshRun {
 public:
  explicit TRefreshRun(TAudioChain& Chain);
  TRefreshRun(const TRefreshRun&) = delete;
  TRefreshRun& operator=(const TRefreshRun&) = delete;

  // Closes the chain's drivers, then refreshes Source (the file the chain's file source
  // holds) into its target of Kind. A run that can't start says why (OnMessage) and leaves
  // the chain's links as they were; one that starts ends with OnEnd.
  void Start(const std::string& Source, TRefreshKind Kind);
  // Ends a running refresh before its end: its file goes and the target stays as it was.
  // Nothing when none runs.
  void Stop();
  bool Running() const { return running_; }
  const std::string& Target() const { return target_; }
  // OnProgress with the percent of the source pulled so far (0 for an empty source).
  void ReportProgress();

  // --- Events (GUI thread) ---
  // A file is at Target: true lets the run replace it. Without a handler it is kept.
  std::function<bool(const std::string& Target)> OnAskReplace;
  // The chain is wired to write Target; the trigger starts next.
  std::function<void(const std::string& Target)> OnLinked;
  // The trigger started.
  std::function<void()> OnRunning;
  // The run ended and the chain is restored: whether the new file is at the target.
  std::function<void(bool Written)> OnEnd;
  // Why a run did not start or did not write its target, for a box.
  std::function<void(const std::string& Text)> OnMessage;
  std::function<void(int Percent)> OnProgress;

 private:
  // The trigger has closed: the end of the run.
  void End();
  void Tell(const std::string& Text);

  TAudioChain& chain_;
  TTargetFile write_;
  TRefreshKind kind_ = TRefreshKind::rkMp3;
  std::string target_;
  bool running_ = false;
  bool stopped_ = false;
  // While the trigger starts, a close of its own leaves the end to Start, which knows why.
  bool starting_ = false;
  std::atomic<bool> failed_{false};
  // Why the trigger could not start, for the message.
  std::string failure_;
};
