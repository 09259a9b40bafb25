// Play runs, Prev/Next and the controls each drive state enables.
#include "ripper/drive_controls.h"

#include <gtest/gtest.h>

#include "media/cd_reader_types.h"

namespace {

// Builds a position from minutes, seconds and frames at 75 frames a second (4500 a minute) before
// FramesToMsf converts it, so Msf(0, 2, 0) is 150 frames.
std::uint32_t Msf(int Minutes, int Seconds, int Frames) { return FramesToMsf(Minutes * 4500 + Seconds * 75 + Frames); }

TEST(PlayRun, AddsTheLengthsOfConsecutiveSelectedAudioTracks) {
  const std::uint32_t A = Msf(3, 10, 50), B = Msf(4, 55, 70), C = Msf(2, 20, 40);
  struct Case {
    const char* What;
    std::vector<TPlayLine> Lines;
    std::optional<TPlayRange> Run;
  };
  // Each line is selected, audio, start and length; the three lengths add with carries in frames:
  // 50 + 70 + 40 frames give 2 seconds 10 frames, so 3:10:50 + 4:55:70 + 2:20:40 makes 10:27:10. A
  // selected line after a gap never joins the run.
  const Case Cases[] = {
      {"three in a row", {{true, true, Msf(0, 2, 0), A}, {true, true, Msf(3, 12, 50), B}, {true, true, Msf(8, 8, 45), C}},
       TPlayRange{Msf(0, 2, 0), Msf(10, 27, 10)}},
      {"a data track ends the run",
       {{true, true, Msf(0, 2, 0), A}, {true, false, Msf(3, 12, 50), B}, {true, true, Msf(8, 8, 45), C}},
       TPlayRange{Msf(0, 2, 0), A}},
      {"an unselected track ends the run",
       {{false, true, Msf(0, 2, 0), A}, {true, true, Msf(3, 12, 50), B}, {false, true, Msf(8, 8, 45), C},
        {true, true, Msf(9, 0, 0), A}},
       TPlayRange{Msf(3, 12, 50), B}},
      {"the first selected line is data", {{true, false, Msf(0, 2, 0), A}, {true, true, Msf(3, 12, 50), B}},
       TPlayRange{Msf(3, 12, 50), B}},
      {"nothing selected", {{false, true, Msf(0, 2, 0), A}}, std::nullopt},
      {"only data selected", {{true, false, Msf(0, 2, 0), A}}, std::nullopt},
  };
  for (const Case& K : Cases) EXPECT_EQ(PlayRun(K.Lines), K.Run) << K.What;
}

// Track numbers go in counted from 1 and indices come out counted from 0: Prev on track 4 gives
// index 2, Next on track 4 gives index 4, and -1 means there is no audio track to go to.
TEST(PrevNext, WrapAroundTheTablePassingDataTracks) {
  const std::vector<bool> Audio(7, true);
  EXPECT_EQ(PrevTrackIndex(1, Audio), 6) << "Prev on track 1 plays the last";
  EXPECT_EQ(PrevTrackIndex(4, Audio), 2);
  EXPECT_EQ(NextTrackIndex(7, Audio), 0) << "Next on the last plays track 1";
  EXPECT_EQ(NextTrackIndex(4, Audio), 4);
  EXPECT_EQ(PrevTrackIndex(9, Audio), 6) << "a track beyond the table";
  EXPECT_EQ(NextTrackIndex(1, {}), -1);

  // An enhanced disc: data first and last.
  const std::vector<bool> Extra = {false, true, true, true, false};
  // Index 1 is the first audio track here, so Prev from it skips the data at index 0 and wraps
  // past the data at index 4 to index 3.
  EXPECT_EQ(PrevTrackIndex(2, Extra), 3) << "from the first audio track to the last";
  EXPECT_EQ(NextTrackIndex(4, Extra), 1) << "from the last audio track to the first";
  EXPECT_EQ(NextTrackIndex(2, Extra), 2);
  EXPECT_EQ(PrevTrackIndex(1, {false, false}), -1);
}

TEST(DriveControls, FollowTheDriveState) {
  struct Case {
    std::uint8_t State;
    bool HasLines, Isrc;
    TDriveControls Want;  // Copy, Isrc, Play, PrevNextStop, Eject
  };
  // State 1 leaves Play on and Prev/Next/Stop off, and state 2 the other way round; states 3 to 5
  // keep only Eject and state 0 nothing. Having no lines turns off Copy and Isrc but not Play.
  const Case Cases[] = {
      {1, true, true, {true, true, true, false, true}},   {2, true, true, {true, true, false, true, true}},
      {3, true, true, {false, false, false, false, true}}, {4, true, true, {false, false, false, false, true}},
      {5, true, true, {false, false, false, false, true}}, {0, true, true, {false, false, false, false, false}},
      {1, false, true, {false, false, true, false, true}}, {1, true, false, {true, false, true, false, true}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(DriveControlsFor(C.State, C.HasLines, C.Isrc), C.Want) << int(C.State) << C.HasLines << C.Isrc;
}

}  // namespace
