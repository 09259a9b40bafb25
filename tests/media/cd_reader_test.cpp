// The CD reader over a disc image: each track byte for byte through the pull in every copy
// mode and block count, aborts, read errors, block counts from bad settings, media locks,
// refusals, CD time and the ripper's drive operations.

#include "media/cd_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "media/cd_test_drive.h"

using namespace cdtest;

namespace {

// Readers are released through Free rather than delete; ReaderPtr calls it at scope end, also when
// an ASSERT leaves a test early.
struct ReaderDeleter {
  void operator()(TMMCDReader* R) const { R->Free(); }
};
using ReaderPtr = std::unique_ptr<TMMCDReader, ReaderDeleter>;

class CdReader : public CdDiscTest {
 protected:
  // Each test gets a fresh reader without an owner, set to the image drive by turning that drive's
  // letter into a device index.
  ReaderPtr MakeReader() {
    ReaderPtr R(new TMMCDReader(nullptr));
    R->SetDeviceID(R->IndexOfDrive(ImageLetter(*R)));
    return R;
  }
  // The image is the last device the library lists.
  static char ImageLetter(const TMMCDReader& R) { return R.Devices()[R.Devices().Count() - 1].DriveLetter; }

  // Pulls the whole range in pulls of PullBytes.
  static std::vector<uint8_t> PullAll(TMMCDReader& R, DWORD PullBytes) {
    // Each pass gives BufferLoad a new header over the same buffer and keeps the dwBytesRecorded
    // bytes it reports. More is cleared first, so only BufferLoad can ask for another pass. A
    // zero-byte pull ends the loop even with More set, and counts as a failure, so a stalled
    // reader cannot hang the test.
    std::vector<uint8_t> All, Buffer(PullBytes);
    bool More = true;
    while (More) {
      WAVEHDR Header{};
      Header.lpData = reinterpret_cast<char*>(Buffer.data());
      Header.dwBufferLength = PullBytes;
      More = false;
      R.BufferLoad(&Header, More);
      All.insert(All.end(), Buffer.begin(), Buffer.begin() + Header.dwBytesRecorded);
      if (Header.dwBytesRecorded == 0 && More) ADD_FAILURE() << "a pull gave nothing but promised more";
      if (Header.dwBytesRecorded == 0) break;
    }
    return All;
  }
};

// Each pull is 35280 bytes, 15 frames of 2352. Blocks of 1, 10, 13, 20 and 27 frames are smaller
// than, larger than or not dividing a pull, so leftovers must carry across pulls. Track index 3 is
// the data track and is not pulled.
TEST_F(CdReader, EveryTrackPullsByteForByteInEachModeAndBlockCount) {
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->ReadTOC());
  ASSERT_EQ(R->TrackCount(), 4);
  for (TMMCDCopyMode Mode : {TMMCDCopyMode::cmNormal, TMMCDCopyMode::cmBurst, TMMCDCopyMode::cmSync}) {
    for (int32_t Blocks : {1, 10, 13, 20, 27}) {
      for (int T = 0; T < 3; ++T) {
        SCOPED_TRACE(testing::Message() << "mode " << int(Mode) << " blocks " << Blocks << " track " << T + 1);
        R->SetCopyMode(Mode);
        R->SetBlockCount(Blocks);
        R->SetTrack(T);
        R->Open();
        R->Start();
        EXPECT_TRUE(PullAll(*R, 35280) == Image.Slice(Image.Starts[T], Spec.Tracks[T].Frames));
        R->Stop();
        R->Close();
      }
    }
  }
}

