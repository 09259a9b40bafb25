/*
 * Keeps the list's entries with their start times on the mix and, during a run, hands entries out
 * to the two file ports in list order. Start, PortClosed and LeaveOut draw entries through
 * TakeNext, which skips rows left out. LayOut recomputes every start from the row before it and,
 * during a run, moves the end mark along with the ports. The ports' entries set the playing index
 * (FollowPorts) and the counter value held in shown_ until TakeShown reads it, while refill_ holds
 * entries a port still has to load.
 */
#include "app/logic/mix_time_line.h"

#include <algorithm>
#include <utility>

#include "engine/text_format.h"

std::int32_t MixEntryStart(const TMixEntry* Previous, std::int32_t CrossOver) {
  if (!Previous) return 0;
  // Summed in 64 bits and then clamped into int32: previous start 5000, length 30000 and
  // cross-over 4000 give 31000, while a cross-over of 40000 would give -5000, clamped to 0.
  const std::int64_t Start = std::int64_t{Previous->Start} + Previous->Length - CrossOver;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(Start, 0, INT32_MAX));
}

// Each item adds 2000 ms: item 3 gives 6000, item 7 clamps to 5 and gives 10000, and item -1 gives
// 0.
std::int32_t CrossOverOfItem(int Item) { return 2000 * std::clamp(Item, 0, 5); }

std::array<std::string, 3> MixEntryCells(const TMixEntry& Entry) {
  const std::size_t Slash = Entry.FileName.find_last_of('/');
  return {Slash == std::string::npos ? Entry.FileName : Entry.FileName.substr(Slash + 1),
          MillisecondsToTextWithMs(Entry.Start), MillisecondsToTextWithMs(Entry.Length)};
}

std::string MixEntryRowText(const TMixEntry& Entry) {
  const auto Cells = MixEntryCells(Entry);
  return Cells[0] + " | " + Cells[1] + " | " + Cells[2];
}

const TMixEntry& TMixTimeLine::Add(const std::string& FileName, std::int32_t Length, std::int32_t CrossOver,
                                   const TFileState& State) {
  TMixEntry Entry{FileName, MixEntryStart(entries_.empty() ? nullptr : &entries_.back(), CrossOver), Length,
                  CrossOver, State};
  entries_.push_back(std::move(Entry));
  // Room for its start during a run, made here and not on the thread that pulls the mix.
  if (running_) notBefore_.resize(entries_.size());
  return entries_.back();
}

void TMixTimeLine::Clear() {
  entries_.clear();
  leftOut_.clear();
  notBefore_.clear();
  running_ = false;
  next_ = 0;
  playing_ = 0;
  endMark_ = 0;
  portEntry_ = {-1, -1};
  refill_ = {-1, -1};
  shown_ = -1;
  shownPosition_ = 0;
}

std::int64_t TMixTimeLine::EndOf(int Entry) const {
  const TMixEntry& E = entries_[static_cast<std::size_t>(Entry)];
  return std::int64_t{E.Start} + E.Length;
}

bool TMixTimeLine::IsLeftOut(int Entry) const {
  return static_cast<std::size_t>(Entry) < leftOut_.size() && leftOut_[static_cast<std::size_t>(Entry)];
}

void TMixTimeLine::LayOut() {
  const TMixEntry* Previous = nullptr;
  for (int Entry = 0; Entry < static_cast<int>(entries_.size()); ++Entry) {
    // Left-out rows are skipped without changing their Start, so the next row is laid out after
    // the last row still in the run.
    if (IsLeftOut(Entry)) continue;
    TMixEntry& E = entries_[static_cast<std::size_t>(Entry)];
    E.Start = MixEntryStart(Previous, E.CrossOver);
    // notBefore_ only raises a start: a stored 40000 against a computed 31000 gives 40000, a
    // stored 0 keeps 31000; outside a run notBefore_ is empty and this is skipped.
    if (static_cast<std::size_t>(Entry) < notBefore_.size())
      E.Start = static_cast<std::int32_t>(std::clamp<std::int64_t>(notBefore_[static_cast<std::size_t>(Entry)],
                                                                   E.Start, INT32_MAX));
    Previous = &E;
  }
  if (!running_) return;
  // The end mark is the end of the last entry given to a port; with none left in a port,
  // the end of the run's last entry.
  const int Last = *std::max_element(portEntry_.begin(), portEntry_.end());
  endMark_ = Last >= 0 ? EndOf(Last) : Length();
}

int TMixTimeLine::LastInRun() const {
  for (int Entry = static_cast<int>(entries_.size()) - 1; Entry >= 0; --Entry)
    if (!IsLeftOut(Entry)) return Entry;
  return -1;
}

int TMixTimeLine::TakeNext() {
  while (next_ < static_cast<int>(entries_.size()) && IsLeftOut(next_)) ++next_;
  return next_ < static_cast<int>(entries_.size()) ? next_++ : -1;
}

void TMixTimeLine::FollowPorts() {
  // Starts past the list, so with both ports empty the playing index is entries_.size() and
  // ShownRow falls back to the run's last row.
  playing_ = static_cast<int>(entries_.size());
  for (const int Entry : portEntry_)
    if (Entry >= 0) playing_ = std::min(playing_, Entry);
}

