// The track list's texts: CD time, the composed line and what may go into its columns.
#include "ripper/track_lines.h"

#include <gtest/gtest.h>

#include "media/cd_reader_types.h"

namespace {

TEST(FramesToTimeStr, CountsHoursMinutesSecondsAndFrames) {
  struct Case {
    std::int32_t Frames;
    bool WithFrames;
    const char* Text;
  };
  // 245 s × 75 + 7 frames is 4:05 and 7 frames; 270000 frames is 60 × 60 × 75, so 269999 is the
  // last frame before one hour.
  const Case Cases[] = {
      {245 * 75 + 7, true, "0:04:05.07"},  {245 * 75 + 7, false, "0:04:05"},
      {269999, true, "0:59:59.74"},        {270000, true, "1:00:00.00"},
      {0, true, "0:00:00.00"},             {150, true, "0:00:02.00"},
  };
  for (const Case& C : Cases) {
    // Packed MSF keeps minutes in one byte: beyond 255 minutes a time can't be packed.
    EXPECT_EQ(FramesToTimeStr(FramesToMsf(C.Frames), C.WithFrames), C.Text) << C.Frames;
  }
}

// Start adds the 150-frame lead-in of two seconds: a StartFrame of 0 shows as 0:00:02.00, and 100
// shows as 250 frames, 0:00:03.25.
CDDA_TOC_ENTRY Entry(std::int32_t Track, std::int32_t StartFrame, std::int32_t Frames, bool Protected, bool Emphasis) {
  CDDA_TOC_ENTRY E{};
  E.Track = Track;
  E.Start = FramesToMsf(StartFrame + 150);
  E.Length = FramesToMsf(Frames);
  E.Kind = CDDA_TRACK_AUDIO;
  E.CopyProtected = Protected ? 1 : 0;
  E.PreEmphasis = Emphasis ? 1 : 0;
  return E;
}

TEST(TrackLine, HoldsEightColumnsWithSizeAndFlags) {
  // 3:10.50 is 14300 frames: 14300 x 2352 bytes = 32.08 MB.
  EXPECT_EQ(ComposeTrackLine(Entry(3, 0, 14300, true, false), "Song", "USABC0000001"),
            "03\tSong\t0:00:02.00\t0:03:10.50\t32.08 MB\tYes\tNo\tUSABC0000001");
  // One frame of 2352 bytes rounds to 0.00 MB; the sixth and seventh columns read Yes or No for
  // copy protection and pre-emphasis.
  EXPECT_EQ(ComposeTrackLine(Entry(12, 100, 1, false, true), "", "---"),
            "12\t\t0:00:03.25\t0:00:00.01\t0.00 MB\tNo\tYes\t---");
}

TEST(TrackLine, ControlCharactersInDiscTextNeverShiftTheColumns) {
  // A tab, a newline and DEL each become a space, so the line keeps exactly seven tabs between its
  // eight columns.
  const std::string Line = ComposeTrackLine(Entry(1, 0, 75, false, false), "A\tB\nC\x7f", "US\tX");
  EXPECT_EQ(std::count(Line.begin(), Line.end(), '\t'), 7);
  EXPECT_NE(Line.find("\tA B C \t"), std::string::npos) << Line;
  EXPECT_NE(Line.find("\tUS X"), std::string::npos) << Line;
  // The array is CDDA_CDTEXT_FIELD_SIZE long with zeros after 'e', so the text ends at the first
  // zero.
  const char Field[CDDA_CDTEXT_FIELD_SIZE] = {'T', 'i', 't', '\t', 'l', 'e'};
  EXPECT_EQ(DiscText(Field, sizeof Field), "Tit le");
  char Full[4] = {'A', 'B', 'C', 'D'};  // no terminating zero within its field
  EXPECT_EQ(DiscText(Full, sizeof Full), "ABCD");
}

TEST(TrackIsrc, CDTextFirstThenTheCodeReadThenDashes) {
  struct Case {
    bool CDTextValid;
    const char* FromText;
    const char* Read;
    const char* Shown;
  };
  // CD-Text's ISRC is shown only when CD-Text is valid and the code is non-empty; otherwise the
  // code read from the disc, and "---" when that is empty too.
  const Case Cases[] = {
      {true, "TEXT", "READ", "TEXT"}, {true, "", "READ", "READ"}, {true, "", "", "---"},
      {false, "TEXT", "READ", "READ"}, {false, "TEXT", "", "---"}, {true, "TEXT", "", "TEXT"},
  };
  for (const Case& C : Cases) EXPECT_EQ(TrackIsrc(C.CDTextValid, C.FromText, C.Read), C.Shown);
}

TEST(TrackCount, IsLimitedToTheTable) {
  // The count is clamped to 0 .. 100: a negative gives 0 and anything above 100 gives 100.
  EXPECT_EQ(ClampTrackCount(-5), 0);
  EXPECT_EQ(ClampTrackCount(7), 7);
  EXPECT_EQ(ClampTrackCount(100), 100);
  EXPECT_EQ(ClampTrackCount(2000000000), 100);
}

}  // namespace
