// Disc images that do not hold together give errors at every call that needs the disc, never
// a crash or a read of memory that is not there.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "outside/cdda/cdda_library.h"
#include "outside/cdda/disc_image.h"
#include "support/temp_dir.h"

using namespace cddatest;

namespace {

// Name also becomes each test's suffix through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
// must be unique and made of letters, digits or underscores.
struct HostileCase {
  const char* Name;
  // Makes the image in Folder and returns the path of its sheet.
  std::string (*Make)(const std::string& Folder);
};

std::string MissingBin(const std::string& Folder) {
  const std::string Cue = Folder + "/missing.cue";
  // The sheet names a BIN that is never written.
  WriteText(Cue, "FILE \"nowhere.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  return Cue;
}

std::string ShortBin(const std::string& Folder) {
  DiscSpec Spec;
  Spec.Tracks = {{200, true, "", "", "", false, false}, {200, true, "", "", "", false, false}};
  const DiscImage Image = WriteDiscImage(Folder, "short", Spec);
  // Two 200-frame tracks need 400 frames; cutting the BIN to 150 leaves even track 1 short.
  std::filesystem::resize_file(Image.BinPath, 150 * 2352);
  return Image.CuePath;
}

std::string ShortBinLastTrack(const std::string& Folder) {
  DiscSpec Spec;
  Spec.Tracks = {{200, true, "", "", "", false, false}, {200, true, "", "", "", false, false}};
  const DiscImage Image = WriteDiscImage(Folder, "short2", Spec);
  // Track 1 stays whole; track 2 keeps 100 frames and then 1000 bytes, less than one 2352-byte
  // frame.
  std::filesystem::resize_file(Image.BinPath, 300 * 2352 + 1000);
  return Image.CuePath;
}

// The BIN holds all 100 tracks of 150 frames in full, so only the count of tracks can make this
// image bad.
std::string HundredTracks(const std::string& Folder) {
  std::string Cue = "FILE \"many.bin\" BINARY\n";
  for (int T = 1; T <= 100; ++T) {
    char Line[80];
    std::snprintf(Line, sizeof Line, "  TRACK %02d AUDIO\n    INDEX 01 %s\n", T,
                  CueTime((T - 1) * 150).c_str());
    Cue += Line;
  }
  WriteText(Folder + "/many.cue", Cue);
  std::ofstream(Folder + "/many.bin", std::ios::binary).close();
  std::filesystem::resize_file(Folder + "/many.bin", 100 * 150 * 2352);
  return Folder + "/many.cue";
}

std::string Garbage(const std::string& Folder) {
  // Bytes that are not text, no FILE line, and a time whose seconds and frames are out of range.
  WriteText(Folder + "/garbage.cue", std::string("\x01\x02TRACK \xff\xfe\n  INDEX 01 99:99:99\n"));
  return Folder + "/garbage.cue";
}

std::string TracksOutOfOrder(const std::string& Folder) {
  // Track 1 starts at 00:04:00 (frame 300) and track 2 before it at frame 0.
  WriteText(Folder + "/order.cue",
            "FILE \"order.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:04:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  std::ofstream(Folder + "/order.bin", std::ios::binary).close();
  std::filesystem::resize_file(Folder + "/order.bin", 600 * 2352);
  return Folder + "/order.cue";
}

// Nothing is written at this path.
std::string NoSheet(const std::string& Folder) { return Folder + "/absent.cue"; }

// A sheet over a one-second BIN holding Tracks as given.
std::string SheetWithTracks(const std::string& Folder, const std::string& Name, const std::string& Tracks) {
  WriteText(Folder + "/" + Name + ".cue", "FILE \"" + Name + ".bin\" BINARY\n" + Tracks);
  std::ofstream(Folder + "/" + Name + ".bin", std::ios::binary).close();
  // One second, 176400 bytes, so starts at 00:00:00 and 00:00:30 both lie inside it.
  std::filesystem::resize_file(Folder + "/" + Name + ".bin", 75 * 2352);
  return Folder + "/" + Name + ".cue";
}

// libcdio read freed memory for these.
std::string FirstTrackNinety(const std::string& Folder) {
  // One track numbered 90: by the rule tested below, a first number of 90 over one track is
  // refused.
  return SheetWithTracks(Folder, "ninety", "  TRACK 90 AUDIO\n    INDEX 01 00:00:00\n");
}

std::string FirstTrackAboveTheCount(const std::string& Folder) {
  // Two tracks numbered 91 and 92, so the first number is far above the count of 2.
  return SheetWithTracks(Folder, "above",
                         "  TRACK 91 AUDIO\n    INDEX 01 00:00:00\n  TRACK 92 AUDIO\n    INDEX 01 00:00:30\n");
}

std::string TrackZero(const std::string& Folder) {
  // A single track numbered 00.
  return SheetWithTracks(Folder, "zero", "  TRACK 00 AUDIO\n    INDEX 01 00:00:00\n");
}

// libcdio leaked on every open of this one.
std::string FileWithoutTrack(const std::string& Folder) { return SheetWithTracks(Folder, "notrack", ""); }

// libcdio's open of the BIN waited for a writer for ever.
std::string BinIsAFifo(const std::string& Folder) {
  // Opening a FIFO for reading without O_NONBLOCK waits until a writer opens it, and none ever
  // does here, so a library that opens the BIN that way hangs this case.
  const std::string Cue = Folder + "/fifo.cue";
  WriteText(Cue, "FILE \"fifo.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  if (::mkfifo((Folder + "/fifo.bin").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return Cue;
}

std::string SheetIsAFifo(const std::string& Folder) {
  const std::string Cue = Folder + "/sheet.cue";
  // Here the sheet itself is the FIFO, so even reading the sheet must not wait.
  if (::mkfifo(Cue.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return Cue;
}

// The line of the first track number: libcdio finds a track in its table by the count of
// tracks read less the first number, so a sheet is taken up to a first number as high as
// its count of tracks and refused from one above it (which reads before the table).
TEST(FirstTrackNumber, ASheetIsTakenUpToAFirstNumberAsHighAsItsCount) {
  struct Case {
    int First, Count;
    bool Taken;
  };
  // 3 over 3 and 50 over 50 sit on the line and are taken; 4 over 3 and 51 over 49 are one and two
  // above it and are refused; 50 tracks from 50 run up to track 99.
  for (const Case& C : {Case{3, 3, true}, Case{4, 3, false}, Case{50, 50, true}, Case{51, 49, false}}) {
    SCOPED_TRACE(testing::Message() << "first " << C.First << ", " << C.Count << " tracks");
    testsupport::TempDir Folder;
    std::string Tracks;
    for (int T = 0; T < C.Count; ++T) {
      char Line[80];
      // Each track gets one second, so track T starts at T × 75 frames, or 150 + T × 75 with the
      // lead-in.
      std::snprintf(Line, sizeof Line, "  TRACK %02d AUDIO\n    INDEX 01 %s\n", C.First + T, CueTime(T * 75).c_str());
      Tracks += Line;
    }
    const std::string Cue = Folder.File("first.cue");
    WriteText(Cue, "FILE \"first.bin\" BINARY\n" + Tracks);
    std::ofstream(Folder.File("first.bin"), std::ios::binary).close();
    // The BIN holds every track's second in full, so only the numbering decides.
    std::filesystem::resize_file(Folder.File("first.bin"), static_cast<std::uintmax_t>(C.Count) * 75 * 2352);
    CddaSession Session({Cue});
    CDDA_TOC Toc{};
    const int32_t Code = Library().ReadTOC(Session.Handle(), &Toc);
    if (!C.Taken) {
      EXPECT_EQ(Code, CDDA_ERR_BAD_IMAGE);
      continue;
    }
    ASSERT_EQ(Code, 0);
    ASSERT_EQ(Toc.Count, C.Count);
    for (int T = 0; T < C.Count; ++T) {
      EXPECT_EQ(+Toc.Entries[T].Track, C.First + T);
      EXPECT_EQ(+Toc.Entries[T].Start, Msf(150 + T * 75));
    }
  }
}

class HostileImage : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileImage, EveryDiscCallAnswersWithAnError) {
  testsupport::TempDir Folder;
  const std::string Cue = GetParam().Make(Folder.Path().string());
  CddaSession Session({Cue});
  CddaLibrary& L = Library();
  // The drive is still listed and selectable; only the calls that need the disc fail.
  ASSERT_EQ(Session.SelectCode(), 0);
  const CDDA_HANDLE H = Session.Handle();
  const int32_t Ready = L.GetDeviceReady(H);
  EXPECT_NE(Ready, 0);
  // Every error code returned must have a text of its own.
  EXPECT_NE(ErrorText(Ready), "(no text)");
  CDDA_TOC Toc;
  EXPECT_NE(L.ReadTOC(H, &Toc), 0);
  // Toc is not cleared before the call, so the library must zero Count itself on failure;
  // Blocks[0] likewise must come back null.
  EXPECT_EQ(Toc.Count, 0);
  CDDA_CDTEXT_BLOCK* Blocks[7];
  EXPECT_NE(L.ReadCDText(H, Blocks), 0);
  EXPECT_EQ(Blocks[0], nullptr);
  EXPECT_NE(L.OpenDevice(H, CDDA_OPEN_READ), 0);
  std::vector<uint8_t> Buffer(CDDA_FRAME_BYTES);
  EXPECT_NE(L.ReadAudio(H, Buffer.data(), 0, 1), 0);
  // The status reports not ready rather than stopped.
  EXPECT_EQ(L.GetDeviceStatus(H), CDDA_STATUS_NOT_READY);
}

INSTANTIATE_TEST_SUITE_P(
    Images, HostileImage,
    ::testing::Values(HostileCase{"MissingBin", MissingBin}, HostileCase{"ShortBin", ShortBin},
                      HostileCase{"ShortBinLastTrack", ShortBinLastTrack},
                      HostileCase{"HundredTracks", HundredTracks},
                      HostileCase{"Garbage", Garbage},
                      HostileCase{"TracksOutOfOrder", TracksOutOfOrder},
                      HostileCase{"NoSheet", NoSheet},
                      HostileCase{"FirstTrackNinety", FirstTrackNinety},
                      HostileCase{"FirstTrackAboveTheCount", FirstTrackAboveTheCount},
                      HostileCase{"TrackZero", TrackZero},
                      HostileCase{"FileWithoutTrack", FileWithoutTrack},
                      HostileCase{"BinIsAFifo", BinIsAFifo},
                      HostileCase{"SheetIsAFifo", SheetIsAFifo}),
    [](const ::testing::TestParamInfo<HostileCase>& Info) { return Info.param.Name; });

}  // namespace
