#pragma once
// The storage the fade and cut lists share: records in order of a 64-bit position, the
// class library's list growth and capacity limit, its index error, and the assignment
// from another list of the same kind. Each list adds its own change handling: no lock
// here either.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/mm_object.h"
#include "platform/vcl/exceptions.h"

// The largest count and capacity of the fade and cut lists.
constexpr std::int32_t MM_MAXLISTSIZE = 0x7FFFFFF;

template <class TItem, std::int64_t TItem::*Position>
class TMMPositionList : public TMMObject {
 public:
  // Empties the list; Capacity becomes 0.
  virtual void Clear() = 0;
  // From another list of the same kind (CopyFrom its records); the list itself does
  // nothing; nullptr clears; other sources go to the inherited assignment (which raises).
  void Assign(const TPersistent* Source) override {
    if (Source == nullptr) {
      Clear();
      return;
    }
    const auto* Other = dynamic_cast<const TMMPositionList*>(Source);
    if (Other == nullptr) {
      TMMObject::Assign(Source);
      return;
    }
    if (Other != this) CopyFrom(Other->items_);
  }

  // -1 for an empty list; the count when At is at or after the last record's position;
  // else the index of the first record whose position is greater (the list must be sorted).
  std::int32_t FindIndex(std::int64_t At) const {
    if (items_.empty()) return -1;
    if (At >= items_.back().*Position) return GetCount();
    const auto It = std::upper_bound(items_.begin(), items_.end(), At,
                                     [](std::int64_t A, const TItem& Item) { return A < Item.*Position; });
    return static_cast<std::int32_t>(It - items_.begin());
  }

  std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t GetCapacity() const { return capacity_; }
  // EListError for a capacity below the count or above MM_MAXLISTSIZE.
  void SetCapacity(std::int32_t Value) {
    if (Value < GetCount() || Value > MM_MAXLISTSIZE) Error(Value);
    items_.reserve(static_cast<size_t>(Value));
    capacity_ = Value;
  }

 protected:
  // Replaces the records by a copy of Items (another list's).
  virtual void CopyFrom(const std::vector<TItem>& Items) = 0;

  // EListError "List index out of bounds (<index>)".
  [[noreturn]] virtual void Error(std::int32_t Index) const {
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  }
  // Raises the index error outside 0..count - 1.
  void CheckIndex(std::int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) Error(Index);
  }
  // The capacity grows by 4 while below 5, by 8 up to 8, then by 16.
  virtual void Grow() {
    const std::int32_t Delta = capacity_ < 5 ? 4 : (capacity_ <= 8 ? 8 : 16);
    SetCapacity(capacity_ + Delta);
  }
  // Room for one more record: Grow when the count has reached the capacity.
  void MakeRoom() {
    if (GetCount() == capacity_) Grow();
  }
  void ClearItems() {
    items_.clear();
    items_.shrink_to_fit();
    capacity_ = 0;
  }

  std::vector<TItem> items_;

 private:
  std::int32_t capacity_ = 0;
};
