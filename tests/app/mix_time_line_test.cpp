// The play list's time line: where each file starts, and which file each finished port
// takes until the list is used up.
#include "app/logic/mix_time_line.h"

#include <gtest/gtest.h>

namespace {

TEST(MixTimeLine, EachFileStartsWhereThePreviousEndsLessTheCrossOverButNeverBeforeZero) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::int32_t, std::int32_t>> Files;  // length, cross-over in force
    std::vector<std::int32_t> Starts;
  };
  const TCase Cases[] = {
      {"three minutes at 8 s", {{60000, 8000}, {60000, 8000}, {60000, 8000}}, {0, 52000, 104000}},
      {"back to back", {{60000, 0}, {60000, 0}, {60000, 0}}, {0, 60000, 120000}},
      {"a file shorter than the cross-over", {{3000, 8000}, {5000, 8000}, {20000, 8000}}, {0, 0, 0}},
      {"only the cross-over in force when a file is added counts", {{10000, 2000}, {10000, 10000}, {10000, 0}},
       {0, 0, 10000}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMixTimeLine Line;
    for (const auto& [Length, CrossOver] : C.Files) Line.Add("/music/f.wav", Length, CrossOver);
    std::vector<std::int32_t> Starts;
    for (const TMixEntry& E : Line.Entries()) Starts.push_back(E.Start);
    EXPECT_EQ(C.Starts, Starts);
  }
}

TEST(MixTimeLine, TheRadioItemsGiveTheirCrossOverAndNoItemTheNearest) {
  const std::pair<int, std::int32_t> Cases[] = {{0, 0}, {1, 2000}, {4, 8000}, {5, 10000}, {-1, 0}, {9, 10000}};
  for (const auto& [Item, Ms] : Cases) EXPECT_EQ(Ms, CrossOverOfItem(Item)) << "item " << Item;
}

TEST(MixTimeLine, CellsComeFromTheEntrySoABarInAFileNameStaysInItsCell) {
  TMixEntry Entry;
  Entry.FileName = "/home/u/a | b.mp3";
  Entry.Start = 52000;
  Entry.Length = 61234;
  const std::array<std::string, 3> Cells{"a | b.mp3", "0:52.000", "1:01.234"};
  EXPECT_EQ(Cells, MixEntryCells(Entry));
  EXPECT_EQ("a | b.mp3 | 0:52.000 | 1:01.234", MixEntryRowText(Entry));
}

TEST(MixTimeLine, FinishedPortsTakeTheNextFilesInTurnThenTheMixEndsWithTheLastFile) {
  TMixTimeLine Line;
  for (std::int32_t Length : {60000, 50000, 40000}) Line.Add("f", Length, 8000);
  EXPECT_FALSE(Line.PortClosed(0)) << "no run yet";
  EXPECT_EQ((std::array<int, 2>{0, 1}), Line.Start());
  EXPECT_EQ(52000 + 50000, Line.EndMark());

  // Port 0 finishes the first file and takes the third.
  auto Closed = Line.PortClosed(0);
  ASSERT_TRUE(Closed);
  EXPECT_EQ(2, Closed->Entry);
  EXPECT_EQ(2, Closed->Shown);
  EXPECT_EQ(94000 + 40000, Closed->EndMark);
  EXPECT_EQ(1, Line.PlayingIndex());
  EXPECT_EQ(2, Line.TakeRefill(0));
  EXPECT_EQ(-1, Line.TakeRefill(0)) << "handed over once";
  EXPECT_EQ(2, Line.TakeShown());

  // Port 1 finishes the second: nothing is left, the mix ends with the third file.
  Closed = Line.PortClosed(1);
  ASSERT_TRUE(Closed);
  EXPECT_EQ(-1, Closed->Entry);
  EXPECT_EQ(134000, Closed->EndMark);
  EXPECT_EQ(3, Closed->Shown);
  EXPECT_FALSE(Line.PortClosed(1)) << "port 1 carries nothing any more";
  ASSERT_TRUE(Line.PortClosed(0));
  EXPECT_EQ(3, Line.PlayingIndex());

  // Stopped or cleared, closes are no ends of files.
  Line.Start();
  Line.Stop();
  EXPECT_FALSE(Line.PortClosed(0));
  Line.Start();
  Line.Clear();
  EXPECT_FALSE(Line.PortClosed(0));
  EXPECT_EQ(0, Line.PlayingIndex());
  EXPECT_TRUE(Line.Entries().empty());
}

TEST(MixTimeLine, AOneFileListLeavesPortOneEmptyAndEndsWithThatFile) {
  TMixTimeLine Line;
  Line.Add("f", 3000, 8000);
  EXPECT_EQ((std::array<int, 2>{0, -1}), Line.Start());
  EXPECT_FALSE(Line.PortClosed(1)) << "an empty port closing says nothing about the list";
  const auto Closed = Line.PortClosed(0);
  ASSERT_TRUE(Closed);
  EXPECT_EQ(-1, Closed->Entry);
  EXPECT_EQ(3000, Closed->EndMark);
  EXPECT_EQ(1, Closed->Shown);
}

