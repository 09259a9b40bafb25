// The copy dialog's arithmetic at its edges and across the tracks of a job.
#include "ripper/copy_progress.h"

#include <gtest/gtest.h>

#include "engine/text_format.h"

namespace {

TEST(CopyProgress, TextsHaveNoDivisionByZeroAndNoNegativeTime) {
  EXPECT_EQ(PercentText(0, 0), "0.0 %") << "an empty entry";
  EXPECT_EQ(PercentText(1, 3), "33.3 %");
  EXPECT_EQ(SpeedText(100, 0), "0.0 X") << "the first tick";
  // Arguments are elapsed ms, total frames and frames done; with 0 done there is no rate, so the
  // result is 0.
  EXPECT_EQ(RemainingMs(1500, 1000, 0), 0) << "nothing read yet (the drive spins up)";
  // 1000 ms for 250 frames is 4 ms a frame; the 750 frames left take 3000 ms.
  EXPECT_EQ(RemainingMs(1000, 1000, 250), 3000);
  EXPECT_EQ(RemainingMs(1000, 100, 150), 0) << "past the end";
  EXPECT_EQ(RemainingMs(0, 1000, 10), 0);
}

// 1200 frames in 2000 ms is 600 frames a second, which is 8 × 75.
TEST(CopyProgress, EightTimesSingleSpeedReads8X) {
  // 8 x 75 frames a second for 2 s.
  EXPECT_EQ(SpeedText(1200, 2000), "8.0 X");
}

TEST(CopyProgress, TheJobGaugeCollectsEveryTrack) {
  TCopyProgress P;
  P.StartJob(300);
  P.StartTrack(100);
  P.CopyStarted(1000);
  P.Update(1500, 40);
  EXPECT_EQ(P.TrackPosition(), 40);
  EXPECT_EQ(P.JobPosition(), 40);
  EXPECT_EQ(P.TrackTexts().Percent, "40.0 %");
  // 500 ms for 40 frames is 12.5 ms a frame, and 60 frames remain: 750 ms.
  EXPECT_EQ(P.TrackTexts().Remaining, MillisecondsToTextWithMs(750));
  P.Update(1900, 90);
  P.TrackComplete();
  EXPECT_EQ(P.JobPosition(), 100) << "the track's tail counts for the job";
  // 1900 − 1000: only the time since CopyStarted counts.
  EXPECT_EQ(P.JobElapsedMs(), 900);

  P.StartTrack(200);
  P.CopyStarted(5000);
  EXPECT_EQ(P.TrackTexts().Remaining, MillisecondsToTextWithMs(0));
  P.Update(5600, 100);
  EXPECT_EQ(P.JobPosition(), 200);
  // 900 ms of the first track plus 5600 − 5000 = 600 ms of the second.
  EXPECT_EQ(P.JobElapsedMs(), 1500) << "elapsed time of both tracks, not the pause between";
  // 200 of the job's 300 frames.
  EXPECT_EQ(P.JobTexts().Percent, "66.7 %");
  P.Update(5700, 5000);
  EXPECT_EQ(P.TrackPosition(), 200) << "a frame counter beyond the track is held at its end";
  P.JobComplete();
  EXPECT_EQ(P.JobTexts().Percent, "100.0 %");
}

}  // namespace
