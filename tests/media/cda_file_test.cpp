// CD track files over a disc image: a ".cda" name selects drive and track, plays the track
// byte for byte into a wave file through the trigger, positions in ms, the tag from CD-Text,
// and the names that are refused.

#include "media/cda_file.h"

#include <gtest/gtest.h>


#include "engine/chain_fixtures.h"
#include "engine/registry_values.h"
#include "media/audio_file.h"
#include "media/cd_test_drive.h"
#include "media/file_render_chain.h"
#include "media/wave_file.h"
#include "media/wave_fixture.h"

using namespace cdtest;

namespace {

// The drive letter comes from a reader freed in the constructor, so it holds no lock. TrackName
// puts that letter before a track name, as in "X:\Track02.cda".
class CdaFile : public CdDiscTest {
 protected:
  CdaFile() {
    TMMCDReader* Probe = new TMMCDReader(nullptr);
    Letter = Probe->Devices()[Probe->Devices().Count() - 1].DriveLetter;
    Probe->Free();
  }
  std::string TrackName(const char* Track) const { return std::string(1, Letter) + ":\\" + Track; }
  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();
  char Letter = 0;
};

TEST_F(CdaFile, TrackPlaysIntoAWaveFileByteForByte) {
  const std::string Target = Folder.File("track02.wav");
  // The CDA file feeds a wave file through the render chain in 35280-byte buffers, and the wave's
  // data must be exactly the track's image frames.
  mediatest::TFileRenderChain<TMMCDAFile, TMMWaveFile> C(TrackName("Track02.cda"), Target, 35280);
  C.Run(20000);
  EXPECT_TRUE(wavefixture::DataOf(Target) == Image.Slice(Image.Starts[1], Spec.Tracks[1].Frames));
}

TEST_F(CdaFile, TrackNamePlaysThroughTheAudioFileFrameworkByteForByte) {
  // Registered so the audio file framework can offer the name to this class.
  RegisterCDAFileClass();
  const std::string Target = Folder.File("framework02.wav");
  // The name has no file behind it; the framework asks the file classes whether it exists.
  mediatest::TFileRenderChain<TMMAudioFile, TMMWaveFile> C(TrackName("Track02.cda"), Target, 35280);
  C.Run(20000);
  const auto Expected = Image.Slice(Image.Starts[1], Spec.Tracks[1].Frames);
  const auto Written = wavefixture::DataOf(Target);
  // The audio file ramps up over its first millisecond and down over its last; between the
  // two, every byte is the track's.
  ASSERT_EQ(Expected.size(), Written.size());
  // 44 frames of 4 bytes (16-bit stereo) make 176 bytes, the whole samples in 1 ms at 44100 Hz.
  const std::size_t Ramp = 44 * 4;
  EXPECT_TRUE(std::equal(Written.begin() + Ramp, Written.end() - Ramp, Expected.begin() + Ramp));
}

TEST_F(CdaFile, NameSelectsTheTrackAndLocksTheDriveUntilCleared) {
  TMMCDAFile* File = new TMMCDAFile(Owner.get());
  File->SetFileName(TrackName("Track03.cda"));
  // Track03 gives index 2. The range covers that track's frames, the drive is locked, and the time
  // is the track's length converted through MSF.
  EXPECT_EQ(File->GetTrackIndex(), 2);
  EXPECT_EQ(File->Reader().GetStartFrame(), Image.Starts[2]);
  EXPECT_EQ(File->Reader().GetEndFrame(), Image.Starts[2] + Spec.Tracks[2].Frames);
  EXPECT_TRUE(File->Reader().GetMediaLocked());
  EXPECT_EQ(File->GetTime(), MsfToMilliseconds(FramesToMsf(Spec.Tracks[2].Frames)));
  // Lock returns 2, so the file held one count; Unlock brings it back to 1, and clearing the name
  // must release the file's count too.
  EXPECT_EQ(CDDrives().Lock(Letter), 2);
  EXPECT_EQ(CDDrives().Unlock(Letter), 1);
  File->SetFileName("");
  EXPECT_TRUE(File->IsEmpty());
  EXPECT_EQ(CDDrives().Unlock(Letter), -1) << "the file's lock is gone";
}

TEST_F(CdaFile, RefusedNamesLeaveTheFileEmpty) {
  struct Case {
    std::string Name;
    const char* Error;
  };
  // The arithmetic turns an uppercase letter into its lowercase form, and the lowercase name is
  // refused.
  const std::string Lower(1, static_cast<char>(Letter - 'A' + 'a'));
  const Case Cases[] = {
      {TrackName("Track02.wav"), "This is not a valid CDA file"},
      {Lower + ":\\track02.cda", "Unable to load CDA file"},
      {TrackName("Track05.cda"), "Unable to load CDA file"},
      {TrackName("Track04.cda"), "Unable to load CDA file"},  // the data track
      {TrackName("Tracks.cda"), "Unable to load CDA file"},
      {"C:\\Track01.cda", "Unable to load CDA file"},
  };
  // One file goes through every case, so each refusal must also leave nothing from the earlier
  // ones: the file is empty, the index is -1 and there is no lock.
  TMMCDAFile* File = new TMMCDAFile(Owner.get());
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    try {
      File->SetFileName(C.Name);
      ADD_FAILURE() << "accepted";
    } catch (const EMMAudioError& E) {
      EXPECT_STREQ(E.what(), C.Error);
    }
    EXPECT_TRUE(File->IsEmpty());
    EXPECT_EQ(File->GetTrackIndex(), -1);
    EXPECT_FALSE(File->Reader().GetMediaLocked());
  }
}