TEST_F(CdReader, EffectiveBlockCountFollowsModeAndIsClamped) {
  struct Case {
    TMMCDCopyMode Mode;
    int32_t Blocks;
    int32_t Effective;
  };
  // cmSync turns 20 into 10 yet keeps 13. A count of 0 or -7 gives 1, and 2000000000 gives 50.
  const Case Cases[] = {{TMMCDCopyMode::cmSync, 20, 10}, {TMMCDCopyMode::cmSync, 13, 13},
                        {TMMCDCopyMode::cmNormal, 20, 20}, {TMMCDCopyMode::cmNormal, 0, 1},
                        {TMMCDCopyMode::cmBurst, -7, 1},   {TMMCDCopyMode::cmBurst, 2000000000, 50}};
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->ReadTOC());
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Blocks);
    R->SetCopyMode(C.Mode);
    R->SetBlockCount(C.Blocks);
    R->SetTrack(1);
    R->Open();
    EXPECT_EQ(R->GetEffectiveBlockCount(), C.Effective);
    R->Start();
    // 9508 bytes is four frames and 100 bytes, so pulls end inside a frame and the next pull must
    // continue there.
    EXPECT_TRUE(PullAll(*R, 4 * 2352 + 100) == Image.Slice(Image.Starts[1], Spec.Tracks[1].Frames));
    R->Close();
  }
}

TEST_F(CdReader, PullKeepsTheRestOfABlockForTheNext) {
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->ReadTOC());
  R->SetRange(0x000200, 0x000100);  // 00:02:00 for one second: frames 0 to 75
  // 00:02:00 is image frame 0, since CD time counts 150 frames before it; the end is exclusive, 0
  // + 75.
  EXPECT_EQ(R->GetStartFrame(), 0);
  EXPECT_EQ(R->GetEndFrame(), 75);
  R->Open();
  R->Start();
  std::vector<uint8_t> Buffer(35280);
  // 35280 bytes is 15 frames. One 10-frame block goes straight into Buffer, and the next is read
  // inside the reader: 5 frames are served and 5 kept, which leaves the drive at frame 20.
  EXPECT_EQ(R->Read(Buffer.data(), 35280), 35280);
  EXPECT_EQ(R->GetCurrentFrame(), 20) << "one block straight, one into the internal buffer";
  EXPECT_TRUE(std::vector<uint8_t>(Buffer.begin(), Buffer.end()) == Image.Slice(0, 15));
  // 11760 bytes is the 5 kept frames, served without a drive read, so the frame stays 20 and the
  // bytes are image frames 15 to 19.
  EXPECT_EQ(R->Read(Buffer.data(), 11760), 11760);
  EXPECT_EQ(R->GetCurrentFrame(), 20) << "the residue served the second pull";
  EXPECT_TRUE(std::vector<uint8_t>(Buffer.begin(), Buffer.begin() + 11760) == Image.Slice(15, 5));
}

// A copy volume of 8192 is expected to halve each sample as In >> 1, which rounds down: -3 gives
// -2 and 5 gives 2.
TEST_F(CdReader, CopyVolumeScalesTheSamples) {
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->ReadTOC());
  R->SetCopyVolume(8192);
  R->SetTrack(0);
  R->Open();
  R->Start();
  std::vector<uint8_t> Got(2352);
  ASSERT_EQ(R->Read(Got.data(), 2352), 2352);
  const std::vector<uint8_t> Raw = Image.Slice(0, 1);
  for (size_t I = 0; I < Got.size(); I += 2) {
    const int16_t In = static_cast<int16_t>(Raw[I] | Raw[I + 1] << 8);
    const int16_t Out = static_cast<int16_t>(Got[I] | Got[I + 1] << 8);
    ASSERT_EQ(Out, In >> 1) << I;
  }
  // Settings outside 0 to 32768 are clamped: -3 reads back as 0 and 40000 as 32768.
  R->SetCopyVolume(-3);
  EXPECT_EQ(R->GetCopyVolume(), 0);
  R->SetCopyVolume(40000);
  EXPECT_EQ(R->GetCopyVolume(), 32768);
}

