#include "media/wave_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/mm_errors.h"
#include "support/kept_times.h"
#include "support/temp_dir.h"
#include "media/wave_fixture.h"

namespace {

using wavefixture::Bytes;

// Reads along the play list until the data is over; the samples in order.
std::vector<std::int16_t> ReadAll(TMMWave& Wave, std::int64_t Chunk) {
  Bytes All;
  Bytes Buffer(static_cast<std::size_t>(Chunk));
  for (;;) {
    const std::int64_t N = Wave.ReadData(Buffer.data(), Chunk);
    if (N <= 0) break;
    All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
  }
  return wavefixture::AsSamples16(All);
}

std::vector<std::int16_t> Range(int From, int To) {
  std::vector<std::int16_t> V;
  for (int I = From; I < To; ++I) V.push_back(static_cast<std::int16_t>(I));
  return V;
}

std::vector<std::int16_t> Join(std::vector<std::int16_t> A, const std::vector<std::int16_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TMMCutRegion Cut(std::int64_t Start, std::int64_t Length) {
  TMMCutRegion R;
  R.Start = Start;
  R.Length = Length;
  return R;
}

class WaveObject : public ::testing::Test {
 protected:
  testsupport::TempDir Dir;
  std::string Ramp = Dir.File("ramp.wav");
  void SetUp() override { wavefixture::WriteWav(Ramp, riffbytes::Pcm(16, 1, 8000), wavefixture::RampMono16(1000)); }
};

TEST_F(WaveObject, ReadsTheRegionsTheCutListLeavesInOrder) {
  struct Case {
    const char* Name;
    std::vector<TMMCutRegion> Cuts;
    std::vector<std::int16_t> Expected;
  };
  const Case Cases[] = {
      {"no cuts", {}, Range(0, 1000)},
      {"one cut in the middle", {Cut(100, 50)}, Join(Range(0, 100), Range(150, 1000))},
      {"cut at the start", {Cut(0, 10)}, Range(10, 1000)},
      {"cut to the end", {Cut(900, 100)}, Range(0, 900)},
      {"two cuts", {Cut(10, 10), Cut(500, 490)}, Join(Join(Range(0, 10), Range(20, 500)), Range(990, 1000))},
  };
  for (const Case& C : Cases) {
    TMMCutList Cuts;
    for (const TMMCutRegion& R : C.Cuts) Cuts.Add(R);
    TMMWave Wave;
    Wave.SetCutList(&Cuts);
    Wave.SetFileName(Ramp);
    Wave.OpenFile();
    // An odd chunk size makes reads straddle region ends.
    EXPECT_EQ(ReadAll(Wave, 94), C.Expected) << C.Name;
    EXPECT_EQ(Wave.ReadData(nullptr, 16), -1) << C.Name;
  }
}

TEST_F(WaveObject, PositionsCountAlongThePlayList) {
  TMMCutList Cuts;
  Cuts.Add(Cut(100, 50));
  TMMWave Wave;
  Wave.SetCutList(&Cuts);
  Wave.SetFileName(Ramp);
  Wave.OpenFile();
  struct Case {
    std::int64_t Position;
    std::int16_t FirstSample;
  };
  for (const Case C : {Case{0, 0}, Case{99, 99}, Case{100, 150}, Case{101, 151}, Case{949, 999}}) {
    Wave.SetPosition(C.Position);
    std::int16_t S = -1;
    ASSERT_EQ(Wave.ReadData(&S, 2), 2) << C.Position;
    EXPECT_EQ(S, C.FirstSample) << C.Position;
    EXPECT_EQ(Wave.GetPosition(), C.Position + 1);
  }
  // Beyond the end lands on the end: nothing is left to read.
  Wave.SetPosition(5000);
  EXPECT_EQ(Wave.GetPosition(), 950);
  EXPECT_EQ(Wave.ReadData(nullptr, 2), -1);
}

TEST_F(WaveObject, TimeFormatDecidesTheUnitOfSizesAndPositions) {
  const std::string Ten = Dir.File("ten.wav");
  wavefixture::WriteWav(Ten, riffbytes::Pcm(16, 2, 44100), Bytes(441000 * 4, 0));
  TMMWave Wave;
  Wave.SetFileName(Ten);
  struct Case {
    TMMTimeFormats Format;
    std::int64_t DataSize;
    std::int64_t Position;  // after SetPosition(441) in the same unit
    std::int64_t Samples;
  };
  for (const Case C : {Case{TMMTimeFormats::tfSample, 441000, 441, 441},
                       Case{TMMTimeFormats::tfMillisecond, 10000, 441, 19448},
                       Case{TMMTimeFormats::tfByte, 1764000, 440, 110}}) {
    Wave.SetTimeFormat(C.Format);
    EXPECT_EQ(Wave.GetDataSize(), C.DataSize);
    Wave.SetPosition(441);
    EXPECT_EQ(Wave.GetPositionSamples(), C.Samples);
    EXPECT_EQ(Wave.GetPosition(), C.Position);
  }
}

TEST_F(WaveObject, PropertiesWithoutAFile) {
  TMMWave Wave;
  EXPECT_EQ(Wave.GetSampleRate(), 11025);
  EXPECT_EQ(Wave.GetFormatString(), "Unknown");
  EXPECT_EQ(Wave.GetPosition(), -1);
  EXPECT_EQ(Wave.ReadData(nullptr, 4), -1);
  EXPECT_EQ(Wave.WriteData("abcd", 4), -1);
  Wave.SetIOBufferSize(1000);
  EXPECT_EQ(Wave.GetIOBufferSize(), 8192);
  const std::string Quad = Dir.File("quad.wav");
  wavefixture::WriteWav(Quad, riffbytes::Pcm(16, 4, 8000), Bytes(80, 0));
  Wave.SetFileName(Quad);
  EXPECT_EQ(Wave.GetMode(), TMMMode::mMultiChannel);
  EXPECT_EQ(Wave.GetFormatString(), "PCM");
}

TEST_F(WaveObject, LoadingRules) {
  TMMWave Wave;
  int Changes = 0;
  Wave.OnChange = [&](TObject*) { ++Changes; };
  Wave.SetFileName(Ramp);
  EXPECT_EQ(Changes, 1);
  Wave.SetFileName(Ramp);
  EXPECT_EQ(Changes, 1) << "the same unchanged file is not read again";
  wavefixture::WriteWav(Ramp, riffbytes::Pcm(16, 1, 8000), wavefixture::RampMono16(1500));
  Wave.SetFileName(Ramp);
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Wave.GetDataSamples(), 1500);
  // Stereo at the same length, with its times put back.
  testsupport::ChangeKeepingTimes(
      Ramp, [&] { wavefixture::WriteWav(Ramp, riffbytes::Pcm(16, 2, 8000), wavefixture::RampMono16(1500)); });
  Wave.SetFileName(Ramp);
  EXPECT_EQ(Changes, 3);
  EXPECT_EQ(Wave.GetDataSamples(), 750) << "the file as it is now";

  const std::string Junk = Dir.File("junk.wav");
  riffbytes::WriteFile(Junk, Bytes(100, 'x'));
  try {
    Wave.SetFileName(Junk);
    FAIL();
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "junk.wav: Invalid wave file...");
  }
  try {
    Wave.SetFileName(Dir.File("missing.wav"));
    FAIL();
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "missing.wav: Error reading wave file.");
  }
  EXPECT_EQ(Wave.GetDataSamples(), 750) << "a failed load keeps the file loaded before";

  // A sink names a file that does not exist yet.
  Wave.SetFileMustExist(false);
  Wave.SetFileName(Dir.File("new.wav"));
  EXPECT_EQ(Wave.GetFileName(), Dir.File("new.wav"));
  EXPECT_EQ(Wave.GetWaveFormat(), nullptr);
}

