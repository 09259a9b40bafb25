// The track sequence of a copy, on the lines of the ripper's test disc: seven audio tracks
// and a data track last, as the window tests select them.
#include <gtest/gtest.h>

#include <set>

#include "ripper/copy_job.h"

namespace {

// The test disc's track lengths in frames; line 8 is data.
std::vector<TCopyLine> DiscLines(const std::set<int>& Selected) {
  const std::int64_t Frames[] = {37, 53, 41, 29, 61, 33, 47, 20};
  std::vector<TCopyLine> Lines;
  for (int I = 0; I < 8; ++I) Lines.push_back({Selected.count(I) > 0, I < 7, Frames[I]});
  return Lines;
}

// The tracks a job copies one after the other, as the dialog walks it when each track ends
// well.
std::vector<int> Walk(TCopyJob Job) {
  std::vector<int> Copied;
  if (Job.Empty()) return Copied;
  for (;;) {
    Copied.push_back(Job.Current());
    if (Job.AfterStop(false, false) == TCopyJob::TAfterStop::Completed) return Copied;
    EXPECT_EQ(Job.AfterStop(false, false), TCopyJob::TAfterStop::NextTrack);
    Job.MoveTo(Job.Next());
  }
}

TEST(CopyJob, CopiesTheSelectedAudioTracksInListOrder) {
  struct TCase {
    std::set<int> Selected;
    std::vector<int> Copied;
    std::int64_t Frames;
  };
  const TCase Cases[] = {
      {{1, 4, 6}, {1, 4, 6}, 53 + 61 + 47},
      {{1, 4}, {1, 4}, 53 + 61},
      {{4, 6}, {4, 6}, 61 + 47},
      {{6}, {6}, 47},
      {{7}, {}, 0},           // only the data track: nothing to copy
      {{}, {}, 0},            // nothing selected
      {{0, 7, 3}, {0, 3}, 37 + 29},  // the data track among them is passed over
  };
  for (const TCase& C : Cases) {
    const TCopyJob Job(DiscLines(C.Selected));
    SCOPED_TRACE(testing::PrintToString(C.Selected));
    EXPECT_EQ(Job.Empty(), C.Copied.empty());
    EXPECT_EQ(Job.Tracks(), C.Copied);
    EXPECT_EQ(Job.Frames(), C.Frames);
    EXPECT_EQ(Walk(Job), C.Copied);
  }
}

// An error or a cancel ends the job in any track; a track passed over (its file kept) goes
// on to the next one as a copied one does.
TEST(CopyJob, AnErrorOrACancelEndsTheJobWhereverItIs) {
  TCopyJob Job(DiscLines({1, 4, 6}));
  Job.MoveTo(4);
  EXPECT_EQ(Job.Next(), 6);
  EXPECT_EQ(Job.AfterStop(true, false), TCopyJob::TAfterStop::Failed);
  EXPECT_EQ(Job.AfterStop(true, true), TCopyJob::TAfterStop::Failed) << "an error said first wins";
  EXPECT_EQ(Job.AfterStop(false, true), TCopyJob::TAfterStop::Aborted);
  Job.MoveTo(6);
  EXPECT_EQ(Job.AfterStop(false, true), TCopyJob::TAfterStop::Aborted) << "also in the last track";
  EXPECT_EQ(Job.AfterStop(false, false), TCopyJob::TAfterStop::Completed);
}

}  // namespace
