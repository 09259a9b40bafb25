/*
 * Keeps regions in start order: Insert places one at an index after checking range and capacity,
 * AddSorted picks the index by start sample, and RegionAt maps a sample back to the region holding
 * it. Each change runs inside an update guard.
 */
#include "media/cut_list.h"

TMMCutList::TMMCutList() = default;

TMMCutList::~TMMCutList() {
  OnChanging = nullptr;
  OnChange = nullptr;
  Clear();
}

std::int32_t TMMCutList::Add(const TMMCutRegion& Region) {
  const std::int32_t index = GetCount();
  Insert(index, Region);
  return index;
}

void TMMCutList::Insert(std::int32_t Index, const TMMCutRegion& Region) {
  if (Index < 0 || Index > GetCount() || GetCount() >= MM_MAXLISTSIZE) Error(Index);
  TMMUpdateGuard update(*this);
  MakeRoom();
  items_.insert(items_.begin() + Index, Region);
}

bool TMMCutList::AddSorted(const TMMCutRegion& Region) {
  if (!IsFree(Region.Start)) return false;
  const std::int32_t index = FindIndex(Region.Start);
  Insert(index < 0 ? GetCount() : index, Region);
  return true;
}

void TMMCutList::Clear() {
  TMMUpdateGuard update(*this);
  ClearItems();
}

void TMMCutList::CopyFrom(const std::vector<TMMCutRegion>& Regions) {
  TMMUpdateGuard update(*this);
  Clear();
  for (const TMMCutRegion& region : Regions) Add(region);
}

std::int32_t TMMCutList::RegionAt(std::int64_t Sample) const {
  const std::int32_t i = FindIndex(Sample);
  // FindIndex gives one past the last region starting at or before Sample, the only region that
  // can hold it. Take starts 0 (length 100) and 200 (length 50): sample 120 lies past region 0's
  // last sample 99, so it gives -1, while sample 210 gives 1.
  if (i <= 0 || i > GetCount()) return -1;
  const TMMCutRegion& r = items_[static_cast<size_t>(i - 1)];
  return r.Start <= Sample && Sample <= r.Start + r.Length - 1 ? i - 1 : -1;
}

const TMMCutRegion& TMMCutList::GetRegion(std::int32_t Index) const {
  CheckIndex(Index);
  return items_[static_cast<size_t>(Index)];
}

void TMMCutList::SetRegion(std::int32_t Index, const TMMCutRegion& Region) {
  CheckIndex(Index);
  TMMUpdateGuard update(*this);
  items_[static_cast<size_t>(Index)] = Region;
}
