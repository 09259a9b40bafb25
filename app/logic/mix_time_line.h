#pragma once
// The play list's time line, apart from its window: the entries with their start times on
// the mix, and which entry goes into which of the two file ports as ports finish. Plain
// data without locks; the window guards it, because a port finishes on the thread that
// pulls the mix.
//
// A run plays the rows as their files are now: the window meets each row's file at Start
// and again at its turn, and tells the time line what it found (a file taken afresh with
// its new length, Retake; a file that can't be played any more, left out of the run,
// LeaveOut). The rows after such a row are laid out anew from it, each keeping the
// cross-over it was added with, so the next row follows at once. A row left out stays in
// the list as it is, and the next run meets its file again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/file_state.h"

// One file of the list: its start on the mix's time line and its length, both in ms.
struct TMixEntry {
  std::string FileName;
  std::int32_t Start = 0;
  std::int32_t Length = 0;
  // The cross-over in force when it was added, which fixes where it starts after the row
  // before it.
  std::int32_t CrossOver = 0;
  // The file as it was when its length was measured.
  TFileState State;
};

// Where an entry after Previous starts: Max(previous start + previous length - CrossOver, 0);
// 0 for the first entry (Previous nullptr).
std::int32_t MixEntryStart(const TMixEntry* Previous, std::int32_t CrossOver);

// The cross-over in ms of an item of the cross-over group (0 ms, 2, 4, 6, 8, 10 s); an item
// out of range counts as the nearest one.
std::int32_t CrossOverOfItem(int Item);

// The three cells of a row: the file name without its folder, the start and the length as
// time texts with milliseconds.
std::array<std::string, 3> MixEntryCells(const TMixEntry& Entry);
// The row's text: the cells joined by " | ".
std::string MixEntryRowText(const TMixEntry& Entry);

class TMixTimeLine {
 public:
  // The ports that carry files.
  static constexpr int FilePorts = 2;

  const std::vector<TMixEntry>& Entries() const { return entries_; }
  // Appends a file measured in the state State; its start follows from the last entry and
  // the cross-over in force now.
  const TMixEntry& Add(const std::string& FileName, std::int32_t Length, std::int32_t CrossOver,
                       const TFileState& State = {});
  // No entries, no run, every index and mark back to 0.
  void Clear();

  // A run begins without the entries marked in LeftOut (an index past its end is in the
  // run), the rest laid out anew: the first of them go to ports 0 and 1 (-1 for a port left
  // empty); the end mark is the end of the last of them, the playing index the first.
  std::array<int, FilePorts> Start(const std::vector<bool>& LeftOut = {});
  // The run ends: later port closes change nothing, and the read-outs show no run.
  void Stop();
  bool Running() const { return running_; }

  // What a finished port leads to.
  struct TClosed {
    int Entry = -1;              // the entry now due in the port; -1: the list is used up
    std::int64_t EndMark = 0;    // the end of the last entry given to a port, in ms
    int Shown = 0;               // the row that plays, as the counter shows it (ShownRow + 1)
  };
  // Port finished its entry during a run. When entries are left the next one is taken for
  // it (and kept as the port's refill until TakeRefill); else the mix ends at the end mark.
  // The playing index moves on in both cases. Nothing for a port that carries no entry of
  // this run or outside a run.
  std::optional<TClosed> PortClosed(int Port);
  // The entry taken for Port and not yet loaded into it (-1: none), once.
  int TakeRefill(int Port);

  // Entry's file was taken afresh, measured Length ms long in the state State: the entries
  // after it are laid out anew, and when it is the last given to a port the end mark is its
  // new end.
  void Retake(int Entry, std::int32_t Length, const TFileState& State);
  // During a run, Entry was given to a port but its file can't be played any more: it is
  // left out of the run and the entries after it laid out anew. The port takes the next
  // entry of the run instead, which is returned (-1 when the list is used up: the port
  // stays empty and the end mark is the end of the last entry of the run).
  int LeaveOut(int Entry);
  // Port's entry could not open at its turn (its file changed or went since it was met): it
  // stays the port's entry and is handed over again as its refill, to be met anew. False
  // outside a run and for a port without an entry.
  bool PortFailed(int Port);
  // During a run, Entry's port opened only at Now (ms on the mix), past its start: it
  // starts there, and the entries after it are laid out from it. Allocates nothing: it is
  // called on the thread that pulls the mix.
  void StartNoEarlier(int Entry, std::int64_t Now);
  // The entry Port carries in the run (-1: none); whether its refill is still to be loaded.
  int PortEntry(int Port) const;
  bool RefillPending(int Port) const;
  // Every entry of the run has been given to a port: the mix ends at the end mark.
  bool UsedUp() const;
  // The number the counter shows after the latest close or leave-out (the row that plays,
  // counted from 1), not yet shown (-1: none), once.
  int TakeShown();
  // The row to highlight: the first that plays, or after the run's last row that one.
  int ShownRow() const;

  // The list's length on the mix's time line, the end of its last entry in the run, in ms:
  // the files' lengths less the cross-overs.
  std::int64_t Length() const;

  // The "Position" read-out, in ms. During a run it follows Played, the time the output has
  // played of the mix, but never goes back and never beyond the list's length; a new run
  // starts it at 0.
  std::int64_t ShowPlayed(std::int64_t Played);
  // The mix has played to its end: the read-out shows the whole list.
  std::int64_t ShowEnd();
  std::int64_t Shown() const { return shownPosition_; }

  int NextIndex() const { return next_; }
  int PlayingIndex() const { return playing_; }
  std::int64_t EndMark() const { return endMark_; }

 private:
  std::int64_t EndOf(int Entry) const;
  // Every entry of the run starts after the one of the run before it, by its own
  // cross-over, and not before the time it went into its port (StartNoEarlier); an entry
  // left out keeps its start. During a run the end mark follows.
  void LayOut();
  // The last entry of the run (-1: none).
  int LastInRun() const;
  bool IsLeftOut(int Entry) const;
  // The next entry of the run, taken (-1 when the list is used up).
  int TakeNext();
  // The playing index as the ports hold entries: the first of them, or past the list.
  void FollowPorts();

  std::vector<TMixEntry> entries_;
  std::vector<bool> leftOut_;
  // Per entry, the earliest start of this run in ms (0: none).
  std::vector<std::int64_t> notBefore_;
  bool running_ = false;
  int next_ = 0;
  int playing_ = 0;
  std::int64_t endMark_ = 0;
  std::array<int, FilePorts> portEntry_{-1, -1};
  std::array<int, FilePorts> refill_{-1, -1};
  int shown_ = -1;
  std::int64_t shownPosition_ = 0;
};
