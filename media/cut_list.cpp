#include "media/cut_list.h"

#include <algorithm>

#include "media/fade_list.h"
#include "platform/vcl/exceptions.h"

TMMCutList::TMMCutList() = default;

TMMCutList::~TMMCutList() {
  OnChanging = nullptr;
  OnChange = nullptr;
  Clear();
}

void TMMCutList::Error(std::int32_t Index) const {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TMMCutList::Grow() {
  const std::int32_t delta = capacity_ < 5 ? 4 : (capacity_ <= 8 ? 8 : 16);
  SetCapacity(capacity_ + delta);
}

void TMMCutList::SetCapacity(std::int32_t Value) {
  if (Value < GetCount() || Value > MM_MAXLISTSIZE) Error(Value);
  regions_.reserve(static_cast<size_t>(Value));
  capacity_ = Value;
}

std::int32_t TMMCutList::Add(const TMMCutRegion& Region) {
  const std::int32_t index = GetCount();
  Insert(index, Region);
  return index;
}

void TMMCutList::Insert(std::int32_t Index, const TMMCutRegion& Region) {
  if (Index < 0 || Index > GetCount() || GetCount() >= MM_MAXLISTSIZE) Error(Index);
  TMMUpdateGuard update(*this);
  if (GetCount() == capacity_) Grow();
  regions_.insert(regions_.begin() + Index, Region);
}

bool TMMCutList::AddSorted(const TMMCutRegion& Region) {
  if (!IsFree(Region.Start)) return false;
  const std::int32_t index = FindIndex(Region.Start);
  Insert(index < 0 ? GetCount() : index, Region);
  return true;
}

void TMMCutList::Clear() {
  TMMUpdateGuard update(*this);
  regions_.clear();
  regions_.shrink_to_fit();
  capacity_ = 0;
}

void TMMCutList::Assign(const TPersistent* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  const auto* other = dynamic_cast<const TMMCutList*>(Source);
  if (other == nullptr) {
    TMMObject::Assign(Source);
    return;
  }
  if (other == this) return;
  TMMUpdateGuard update(*this);
  Clear();
  for (const TMMCutRegion& region : other->regions_) Add(region);
}

std::int32_t TMMCutList::FindIndex(std::int64_t Sample) const {
  if (regions_.empty()) return -1;
  if (Sample >= regions_.back().Start) return GetCount();
  const auto it = std::upper_bound(regions_.begin(), regions_.end(), Sample,
                                   [](std::int64_t s, const TMMCutRegion& r) { return s < r.Start; });
  return static_cast<std::int32_t>(it - regions_.begin());
}

std::int32_t TMMCutList::RegionAt(std::int64_t Sample) const {
  const std::int32_t i = FindIndex(Sample);
  if (i <= 0 || i > GetCount()) return -1;
  const TMMCutRegion& r = regions_[static_cast<size_t>(i - 1)];
  return r.Start <= Sample && Sample <= r.Start + r.Length - 1 ? i - 1 : -1;
}

const TMMCutRegion& TMMCutList::GetRegion(std::int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) Error(Index);
  return regions_[static_cast<size_t>(Index)];
}

void TMMCutList::SetRegion(std::int32_t Index, const TMMCutRegion& Region) {
  if (Index < 0 || Index >= GetCount()) Error(Index);
  TMMUpdateGuard update(*this);
  regions_[static_cast<size_t>(Index)] = Region;
}
