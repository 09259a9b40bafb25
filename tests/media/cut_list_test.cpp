/*
 * Tests the cut list: sorted insertion that refuses a start inside an existing region, the lookup
 * of the region covering a sample, index checks, change notifications, and Assign from another
 * list, from itself, from null or from a foreign class. Region builds regions whose byte fields
 * are four times the sample fields, and Starts reads the starts back in list order.
 */
#include "media/cut_list.h"

#include <gtest/gtest.h>

#include "platform/vcl/exceptions.h"

namespace {

// Byte fields are four times the sample fields, as for four-byte frames: Region(10, 5) gives
// StartBytes 40 and LengthBytes 20.
TMMCutRegion Region(std::int64_t start, std::int64_t length) {
  TMMCutRegion r;
  r.Start = start;
  r.Length = length;
  r.StartBytes = start * 4;
  r.LengthBytes = length * 4;
  return r;
}

std::vector<std::int64_t> Starts(const TMMCutList& list) {
  std::vector<std::int64_t> s;
  for (int i = 0; i < list.GetCount(); ++i) s.push_back(list.GetRegion(i).Start);
  return s;
}

TEST(CutList, AddSortedRefusesStartsInsideARegion) {
  TMMCutList list;
  ASSERT_TRUE(list.AddSorted(Region(10, 5)));
  // Starts 12 and 14 lie inside [10, 15), so both are refused whatever their length, and the count
  // stays 1.
  EXPECT_FALSE(list.AddSorted(Region(12, 100)));
  EXPECT_FALSE(list.AddSorted(Region(14, 1)));
  EXPECT_EQ(list.GetCount(), 1);
  // 10 + 5 = 15 lies just past [10, 15), so a region may start where another ends.
  EXPECT_TRUE(list.AddSorted(Region(15, 5))) << "exactly at the end of another";
  EXPECT_TRUE(list.AddSorted(Region(0, 3)));
  EXPECT_TRUE(list.AddSorted(Region(40, 3)));
  EXPECT_TRUE(list.AddSorted(Region(30, 3)));
  EXPECT_EQ(Starts(list), (std::vector<std::int64_t>{0, 10, 15, 30, 40}));

  struct Case {
    std::int64_t sample;
    std::int32_t region;
  };
  // Sample 3 lies just past [0, 3), 14 is the last sample of index 1, 20 ends [15, 20) and is
  // free, and -1 lies before every region.
  for (const Case& c : {Case{-1, -1}, Case{0, 0}, Case{2, 0}, Case{3, -1}, Case{14, 1}, Case{15, 2},
                        Case{19, 2}, Case{20, -1}, Case{42, 4}, Case{43, -1}}) {
    EXPECT_EQ(list.RegionAt(c.sample), c.region) << c.sample;
    // IsFree must agree with RegionAt returning -1.
    EXPECT_EQ(list.IsFree(c.sample), c.region == -1) << c.sample;
  }
}

TEST(CutList, InsertChecksItsIndexAndEveryChangeNotifiesOnce) {
  TMMCutList list;
  int changes = 0;
  int changing = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.OnChanging = [&](TObject*) { ++changing; };
  list.Add(Region(0, 1));
  list.Add(Region(20, 1));
  list.Insert(1, Region(10, 1));
  EXPECT_EQ(Starts(list), (std::vector<std::int64_t>{0, 10, 20}));
  // Each Add and Insert fires OnChanging and OnChange once, so three changes give three of each.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(changing, 3);
  // The count is 3 here, so index 4 and -1 are out of range, and GetRegion(3) is one past the last
  // region.
  EXPECT_THROW(list.Insert(4, Region(50, 1)), EListError);
  EXPECT_THROW(list.Insert(-1, Region(50, 1)), EListError);
  EXPECT_THROW(list.GetRegion(3), EListError);

  TMMCutList copy;
  int copyChanges = 0;
  copy.OnChange = [&](TObject*) { ++copyChanges; };
  copy.Add(Region(99, 1));
  // The counter is reset after the Add so that only Assign's notifications are counted.
  copyChanges = 0;
  copy.Assign(&list);
  EXPECT_EQ(copyChanges, 1) << "one update bracket";
  EXPECT_EQ(Starts(copy), Starts(list));
  // Region(10, 1) had LengthBytes 4, so the byte fields travel with the copy.
  EXPECT_EQ(copy.GetRegion(1).LengthBytes, 4);
  copy.Assign(&copy);
  EXPECT_EQ(copyChanges, 1) << "assigning to itself does nothing";
  copy.Assign(nullptr);
  EXPECT_EQ(copy.GetCount(), 0);
  TPersistent other;
  EXPECT_THROW(copy.Assign(&other), EConvertError);
}

TEST(CutList, DestructionNotifiesNobody) {
  int changes = 0;
  {
    TMMCutList list;
    list.Add(Region(0, 1));
    // The handler is set after the Add, so only destruction could raise the count.
    list.OnChange = [&](TObject*) { ++changes; };
  }
  EXPECT_EQ(changes, 0);
}

}  // namespace