TEST_F(WaveObject, AFileThatGivesOutEndsWithOneShortSilentBuffer) {
  const std::string Eight = Dir.File("eight.wav");
  wavefixture::WriteWav(Eight, riffbytes::Pcm(8, 1, 8000), Bytes(1000, 200));
  TMMWave Wave;
  Wave.SetFileName(Eight);
  // The file is cut short after it was loaded: 44 header bytes and 100 samples stay.
  std::filesystem::resize_file(Eight, 144);
  Wave.OpenFile();
  Bytes Buffer(4096, 7);
  EXPECT_EQ(Wave.ReadData(Buffer.data(), 4096), 100);
  EXPECT_EQ(Wave.ReadData(Buffer.data(), 4096), 4);
  EXPECT_EQ(Bytes(Buffer.begin(), Buffer.begin() + 4), Bytes(4, 128));
  EXPECT_EQ(Wave.ReadData(Buffer.data(), 4096), -1);
}

TEST_F(WaveObject, CreatedFileHoldsWhatWasWrittenAndObserversHearOfIt) {
  const std::string Out = Dir.File("out.wav");
  const WAVEFORMATEX F = chaintest::PcmFormatOf(16, 1, 8000);
  TMMWave Wave;
  TMMObserver Observer;
  int Notified = 0;
  Observer.OnNotify = [&](TMMObserver*, TObject* Sender) {
    EXPECT_EQ(Sender, &Wave);
    ++Notified;
  };
  Wave.Observers().Attach(&Observer);
  Wave.CreateWaveFile(Out, &F);
  EXPECT_EQ(Notified, 1);
  const Bytes Data = wavefixture::RampMono16(300);
  EXPECT_EQ(Wave.WriteData(Data.data(), 600), 600);
  EXPECT_EQ(Wave.GetDataSamples(), 300);
  EXPECT_EQ(Wave.CloseFile(), 0);
  EXPECT_EQ(wavefixture::DataOf(Out), Data);
}

}  // namespace
