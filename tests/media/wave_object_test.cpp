/*
 * Checks TMMWave against small WAV files written into a temporary directory. The shared file is a
 * 1000-sample, 16-bit mono ramp in which each sample equals its index, so each expected read can
 * be written as index ranges. Most cases set a cut list, name the file, open it and then drain
 * ReadData in chunks. Together they pin down several behaviours: which samples a cut list skips,
 * how positions count along what is played, how the time format sets units, what holds before any
 * file is loaded, when a file is loaded again, how changes on disk are refused, and that a created
 * file keeps what was written.
 */
#include "media/wave_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/mm_errors.h"
#include "media/custom_file.h"
#include "support/file_changes.h"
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
    // ReadData returns the byte count it delivered, and -1 once nothing is left, so any value of
    // zero or below ends the loop.
    const std::int64_t N = Wave.ReadData(Buffer.data(), Chunk);
    if (N <= 0) break;
    // Only the first N bytes are kept, because the last read before the end can fill less than the
    // buffer.
    All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
  }
  return wavefixture::AsSamples16(All);
}

// Half-open range: Range(0, 3) is {0, 1, 2}, which against the ramp is exactly the samples at
// those indices.
std::vector<std::int16_t> Range(int From, int To) {
  std::vector<std::int16_t> V;
  for (int I = From; I < To; ++I) V.push_back(static_cast<std::int16_t>(I));
  return V;
}

std::vector<std::int16_t> Join(std::vector<std::int16_t> A, const std::vector<std::int16_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// Start and Length count samples: the expectations below treat Cut(100, 50) as removing samples
// 100 through 149.
TMMCutRegion Cut(std::int64_t Start, std::int64_t Length) {
  TMMCutRegion R;
  R.Start = Start;
  R.Length = Length;
  return R;
}

class WaveObject : public ::testing::Test {
 protected:
  testsupport::TempDir Dir;
  // Dir is declared before Ramp, so the directory exists when this member initializer asks it for
  // a path.
  std::string Ramp = Dir.File("ramp.wav");
  void SetUp() override { wavefixture::WriteWav(Ramp, riffbytes::Pcm(16, 1, 8000), wavefixture::RampMono16(1000)); }
};

TEST_F(WaveObject, ReadsTheRegionsTheCutListLeavesInOrder) {
  struct Case {
    const char* Name;
    std::vector<TMMCutRegion> Cuts;
    std::vector<std::int16_t> Expected;
  };
  // In "two cuts", Cut(500, 490) removes samples 500 through 989, which leaves only 990 to 999
  // after the second gap.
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
    // After all regions are read, a further read reports -1 rather than 0, even with a null
    // buffer.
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
  // Positions count along the play list, not the file. With 50 samples cut at 100, position 100 is
  // file sample 150 and position 949 is file sample 999, the last one played.
  for (const Case C : {Case{0, 0}, Case{99, 99}, Case{100, 150}, Case{101, 151}, Case{949, 999}}) {
    Wave.SetPosition(C.Position);
    std::int16_t S = -1;
    ASSERT_EQ(Wave.ReadData(&S, 2), 2) << C.Position;
    EXPECT_EQ(S, C.FirstSample) << C.Position;
    // A 2-byte read is one 16-bit mono sample, so the position moves on by exactly one.
    EXPECT_EQ(Wave.GetPosition(), C.Position + 1);
  }
  // Beyond the end lands on the end: nothing is left to read.
  Wave.SetPosition(5000);
  // The play list holds 1000 - 50 = 950 samples, so 5000 is held to 950.
  EXPECT_EQ(Wave.GetPosition(), 950);
  EXPECT_EQ(Wave.ReadData(nullptr, 2), -1);
}

TEST_F(WaveObject, TimeFormatDecidesTheUnitOfSizesAndPositions) {
  const std::string Ten = Dir.File("ten.wav");
  // 441000 frames of 16-bit stereo, at 4 bytes each, make ten seconds at 44100 Hz.
  wavefixture::WriteWav(Ten, riffbytes::Pcm(16, 2, 44100), Bytes(441000 * 4, 0));
  TMMWave Wave;
  Wave.SetFileName(Ten);
  struct Case {
    TMMTimeFormats Format;
    std::int64_t DataSize;
    std::int64_t Position;  // after SetPosition(441) in the same unit
    std::int64_t Samples;
  };
  // In samples, 441 stays 441. In milliseconds, 441 ms is 441 * 44.1 = 19448.1, which becomes
  // 19448 samples and reads back as 441. In bytes, 441 is not a whole 4-byte frame, so it drops to
  // 110 frames and reads back as 440.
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
  // With no file loaded, the rate reads 11025, the format "Unknown", and position, read and write
  // all report -1.
  EXPECT_EQ(Wave.GetSampleRate(), 11025);
  EXPECT_EQ(Wave.GetFormatString(), "Unknown");
  EXPECT_EQ(Wave.GetPosition(), -1);
  EXPECT_EQ(Wave.ReadData(nullptr, 4), -1);
  EXPECT_EQ(Wave.WriteData("abcd", 4), -1);
  Wave.SetIOBufferSize(1000);
  // A request for 1000 bytes reads back as 8192.
  EXPECT_EQ(Wave.GetIOBufferSize(), 8192);
  const std::string Quad = Dir.File("quad.wav");
  wavefixture::WriteWav(Quad, riffbytes::Pcm(16, 4, 8000), Bytes(80, 0));
  Wave.SetFileName(Quad);
  // Four channels are reported as mMultiChannel once the file is named.
  EXPECT_EQ(Wave.GetMode(), TMMMode::mMultiChannel);
  EXPECT_EQ(Wave.GetFormatString(), "PCM");
}

TEST_F(WaveObject, LoadingRules) {
  TMMWave Wave;
  int Changes = 0;
  // OnChange fires once per load, so Changes counts how often the file was read.
  Wave.OnChange = [&](TObject*) { ++Changes; };
  Wave.SetFileName(Ramp);
  EXPECT_EQ(Changes, 1);
  Wave.SetFileName(Ramp);
  EXPECT_EQ(Changes, 1) << "the same unchanged file is not read again";
  // The rewrite changes the data to 1500 samples, so naming the file again loads it.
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
    // The message names the file without its directory.
    EXPECT_STREQ(E.what(), "junk.wav: Invalid wave file...");
  }
  try {
    Wave.SetFileName(Dir.File("missing.wav"));
    FAIL();
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "missing.wav: Error reading wave file.");
  }
  // Neither failed load replaced the stereo file that was loaded before them.
  EXPECT_EQ(Wave.GetDataSamples(), 750) << "a failed load keeps the file loaded before";

  // A sink names a file that does not exist yet.
  Wave.SetFileMustExist(false);
  Wave.SetFileName(Dir.File("new.wav"));
  EXPECT_EQ(Wave.GetFileName(), Dir.File("new.wav"));
  // A name taken without the file existing leaves no format loaded.
  EXPECT_EQ(Wave.GetWaveFormat(), nullptr);
}

