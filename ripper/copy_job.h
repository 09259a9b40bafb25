#pragma once
// The track sequence of one copy, without a window: which lines of the track list are
// copied, in which order, how many frames the whole job has, and what follows when the
// chain stops after a track. The copy dialog runs it; the main window makes it from its
// list when the user starts a copy. The list can't change during a copy (the dialog is
// modal), so the job takes the lines as they were at its start.
//
// Threads: GUI thread only (a plain value).

#include <cstdint>
#include <vector>

// One line of the track list as a copy sees it.
struct TCopyLine {
  bool Selected = false;
  bool Audio = false;
  std::int64_t Frames = 0;
};

class TCopyJob {
 public:
  TCopyJob() = default;
  // The selected audio lines of Lines, in list order.
  explicit TCopyJob(const std::vector<TCopyLine>& Lines);

  // No selected audio line: nothing to copy.
  bool Empty() const { return tracks_.empty(); }
  // The list indexes to copy, in order.
  const std::vector<int>& Tracks() const { return tracks_; }
  // The frames of all of them.
  std::int64_t Frames() const { return frames_; }

  // The track copied now (list index): the first one until MoveTo; -1 for an empty job.
  int Current() const { return current_; }
  // The track after the current one; the current one when it is the last.
  int Next() const;
  // Index becomes the current track.
  void MoveTo(int Index) { current_ = Index; }

  // What follows when the chain has stopped after the current track.
  enum class TAfterStop {
    Failed,     // an error ended it: the track is not written
    Aborted,    // the user cancelled
    NextTrack,  // the track is complete; Next() is to be copied
    Completed,  // the track is complete and was the last
  };
  TAfterStop AfterStop(bool Errors, bool UserAbort) const;

 private:
  std::vector<int> tracks_;
  std::int64_t frames_ = 0;
  int current_ = -1;
};