// One Read for the whole track runs on a second thread. This thread waits until the reader is 10
// frames into the track, then aborts it.
TEST_F(CdReader, AbortFromAnotherThreadStopsTheReadWithoutStaleBytes) {
  for (TMMCDCopyMode Mode : {TMMCDCopyMode::cmNormal, TMMCDCopyMode::cmBurst, TMMCDCopyMode::cmSync}) {
    SCOPED_TRACE(int(Mode));
    ReaderPtr R = MakeReader();
    ASSERT_TRUE(R->ReadTOC());
    R->SetCopyMode(Mode);
    R->SetBlockCount(10);
    R->SetTrack(1);
    R->Open();
    R->Start();
    // Slowed reads keep that Read running long enough for the abort to land inside the track.
    Hooks.TestSetReadDelay(20000);
    std::vector<uint8_t> Buffer(Spec.Tracks[1].Frames * 2352);
    std::atomic<int32_t> Got{-1};
    std::thread Reader([&] { Got = R->Read(Buffer.data(), static_cast<int32_t>(Buffer.size())); });
    while (R->GetCurrentFrame() < Image.Starts[1] + 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    R->AbortReading();
    Reader.join();
    Hooks.TestSetReadDelay(0);
    // Only whole 23520-byte blocks may come back. With Got at 47040, the reader must stand at
    // Starts[1] + 20 and the buffer must hold exactly those 20 frames.
    ASSERT_GE(Got, 10 * 2352);
    ASSERT_LT(Got, static_cast<int32_t>(Buffer.size()));
    EXPECT_EQ(Got % (10 * 2352), 0) << "whole blocks only";
    EXPECT_EQ(R->GetCurrentFrame(), Image.Starts[1] + Got / 2352);
    EXPECT_TRUE(std::vector<uint8_t>(Buffer.begin(), Buffer.begin() + Got) == Image.Slice(Image.Starts[1], Got / 2352));
    R->Stop();
    R->Close();
  }
}

TEST_F(CdReader, ReadErrorInTheMiddleOfATrackRaises) {
  for (TMMCDCopyMode Mode : {TMMCDCopyMode::cmNormal, TMMCDCopyMode::cmBurst, TMMCDCopyMode::cmSync}) {
    SCOPED_TRACE(int(Mode));
    ReaderPtr R = MakeReader();
    ASSERT_TRUE(R->ReadTOC());
    R->SetCopyMode(Mode);
    R->SetTrack(1);
    R->Open();
    R->Start();
    // Frame 100 of track index 1 is made to fail, and the pull must throw this text in every copy
    // mode. The failure is cleared before Close and before the next mode.
    Hooks.TestFailRead(Image.Starts[1] + 100);
    try {
      PullAll(*R, 35280);
      ADD_FAILURE() << "no error";
    } catch (const EMMCDDAError& E) {
      EXPECT_STREQ(E.what(), "Error reading the disc");
    }
    Hooks.TestFailRead(-1);
    R->Close();
  }
}

TEST_F(CdReader, FailedStartLeavesTheDriveUnlocked) {
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->ReadTOC());
  R->SetCopyMode(TMMCDCopyMode::cmBurst);
  R->SetTrack(3);  // the data track: the library refuses to stream it
  R->Open();
  // Start on the data track throws. It must leave no lock behind, and after Close the tray opens
  // without an error.
  EXPECT_THROW(R->Start(), EMMCDDAError);
  EXPECT_FALSE(R->GetMediaLocked());
  R->Close();
  EXPECT_NO_THROW(R->LoadMedia(false)) << "the tray opens: nothing holds the lock";
  EXPECT_EQ(R->GetDeviceStatus(), 5);
  R->LoadMedia(true);
}

TEST_F(CdReader, ReaderDestroyedWhileStreamingGivesBackItsLock) {
  // The letter comes from a reader freed at once, so only the streaming reader could hold a count
  // when the count is checked.
  const char Letter = [&] {
    ReaderPtr Probe = MakeReader();
    return ImageLetter(*Probe);
  }();
  {
    ReaderPtr R = MakeReader();
    ASSERT_TRUE(R->ReadTOC());
    R->SetTrack(0);
    R->Open();
    R->Start();
    EXPECT_TRUE(R->GetMediaLocked());
  }
  // Lock returns the new count, so 1 shows the destroyed reader left 0 behind; Unlock restores 0.
  EXPECT_EQ(CDDrives().Lock(Letter), 1) << "the count went back to 0";
  EXPECT_EQ(CDDrives().Unlock(Letter), 0);
}