// A file cut short while it is read changed under the reader: the read that finds it raises
// the change, naming the file, and so does every read after it, while the positions are
// still taken; nothing past what the file held at its load is made up.
TEST_F(WaveObject, AFileCutWhileItIsReadRaisesTheChangeAtEveryReadAfter) {
  const std::string Eight = Dir.File("eight.wav");
  // 8-bit mono with 100000 data bytes, so one byte is one sample.
  wavefixture::WriteWav(Eight, riffbytes::Pcm(8, 1, 8000), Bytes(100000, 200));
  TMMWave Wave;
  Wave.SetIOBufferSize(8192);
  Wave.SetFileName(Eight);
  Wave.OpenFile();
  Bytes Buffer(4096, 7);
  // The first read happens before the cut and returns its full 4096 bytes.
  EXPECT_EQ(Wave.ReadData(Buffer.data(), 4096), 4096);
  // The file is cut short while it is open: 44 header bytes and 20000 samples stay.
  std::filesystem::resize_file(Eight, 20044);
  // Two reads in a row both throw, so the change is raised again rather than only once.
  for (int Reads = 0; Reads < 2; ++Reads) {
    try {
      Wave.ReadData(Buffer.data(), 4096);
      ADD_FAILURE() << "read on in the layout of the file before";
    } catch (const EMMFileChanged& E) {
      EXPECT_STREQ("eight.wav: changed while it was read.", E.what());
    }
  }
  // Seeking still works after the change has been raised.
  EXPECT_NO_THROW(Wave.SetPosition(0));
}

