// The CD library over disc images the test writes: the table of contents, CD-Text and codes
// as written, every audio track byte for byte in each copy mode, the data track refused.

#include <gtest/gtest.h>

#include <cstring>

#include "outside/cdda/cdda_library.h"
#include "outside/cdda/disc_image.h"
#include "support/temp_dir.h"

using namespace cddatest;

namespace {

class DiscReading : public ::testing::Test {
 protected:
  DiscReading()
      : Spec(StandardDisc()), Image(WriteDiscImage(Folder.Path().string(), "disc", Spec)),
        Session({Image.CuePath}) {}
  // Members are built in this order, not in the order of the constructor's list: Folder must exist
  // before Image is written into it, Spec before Image is written from it, and Image before
  // Session lists its sheet, so moving a member would hand an unbuilt one to the next.
  CddaLibrary& L = Library();
  testsupport::TempDir Folder;
  DiscSpec Spec;
  DiscImage Image;
  CddaSession Session;
};

TEST_F(DiscReading, ImageDriveIsListedWithTheNextLetterAndItsName) {
  ASSERT_EQ(Session.InitCode(), 0);
  ASSERT_EQ(Session.SelectCode(), 0);
  char Letter = 0;
  ASSERT_EQ(L.GetDriveLetter(Session.Handle(), Session.DeviceIndex(), &Letter), 0);
  // Image drives take letters from 'D' on by index; the session lists one image, so the next index
  // has no drive and GetDriveLetter refuses it.
  EXPECT_EQ(Letter, 'D' + Session.DeviceIndex());
  char Name[256];
  ASSERT_EQ(L.GetDeviceName(Session.Handle(), Session.DeviceIndex(), Name, sizeof Name), 0);
  EXPECT_STREQ(Name, "Disc image disc.cue");
  EXPECT_NE(L.GetDriveLetter(Session.Handle(), Session.DeviceIndex() + 1, &Letter), 0);
}

TEST_F(DiscReading, TableOfContentsComesBackAsWritten) {
  CDDA_TOC Toc;
  ASSERT_EQ(L.ReadTOC(Session.Handle(), &Toc), 0);
  ASSERT_EQ(Toc.Count, 4);
  for (int I = 0; I < 4; ++I) {
    SCOPED_TRACE(I);
    const CDDA_TOC_ENTRY& E = Toc.Entries[I];
    EXPECT_EQ(+E.Track, I + 1);
    // Starts carry the 150-frame lead-in: track 2 begins at frame 151, so 301 frames pack as 0
    // min, 4 s, 1 frame, or 0x010400.
    EXPECT_EQ(+E.Start, Msf(Image.Starts[I] + 150));
    EXPECT_EQ(+E.Length, Msf(Spec.Tracks[I].Frames));
    EXPECT_EQ(+E.Kind, Spec.Tracks[I].Audio ? CDDA_TRACK_AUDIO : CDDA_TRACK_DATA);
    // CopyProtected is the opposite of the sheet's DCP flag, so track 1 (DCP) reads 0 and track 2
    // reads 1.
    EXPECT_EQ(+E.CopyProtected, Spec.Tracks[I].CopyPermitted ? 0 : 1);
    EXPECT_EQ(+E.PreEmphasis, Spec.Tracks[I].PreEmphasis ? 1 : 0);
  }
  EXPECT_EQ(+Toc.Entries[0].Start, 0x0200u) << "the first track starts at 00:02:00";
  EXPECT_EQ(+Toc.Entries[4].Track, 0) << "entries past the count are zero";
}

TEST_F(DiscReading, CdTextIsrcAndCatalogueComeBackAsWritten) {
  CDDA_CDTEXT_BLOCK* Blocks[7];
  ASSERT_EQ(L.ReadCDText(Session.Handle(), Blocks), 0);
  // All of the standard disc's text fits in the first of the seven blocks; record 0 holds the disc
  // and records 1 to 3 the audio tracks, and track 3's empty fields must come back as empty
  // strings.
  ASSERT_NE(Blocks[0], nullptr);
  EXPECT_EQ(Blocks[1], nullptr);
  const auto Field = [&](int Record, int Index) {
    return std::string(Blocks[0]->Records[Record].Fields[Index]);
  };
  EXPECT_EQ(Field(0, CDDA_CDTEXT_TITLE), Spec.Title);
  EXPECT_EQ(Field(0, CDDA_CDTEXT_PERFORMER), Spec.Performer);
  for (int T = 1; T <= 3; ++T) {
    SCOPED_TRACE(T);
    EXPECT_EQ(Field(T, CDDA_CDTEXT_TITLE), Spec.Tracks[T - 1].Title);
    EXPECT_EQ(Field(T, CDDA_CDTEXT_PERFORMER), Spec.Tracks[T - 1].Performer);
    EXPECT_EQ(Field(T, CDDA_CDTEXT_CODE), Spec.Tracks[T - 1].Isrc);
  }
  ASSERT_EQ(L.FreeCDText(Session.Handle(), Blocks), 0);
  for (CDDA_CDTEXT_BLOCK* B : Blocks) EXPECT_EQ(B, nullptr);

  CDDA_ISRC Isrc;
  ASSERT_EQ(L.ReadISRC(Session.Handle(), 2, &Isrc), 0);
  EXPECT_STREQ(Isrc.Isrc, "USABC0000002");
  // Track 3 has no ISRC in the sheet, which has its own code; track 5 is past the disc's four
  // tracks.
  EXPECT_EQ(L.ReadISRC(Session.Handle(), 3, &Isrc), CDDA_ERR_NO_ISRC);
  EXPECT_EQ(L.ReadISRC(Session.Handle(), 5, &Isrc), CDDA_ERR_BAD_PARAMETER);
  CDDA_UPC Upc;
  ASSERT_EQ(L.ReadUPC(Session.Handle(), &Upc), 0);
  EXPECT_STREQ(Upc.Upc, "0123456789012");
}

TEST_F(DiscReading, DiscWithoutCdTextGivesNoBlocks) {
  DiscSpec Plain;
  Plain.Tracks = {{160, true, "", "", "", false, false}};
  const DiscImage Bare = WriteDiscImage(Folder.Path().string(), "bare", Plain);
  // Swaps the image behind drive 0 under the open session; a disc with no text is not an error,
  // just seven null blocks.
  ASSERT_EQ(L.TestSetImage(0, Bare.CuePath.c_str()), 0);
  CDDA_CDTEXT_BLOCK* Blocks[7];
  ASSERT_EQ(L.ReadCDText(Session.Handle(), Blocks), 0);
  for (CDDA_CDTEXT_BLOCK* B : Blocks) EXPECT_EQ(B, nullptr);
}

TEST_F(DiscReading, EveryAudioTrackReadsByteForByteInEachModeAndBlockCount) {
  ASSERT_EQ(L.OpenDevice(Session.Handle(), CDDA_OPEN_READ), 0);
  for (const char* Mode : {"normal", "burst", "sync"}) {
    // Block counts that divide a track and ones that don't: 189 = 27 × 7 splits track 3 evenly, 10
    // and 26 leave a short last block on every track, and 300 exceeds every track, so each track
    // is one block.
    for (int32_t Blocks : {1, 7, 10, 26, 300}) {
      for (int T = 0; T < 3; ++T) {
        SCOPED_TRACE(std::string(Mode) + " blocks " + std::to_string(Blocks) + " track " +
                     std::to_string(T + 1));
        std::vector<uint8_t> Bytes;
        ASSERT_EQ(Session.Read(Mode, Image.Starts[T], Spec.Tracks[T].Frames, Blocks, Bytes), 0);
        EXPECT_TRUE(Bytes == Image.Slice(Image.Starts[T], Spec.Tracks[T].Frames));
      }
    }
  }
}

TEST_F(DiscReading, ReadsAcrossTrackBordersAndAfterSeeking) {
  ASSERT_EQ(L.OpenDevice(Session.Handle(), CDDA_OPEN_READ), 0);
  std::vector<uint8_t> Bytes;
  // Frames 140 to 169 cross the end of track 1 at 151; the second read jumps ahead to frame 400,
  // inside track 3 (378 to 566).
  ASSERT_EQ(Session.Read("sync", 140, 30, 8, Bytes), 0);
  EXPECT_TRUE(Bytes == Image.Slice(140, 30));
  ASSERT_EQ(Session.Read("normal", 400, 3, 3, Bytes), 0);
  EXPECT_TRUE(Bytes == Image.Slice(400, 3));
}

TEST_F(DiscReading, DataTrackAndRangesOffTheDiscAreRefused) {
  ASSERT_EQ(L.OpenDevice(Session.Handle(), CDDA_OPEN_READ), 0);
  // 567: tracks of 151, 227 and 189 frames come first, and the data track runs to frame 726.
  const int32_t DataStart = Image.Starts[3];
  std::vector<uint8_t> Bytes;
  for (const char* Mode : {"normal", "burst", "sync"}) {
    SCOPED_TRACE(Mode);
    EXPECT_EQ(Session.Read(Mode, DataStart, 10, 10, Bytes), CDDA_ERR_NOT_AUDIO);
    // Starting five frames before the data track still fails as a whole; a range from 717 runs ten
    // frames past the disc's end at 727 and is a bad parameter rather than not audio.
    EXPECT_EQ(Session.Read(Mode, DataStart - 5, 10, 10, Bytes), CDDA_ERR_NOT_AUDIO);
    EXPECT_EQ(Session.Read(Mode, -1, 10, 10, Bytes), CDDA_ERR_BAD_PARAMETER);
    EXPECT_EQ(Session.Read(Mode, DataStart + 150, 20, 20, Bytes), CDDA_ERR_BAD_PARAMETER);
  }
  std::vector<uint8_t> Buffer(CDDA_FRAME_BYTES);
  // A count of zero is refused, not taken as an empty read.
  EXPECT_EQ(L.ReadAudio(Session.Handle(), Buffer.data(), 0, 0), CDDA_ERR_BAD_PARAMETER);
  EXPECT_EQ(L.InitBurstCopy(Session.Handle(), 0, 0, 10), CDDA_ERR_BAD_PARAMETER);
}

TEST_F(DiscReading, ReadingNeedsTheDeviceOpenForReading) {
  std::vector<uint8_t> Buffer(CDDA_FRAME_BYTES);
  EXPECT_EQ(L.ReadAudio(Session.Handle(), Buffer.data(), 0, 1), CDDA_ERR_NOT_OPEN);
  EXPECT_EQ(L.InitSyncCopy(Session.Handle(), 1, 0, 1), CDDA_ERR_NOT_OPEN);
  ASSERT_EQ(L.OpenDevice(Session.Handle(), CDDA_OPEN_CONTROL), 0);
  // A device opened only for control still cannot read, and a streamed read with no copy set up
  // reports that there is none.
  EXPECT_EQ(L.ReadAudio(Session.Handle(), Buffer.data(), 0, 1), CDDA_ERR_NOT_OPEN);
  EXPECT_EQ(L.ReadAudioBurst(Session.Handle(), Buffer.data()), CDDA_ERR_NO_COPY);
  EXPECT_EQ(L.CloseDevice(Session.Handle()), 0);
  EXPECT_EQ(L.CloseDevice(Session.Handle()), 0) << "closing a closed device is fine";
}

TEST_F(DiscReading, StreamedCopyReportsItsEnd) {
  ASSERT_EQ(L.OpenDevice(Session.Handle(), CDDA_OPEN_READ), 0);
  std::vector<uint8_t> Buffer(10 * CDDA_FRAME_BYTES);
  // Fifteen frames read ten at a time, the size of Buffer, take two calls; the third finds the
  // range spent.
  ASSERT_EQ(L.InitBurstCopy(Session.Handle(), 10, 0, 15), 0);
  EXPECT_EQ(L.ReadAudioBurst(Session.Handle(), Buffer.data()), 0);
  EXPECT_EQ(L.ReadAudioBurst(Session.Handle(), Buffer.data()), 0);
  EXPECT_EQ(L.ReadAudioBurst(Session.Handle(), Buffer.data()), CDDA_ERR_END_OF_RANGE);
  EXPECT_EQ(L.DoneBurstCopy(Session.Handle()), 0);
  EXPECT_EQ(L.DoneBurstCopy(Session.Handle()), CDDA_ERR_NO_COPY);
}

}  // namespace