// Lock counts belong to the drive, not the reader: A and B add to one count, and LoadMedia throws
// while that count is above 0.
TEST_F(CdReader, TwoReadersShareTheDriveLockCount) {
  ReaderPtr A = MakeReader(), B = MakeReader();
  A->LockMedia(true);
  B->LockMedia(true);
  EXPECT_THROW(A->LoadMedia(false), EMMCDDAError);
  A->LockMedia(false);
  EXPECT_THROW(A->LoadMedia(false), EMMCDDAError) << "B still holds it";
  B->LockMedia(false);
  EXPECT_NO_THROW(A->LoadMedia(false)) << "the last unlock frees the drive, whoever locked it";
  A->LoadMedia(true);
  EXPECT_EQ(CDDrives().Unlock(ImageLetter(*A)), -1) << "the count is back at 0";
  EXPECT_EQ(CDDrives().Lock('C'), -1);
}

TEST_F(CdReader, PropertiesAreRefusedWhileOpenAndDeviceIdIsNormalised) {
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->ReadTOC());
  R->SetTrack(0);
  R->Open();
  const std::string Refused = LoadPackString(60);
  EXPECT_THROW(R->SetDeviceID(-2), EMMCDDAError);
  EXPECT_THROW(R->SetCopyMode(TMMCDCopyMode::cmSync), EMMCDDAError);
  EXPECT_THROW(R->SetIgnoreSpeed(true), EMMCDDAError);
  EXPECT_THROW(R->SetRange(0x200, 0x100), EMMCDDAError);
  EXPECT_THROW(R->SetSpeed(706), EMMCDDAError);
  try {
    R->SetDeviceID(-2);
  } catch (const EMMCDDAError& E) {
    EXPECT_EQ(E.what(), Refused);
  }
  R->Close();
  // Once closed, -5 reads back as -2, and that device has no name, letter or tracks; the TOC read
  // before is not kept.
  R->SetDeviceID(-5);
  EXPECT_EQ(R->GetDeviceID(), -2);
  EXPECT_EQ(R->GetDeviceName(), LoadPackString(61));
  EXPECT_EQ(R->GetDriveLetter(), LoadPackString(61));
  EXPECT_EQ(R->TrackCount(), 0);
}

// The reader's own record and nullptr pass. A separate record with the same 16-bit, two-channel,
// 44100 Hz values is refused, so acceptance does not rest on the contents.
TEST_F(CdReader, OnlyItsOwnFormatRecordIsAccepted) {
  ReaderPtr R = MakeReader();
  EXPECT_NO_THROW(R->SetWaveFormat(R->GetWaveFormat()));
  EXPECT_NO_THROW(R->SetWaveFormat(nullptr));
  WAVEFORMATEX Copy{};
  MakePcmFormat(Copy, 16, 2, 44100);
  try {
    R->SetWaveFormat(&Copy);
    ADD_FAILURE() << "an equal copy was accepted";
  } catch (const EMMCDDAError& E) {
    EXPECT_STREQ(E.what(), "It's not allowed to change the WaveFormat");
  }
}

// MSF packs minutes in the low byte, seconds in the middle and frames in the high byte. So
// 0x4A3B02 is 2 min, 59 s, 74 frames: 9000 + 4425 + 74 = 13499. Frames count from 00:00:00.
TEST_F(CdReader, CdTimeConversions) {
  EXPECT_EQ(MsfToFrames(0x000200), 150);
  EXPECT_EQ(MsfToFrames(0x4A3B02), 2 * 4500 + 59 * 75 + 74);
  EXPECT_EQ(FramesToMsf(750), 0x000A00u);
  EXPECT_EQ(FramesToMsf(4500 * 3 + 76), 0x010103u);
  // A frame is 1000 / 75 = 13.33 ms, rounded to the nearest: one frame gives 13, and two (26.67)
  // give 27.
  EXPECT_EQ(MsfToMilliseconds(0x010000), 13);
  EXPECT_EQ(MsfToMilliseconds(0x020000), 27);
  EXPECT_EQ(MillisecondsToMsf(1000), 0x000100u);
  EXPECT_EQ(MillisecondsToMsf(60), 0x040000u) << "4.5 frames round to even";
  EXPECT_EQ(MillisecondsToMsf(61000), 0x000101u);
  EXPECT_EQ(CDDeviceTypeName(TCDDeviceType::dtAUTO), "AutoDetect");
  EXPECT_EQ(CDDeviceTypeName(TCDDeviceType::dtYAMAHA), "YAMAHA");
}

