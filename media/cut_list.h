#pragma once
// A sorted list of sample regions: the wave object's play list, or the regions it leaves
// out. Built by its owner on the main thread and read while the owner plays; no lock of
// its own. Every change is bracketed by the changing and changed notifications.

#include <cstdint>
#include <string>
#include <vector>

#include "media/position_list.h"

struct TMMCutRegion {
  // Sample frames, and the same in bytes.
  std::int64_t Start = 0;
  std::int64_t StartBytes = 0;
  std::int64_t Length = 0;
  std::int64_t LengthBytes = 0;
  std::int32_t Spare = 0;
};

class TMMCutList : public TMMPositionList<TMMCutRegion, &TMMCutRegion::Start> {
 public:
  TMMCutList();
  // Drops the change handlers first, so that clearing notifies nobody.
  ~TMMCutList() override;
  std::string ClassName() const override { return "TMMCutList"; }

  // Appends a region; returns its index.
  std::int32_t Add(const TMMCutRegion& Region);
  // Inserts the region in start order; false (nothing added) when its start lies inside a
  // region of the list.
  bool AddSorted(const TMMCutRegion& Region);
  // EListError outside 0..count; later regions move up by one.
  void Insert(std::int32_t Index, const TMMCutRegion& Region);
  void Clear() override;

  // FindIndex (by start sample) as the fade list's: -1 empty, the count at or after the
  // last start, else the first region starting after the sample.
  // The index of the region holding Sample, or -1.
  std::int32_t RegionAt(std::int64_t Sample) const;
  bool IsFree(std::int64_t Sample) const { return RegionAt(Sample) == -1; }

  // EListError "List index out of bounds (<index>)" outside 0..count - 1.
  const TMMCutRegion& GetRegion(std::int32_t Index) const;
  void SetRegion(std::int32_t Index, const TMMCutRegion& Region);

 protected:
  // From another cut list in one update bracket: Clear, then a copy of every region.
  void CopyFrom(const std::vector<TMMCutRegion>& Regions) override;
};