// A file changed on the disk after its load is never read in the layout read before: its
// opening refuses it by name and opens nothing; named again, the wave holds the file as it
// is now.
TEST_F(WaveObject, AFileChangedAfterItsLoadIsRefusedAtItsOpeningAndReadAfreshWhenNamedAgain) {
  const std::string Song = Dir.File("song.wav");
  const std::string Beside = Dir.File("beside.wav");
  // 1200 samples of 16-bit mono: 2400 bytes of data, as many as 800 samples of 24 bits.
  Bytes Deep(2400);
  // Multiplying by 13 makes neighbouring bytes differ, so a read at a wrong offset would not
  // match.
  for (std::size_t I = 0; I < Deep.size(); ++I) Deep[I] = static_cast<std::uint8_t>(I * 13);
  const auto WriteDeep = [&](const std::string& Name) { wavefixture::WriteWav(Name, riffbytes::Pcm(24, 1, 8000), Deep); };
  const std::string Changed = "song.wav: was changed after it was loaded.";
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    std::string Refusal;
    // The file as it is now: its depth, rate and samples; Gone: there is none.
    WORD Bits;
    std::int32_t Rate;
    std::int64_t Samples;
    bool Gone;
  };
  // Every case except deletion expects the same refusal. The fields after it give the file as it
  // is on disk after the change; cutting to the header keeps the old 16-bit, 8000 Hz header but
  // leaves 0 samples.
  const TCase Cases[] = {
      {"rewritten in place as 24-bit at its length, its times kept",
       [&] { testsupport::ChangeKeepingTimes(Song, [&] { WriteDeep(Song); }); }, Changed, 24, 8000, 800, false},
      {"renamed over by a 24-bit file",
       [&] {
         WriteDeep(Beside);
         std::filesystem::rename(Beside, Song);
       },
       Changed, 24, 8000, 800, false},
      {"rewritten as 16-bit stereo of another rate and length",
       [&] { wavefixture::WriteWav(Song, riffbytes::Pcm(16, 2, 22050), wavefixture::ConstantStereo16(3000, 1234)); },
       Changed, 16, 22050, 3000, false},
      {"cut to its header", [&] { std::filesystem::resize_file(Song, 44); }, Changed, 16, 8000, 0, false},
      {"its data moved further in by a chunk before it, its times kept",
       [&] {
         testsupport::ChangeKeepingTimes(
             Song, [&] { riffbytes::WriteFile(Song, testsupport::WavWithChunkBeforeAudio(riffbytes::ReadFile(Song))); });
       },
       Changed, 16, 8000, 1200, false},
      {"deleted", [&] { std::filesystem::remove(Song); }, "song.wav: is no longer there.", 0, 0, 0, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case starts from a fresh 1200-sample ramp, loaded before the change is made.
    wavefixture::WriteWav(Song, riffbytes::Pcm(16, 1, 8000), wavefixture::RampMono16(1200));
    TMMWave Wave;
    Wave.SetFileName(Song);
    C.Change();
    try {
      Wave.OpenFile();
      ADD_FAILURE() << "opened in the layout read before";
    } catch (const EMMWaveError& E) {
      EXPECT_EQ(C.Refusal, E.what());
    }
    // A refused open leaves nothing open.
    EXPECT_FALSE(Wave.IsOpen());
    if (C.Gone) {
      // A deleted file cannot be named again, so that case ends here.
      EXPECT_THROW(Wave.SetFileName(Song), EMMWaveError);
      continue;
    }
    Wave.SetFileName(Song);
    EXPECT_EQ(C.Bits, Wave.GetBitLength());
    EXPECT_EQ(C.Rate, Wave.GetSampleRate());
    EXPECT_EQ(C.Samples, Wave.GetDataSamples());
    Wave.OpenFile();
    Bytes All;
    Bytes Buffer(1000);
    // The read is skipped when the file now holds no samples, leaving All empty to match its empty
    // data.
    for (std::int64_t N; C.Samples > 0 && (N = Wave.ReadData(Buffer.data(), 1000)) > 0;)
      All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
    // The bytes read must equal the data chunk on disk now, not the layout read at the first load.
    EXPECT_EQ(wavefixture::DataOf(Song), All) << "its bytes as they are now";
  }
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
  // Attached observers are told of the created file with the wave as the sender, once per
  // creation.
  Wave.Observers().Attach(&Observer);
  Wave.CreateWaveFile(Out, &F);
  EXPECT_EQ(Notified, 1);
  const Bytes Data = wavefixture::RampMono16(300);
  // 600 bytes are the 300 16-bit mono samples of the ramp.
  EXPECT_EQ(Wave.WriteData(Data.data(), 600), 600);
  EXPECT_EQ(Wave.GetDataSamples(), 300);
  // CloseFile returns 0 when it succeeds, after which the file holds exactly the written data.
  EXPECT_EQ(Wave.CloseFile(), 0);
  EXPECT_EQ(wavefixture::DataOf(Out), Data);
}

}  // namespace