std::array<int, TMixTimeLine::FilePorts> TMixTimeLine::Start(const std::vector<bool>& LeftOut) {
  // With running_ false, this LayOut computes no end mark from the previous run's port entries.
  running_ = false;
  leftOut_ = LeftOut;
  notBefore_.assign(entries_.size(), 0);
  LayOut();
  running_ = true;
  next_ = 0;
  endMark_ = 0;
  refill_ = {-1, -1};
  shown_ = -1;
  shownPosition_ = 0;
  // Entries come out in rising order, so the end mark this loop leaves is the end of the last
  // entry placed in a port.
  for (int Port = 0; Port < FilePorts; ++Port) {
    portEntry_[Port] = TakeNext();
    if (portEntry_[Port] >= 0) endMark_ = EndOf(portEntry_[Port]);
  }
  // An empty run leaves port 0 at -1, and the playing index then stays 0.
  playing_ = std::max(portEntry_[0], 0);
  return portEntry_;
}

void TMixTimeLine::Stop() {
  running_ = false;
  notBefore_.clear();
  portEntry_ = {-1, -1};
  refill_ = {-1, -1};
  shown_ = -1;
  shownPosition_ = 0;
}

std::optional<TMixTimeLine::TClosed> TMixTimeLine::PortClosed(int Port) {
  if (!running_ || Port < 0 || Port >= FilePorts || portEntry_[Port] < 0) return std::nullopt;
  TClosed Result;
  Result.Entry = TakeNext();
  if (Result.Entry >= 0) endMark_ = EndOf(Result.Entry);
  portEntry_[Port] = Result.Entry;
  // Set even to -1, so when the list is used up no refill is pending for this port.
  refill_[Port] = Result.Entry;
  Result.EndMark = endMark_;
  FollowPorts();
  // With playing index 2 the counter shows 3; with no row left in the run ShownRow gives -1 and
  // Shown is 0.
  Result.Shown = shown_ = ShownRow() + 1;
  return Result;
}

bool TMixTimeLine::PortFailed(int Port) {
  if (!running_ || Port < 0 || Port >= FilePorts || portEntry_[Port] < 0) return false;
  refill_[Port] = portEntry_[Port];
  return true;
}

void TMixTimeLine::StartNoEarlier(int Entry, std::int64_t Now) {
  if (!running_ || Entry < 0 || static_cast<std::size_t>(Entry) >= notBefore_.size()) return;
  notBefore_[static_cast<std::size_t>(Entry)] = Now;
  LayOut();
}

int TMixTimeLine::PortEntry(int Port) const {
  return running_ && Port >= 0 && Port < FilePorts ? portEntry_[Port] : -1;
}

bool TMixTimeLine::RefillPending(int Port) const { return Port >= 0 && Port < FilePorts && refill_[Port] >= 0; }

bool TMixTimeLine::UsedUp() const {
  if (!running_) return false;
  for (int Entry = next_; Entry < static_cast<int>(entries_.size()); ++Entry)
    if (!IsLeftOut(Entry)) return false;
  return true;
}

int TMixTimeLine::ShownRow() const {
  if (playing_ < static_cast<int>(entries_.size())) return playing_;
  return LastInRun();
}

int TMixTimeLine::TakeRefill(int Port) {
  if (Port < 0 || Port >= FilePorts) return -1;
  // Reading clears the slot, so a second call gives -1 until another close or failure.
  return std::exchange(refill_[Port], -1);
}

void TMixTimeLine::Retake(int Entry, std::int32_t Length, const TFileState& State) {
  if (Entry < 0 || Entry >= static_cast<int>(entries_.size())) return;
  TMixEntry& E = entries_[static_cast<std::size_t>(Entry)];
  E.Length = Length;
  E.State = State;
  LayOut();
}

int TMixTimeLine::LeaveOut(int Entry) {
  if (!running_ || Entry < 0 || Entry >= static_cast<int>(entries_.size())) return -1;
  // leftOut_ comes from Start and may be shorter than the list (rows added since), so it grows
  // first.
  leftOut_.resize(std::max(leftOut_.size(), entries_.size()));
  leftOut_[static_cast<std::size_t>(Entry)] = true;
  const auto Port = std::find(portEntry_.begin(), portEntry_.end(), Entry);
  if (Port != portEntry_.end()) *Port = TakeNext();
  // The end mark as if this entry never was.
  LayOut();
  FollowPorts();
  shown_ = ShownRow() + 1;
  // -1 both when Entry sat in no port and when its port found nothing left.
  return Port == portEntry_.end() ? -1 : *Port;
}

int TMixTimeLine::TakeShown() { return std::exchange(shown_, -1); }

std::int64_t TMixTimeLine::Length() const {
  for (int Entry = static_cast<int>(entries_.size()) - 1; Entry >= 0; --Entry)
    if (!IsLeftOut(Entry)) return EndOf(Entry);
  return 0;
}

std::int64_t TMixTimeLine::ShowPlayed(std::int64_t Played) {
  // The lower bound keeps the read-out from going back; the upper bound is at least
  // shownPosition_, so with 10000 shown and the list shortened to 9000 by a leave-out the range
  // stays valid and 10000 holds.
  if (running_) shownPosition_ = std::clamp(Played, shownPosition_, std::max(Length(), shownPosition_));
  return shownPosition_;
}

std::int64_t TMixTimeLine::ShowEnd() {
  shownPosition_ = std::max(shownPosition_, Length());
  return shownPosition_;
}