// Rows met as their files are now: one left out of the run at Start, one taken afresh with a
// shorter length and one found unplayable at its turn. The rows after each are laid out anew
// from the rows that play, each with the cross-over it was added with, and the mix ends with
// the last row that plays.
TEST(MixTimeLine, RowsLeftOutOrTakenAfreshLayTheRowsAfterThemOutAnew) {
  TMixTimeLine Line;
  for (const std::int32_t CrossOver : {2000, 2000, 4000, 0}) Line.Add("f", 10000, CrossOver);
  const auto Starts = [&Line] {
    std::vector<std::int32_t> Result;
    for (const TMixEntry& E : Line.Entries()) Result.push_back(E.Start);
    return Result;
  };
  ASSERT_EQ((std::vector<std::int32_t>{0, 8000, 14000, 24000}), Starts());

  // Row 1 sits out: row 2 follows row 0 by its own 4 s; row 1 keeps what it showed.
  EXPECT_EQ((std::array<int, 2>{0, 2}), Line.Start({false, true}));
  EXPECT_EQ((std::vector<std::int32_t>{0, 8000, 6000, 16000}), Starts());
  EXPECT_EQ(16000, Line.EndMark());
  EXPECT_EQ(26000, Line.Length());

  // Row 2, in its port, is taken afresh 3 s long: row 3 follows its new end back to back.
  const TFileState Fresh{123, 1, 2, 3, 4};
  Line.Retake(2, 3000, Fresh);
  EXPECT_EQ((std::vector<std::int32_t>{0, 8000, 6000, 9000}), Starts());
  EXPECT_EQ(3000, Line.Entries()[2].Length);
  EXPECT_EQ(Fresh, Line.Entries()[2].State);
  EXPECT_EQ(9000, Line.EndMark());

  // Port 0 ends row 0 and takes row 3, passing over row 1.
  auto Closed = Line.PortClosed(0);
  ASSERT_TRUE(Closed);
  EXPECT_EQ(3, Closed->Entry);
  EXPECT_EQ(19000, Closed->EndMark);
  EXPECT_EQ(2, Line.PlayingIndex());
  // Row 3 can't be played at its turn: the list is used up, the mix ends with row 2.
  EXPECT_EQ(-1, Line.LeaveOut(3));
  EXPECT_EQ(9000, Line.EndMark());
  EXPECT_EQ(9000, Line.Length());
  EXPECT_FALSE(Line.PortClosed(0)) << "port 0 carries nothing";
  Closed = Line.PortClosed(1);
  ASSERT_TRUE(Closed);
  EXPECT_EQ(-1, Closed->Entry);
  EXPECT_EQ(9000, Closed->EndMark);
  EXPECT_EQ(4, Line.PlayingIndex());

  // The next run meets every row again; row 2 keeps its new length.
  EXPECT_EQ((std::array<int, 2>{0, 1}), Line.Start());
  EXPECT_EQ((std::vector<std::int32_t>{0, 8000, 14000, 17000}), Starts());
}

// A row found unplayable at its turn gives its port to the next row of the run at once.
TEST(MixTimeLine, ARowLeftOutAtItsTurnGivesItsPortToTheNextRow) {
  TMixTimeLine Line;
  for (int Row = 0; Row < 4; ++Row) Line.Add("f", 10000, 2000);
  Line.Start();
  ASSERT_EQ(2, Line.PortClosed(0)->Entry);
  EXPECT_EQ(2, Line.TakeRefill(0));
  EXPECT_EQ(3, Line.LeaveOut(2));
  EXPECT_EQ(16000, Line.Entries()[3].Start) << "row 1's end less row 3's cross-over";
  EXPECT_EQ(26000, Line.EndMark());
  EXPECT_EQ(1, Line.PlayingIndex());
  EXPECT_EQ(-1, Line.LeaveOut(1)) << "row 1's port is not waiting for it";
}

// A row that could not open at its turn stays due in its port and is handed over again; met
// anew it starts where the mix was when its port opened, and the rows after it follow from
// there. Left out instead, the counter and the highlight name the last row that played.
TEST(MixTimeLine, ARowWhoseTurnFailedIsHandedOverAgainAndStartsWhereItsPortOpened) {
  TMixTimeLine Line;
  for (int Row = 0; Row < 3; ++Row) Line.Add("f", 10000, 0);
  Line.Start();
  EXPECT_FALSE(Line.UsedUp());
  ASSERT_EQ(2, Line.PortClosed(0)->Entry);
  EXPECT_TRUE(Line.UsedUp());
  ASSERT_TRUE(Line.PortFailed(1));
  EXPECT_EQ(1, Line.PortEntry(1)) << "still its port's";
  EXPECT_TRUE(Line.RefillPending(1));
  EXPECT_EQ(1, Line.TakeRefill(1));
  EXPECT_FALSE(Line.PortFailed(3)) << "no such port";

  // Its port opened 250 ms late: row 2 follows it from there, and so does the end.
  Line.StartNoEarlier(1, 10250);
  EXPECT_EQ(10250, Line.Entries()[1].Start);
  EXPECT_EQ(20250, Line.Entries()[2].Start);
  EXPECT_EQ(30250, Line.EndMark());
  Line.Retake(1, 5000, {});
  EXPECT_EQ(10250, Line.Entries()[1].Start) << "the start holds through a retake";
  EXPECT_EQ(15250, Line.Entries()[2].Start);

  // Row 2 can't be played at its turn: row 1 was the last to play.
  ASSERT_TRUE(Line.PortClosed(1));
  EXPECT_EQ(3, Line.TakeShown());
  EXPECT_EQ(-1, Line.LeaveOut(2));
  EXPECT_EQ(2, Line.TakeShown()) << "the counter names row 2 of 3";
  EXPECT_EQ(1, Line.ShownRow());
  EXPECT_EQ(15250, Line.EndMark());

  // The next run starts every row where the list lays it out.
  Line.Start();
  EXPECT_EQ(10000, Line.Entries()[1].Start);
}

}  // namespace