TEST_F(CdaFile, TrackIndexFromName) {
  // Digits after "Track" count from 1 and may have leading zeros. "Track0" gives 0, as "Track1"
  // does, and no digits give -1. The path before the name is ignored with either slash style.
  const std::pair<const char*, int> Cases[] = {{"D:\\Track01.cda", 0}, {"Track1.cda", 0},  {"E:\\Track12.cda", 11},
                                               {"Track0.cda", 0},      {"Track.cda", -1},  {"TrackXY.cda", -1},
                                               {"/mnt/Track07.cda", 6}, {"Track003.cda", 2}};
  for (const auto& [Name, Index] : Cases) EXPECT_EQ(TMMCDAFile::TrackIndexFromName(Name), Index) << Name;
  // CanLoad is asked by name alone, with the other arguments null or zero; ".cdax" is expected to
  // pass and ".wav" not.
  EXPECT_TRUE(TMMCDAFile::CanLoad("x.cdax", nullptr, nullptr, 0));
  EXPECT_FALSE(TMMCDAFile::CanLoad("x.wav", nullptr, nullptr, 0));
}

TEST_F(CdaFile, PositionsAreMillisecondsWithinTheTrack) {
  TMMCDAFile* File = new TMMCDAFile(Owner.get());
  File->SetFileName(TrackName("Track02.cda"));
  // 1000 ms is 75 frames into the track; a position past the end stops at the track's end frame.
  File->SetFilePosition(1000);
  EXPECT_EQ(File->Reader().GetCurrentFrame(), Image.Starts[1] + 75);
  EXPECT_EQ(File->GetFilePosition(), 1000);
  File->SetFilePosition(10'000'000);
  EXPECT_EQ(File->Reader().GetCurrentFrame(), Image.Starts[1] + Spec.Tracks[1].Frames) << "at the end";
}

TEST_F(CdaFile, TagComesFromCdTextOrNamesTheTrack) {
  TMMCDAFile* File = new TMMCDAFile(Owner.get());
  TMMAudioFileInfo Tag;
  File->SetFileName(TrackName("Track02.cda"));
  // Track02 has CD-Text, so its tag is filled from there; Track03's tag instead names the track by
  // its two-digit number.
  ASSERT_TRUE(File->ReadTag(Tag));
  EXPECT_EQ(Tag.Title, "Odd Lengths");
  EXPECT_EQ(Tag.Artist, "Guest Singer");
  EXPECT_EQ(Tag.Album, "Songs of Testing");
  EXPECT_EQ(Tag.GenreIndex, 12);
  File->SetFileName(TrackName("Track03.cda"));
  ASSERT_TRUE(File->ReadTag(Tag));
  EXPECT_EQ(Tag.Title, "Track 03");
}

TEST_F(CdaFile, InfoAndExistenceOfTrackNames) {
  TMMAudioFileInfo Info;
  // Info comes from the TOC and CD-Text without any file. Track09 is past the last track and
  // Track04 is the data track, so both are refused, and a Z: name finds no track.
  ASSERT_TRUE(TMMCDAFile::GetFileInfo(TrackName("Track01.cda"), Info, false, nullptr, nullptr, 0));
  EXPECT_EQ(Info.FileType, TMMAudioFileType::ftCDA);
  EXPECT_EQ(Info.Length, MsfToMilliseconds(FramesToMsf(Spec.Tracks[0].Frames)));
  EXPECT_EQ(Info.Title, "Opening Frame");
  EXPECT_FALSE(TMMCDAFile::GetFileInfo(TrackName("Track09.cda"), Info, false, nullptr, nullptr, 0));
  EXPECT_TRUE(TMMCDAFile::TrackFileExists(TrackName("Track03.cda")));
  EXPECT_FALSE(TMMCDAFile::TrackFileExists(TrackName("Track04.cda")));
  EXPECT_FALSE(TMMCDAFile::TrackFileExists("Z:\\Track01.cda"));
}

TEST_F(CdaFile, DriveSpeedAndTypeComeFromTheSettings) {
  TMMCDAFile* File = new TMMCDAFile(Owner.get());
  const int Device = File->Reader().IndexOfDrive(Letter);
  // Settings are kept per device under a key named after the device. Speed 706 must reach the
  // drive on Open, and is read back through a separate library session; Type 21 is expected to
  // give dtSONY.
  const std::string Key = "Software\\Vantric\\CDAFile\\Devices\\" + File->Reader().Devices()[Device].Name;
  WriteRegistryValue(HKEY_CURRENT_USER, Key, "Speed", TVariant(std::int32_t{706}));
  WriteRegistryValue(HKEY_CURRENT_USER, Key, "Type", TVariant(std::int32_t{21}));
  File->SetFileName(TrackName("Track01.cda"));
  EXPECT_EQ(File->Reader().GetDeviceType(), TCDDeviceType::dtSONY);
  File->Reader().Open();
  EXPECT_EQ(Hooks.CurrentSpeed(Device), 706);
  File->Reader().Close();
  File->SetFileName("");
  // Without settings the drive runs at its default speed.
  WriteRegistryValue(HKEY_CURRENT_USER, Key, "Speed", TVariant(std::int32_t{-1}));
  File->SetFileName(TrackName("Track01.cda"));
  File->Reader().Open();
  EXPECT_EQ(Hooks.CurrentSpeed(Device), 7056) << "an image drive's fastest speed";
  File->Reader().Close();
}

}  // namespace