TEST_F(CdReader, TableOfContentsAndCdTextComeFromTheDisc) {
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->DeviceReady());
  ASSERT_TRUE(R->ReadTOC());
  CDDA_TOC_ENTRY E{};
  ASSERT_TRUE(R->Tracks().GetTrack(1, E));
  // TOC starts are absolute: the image frame plus 150, as MSF. The unary plus compares a copy of
  // the field.
  EXPECT_EQ(+E.Start, FramesToMsf(Image.Starts[1] + 150));
  EXPECT_EQ(+E.PreEmphasis, 1);
  EXPECT_FALSE(R->Tracks().GetTrack(4, E));
  ASSERT_TRUE(R->ReadCDText());
  ASSERT_EQ(R->CDText().Count(), 1);
  EXPECT_STREQ(R->CDText().Block(0)->Records[2].Fields[CDDA_CDTEXT_TITLE], "Odd Lengths");
}

TEST_F(CdReader, RipperDriveOperations) {
  ReaderPtr R = MakeReader();
  ASSERT_TRUE(R->ReadTOC());
  R->OpenDevice();
  EXPECT_EQ(R->GetDeviceStatus(), 1);
  EXPECT_EQ(R->GetCurrentTrack(), 1) << "nothing plays";
  EXPECT_EQ(R->GetPosition(), 0u);
  EXPECT_TRUE(R->ISRCSupported());
  // Only track index 2 has an ISRC. Index 0, the data track (3) and an index past the last (5)
  // give an empty string.
  EXPECT_EQ(R->ReadISRC(0), "");
  EXPECT_EQ(R->ReadISRC(2), "USABC0000002");
  EXPECT_EQ(R->ReadISRC(3), "");
  EXPECT_EQ(R->ReadISRC(5), "");
  // Audio starts 00:02:00, 00:04:01, 00:07:03 summed with minutes and frames swapped.
  EXPECT_EQ(R->GetDiscID(), (2 * 256) + (4 * 256 + 1) + (7 * 256 + 3));
  // Plays one second from track index 2; the reader numbers the playing track from 1, hence 3.
  R->PlayAudio(FramesToMsf(Image.Starts[2] + 150), 0x000100);
  EXPECT_EQ(R->GetDeviceStatus(), 2);
  EXPECT_EQ(R->GetCurrentTrack(), 3);
  R->StopAudio();
  // Reading, then closing, leaves the control session open again.
  R->SetTrack(0);
  R->Open();
  R->Close();
  EXPECT_EQ(R->GetDeviceStatus(), 1);
  R->CloseDevice();

  // The speed list puts Default first, then each speed as a label and a value; with IgnoreSpeed
  // set, only Default remains.
  R->DetectSpeeds();
  ASSERT_GE(R->Speeds().Count(), 3);
  EXPECT_EQ(R->Speeds().Strings(0), "Default");
  EXPECT_EQ(R->Speeds().Strings(1), " 1.00 X");
  EXPECT_EQ(R->Speeds().Objects(1), 176);
  EXPECT_EQ(R->Speeds().Strings(2), " 2.00 X");
  EXPECT_EQ(R->Speeds().Objects(2), 353);
  R->SetIgnoreSpeed(true);
  R->DetectSpeeds();
  EXPECT_EQ(R->Speeds().Count(), 1);
}

}  // namespace
