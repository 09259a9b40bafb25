// The wave recorder on the virtual input with a stepped clock: what the device captures
// lands in the WAV file byte for byte, a second take appends, the record-time limit ends a
// take once, and a failed write raises and leaves a complete file marked as failed.
#include "media/wave_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/message_box.h"
#include "media/wave_fixture.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/temp_dir.h"

namespace {

using wavefixture::Bytes;

// Size in bytes of each capture buffer the recorder queues on the input.
constexpr std::int32_t BufferBytes = 8192;

Bytes CounterPattern(std::size_t Count, std::uint8_t Seed) {
  Bytes Data(Count);
  // I * 7 alone would repeat every 256 bytes; the I / 251 term breaks that, so a block that lands
  // at a wrong offset shows as a mismatch.
  for (std::size_t I = 0; I < Count; ++I) Data[I] = static_cast<std::uint8_t>(I * 7 + I / 251 + Seed);
  return Data;
}

// Finds the virtual silent input by its device name, returning -2 if no device matches.
std::int32_t SilentInputNumber() {
  for (std::int32_t I = 0; I < static_cast<std::int32_t>(waveInGetNumDevs()); ++I)
    if (GetWaveInDeviceName(I) == kVirtualSilentInput) return I;
  return -2;
}

class WaveRecorderTest : public ::testing::Test {
 protected:
  // The stepped clock makes the virtual device capture only when the test advances it. Exceptions
  // reaching the application handler are collected in Raised instead of escaping.
  void SetUp() override {
    VirtualWaveResetHooks();
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    SetApplicationExceptionHandler([this](std::exception_ptr E) { Raised.push_back(ExceptionText(E)); });
  }
  void TearDown() override {
    // Resetting Owner first frees the recorders it owns while the handler and hooks are still in
    // place.
    Owner.reset();
    SetApplicationExceptionHandler({});
    VirtualWaveResetHooks();
  }

  // 16-bit stereo at 44.1 kHz from the silent virtual input into Name.
  TMMWaveRecorder* MakeRecorder(const std::string& Name, TMMCBMode Mode = TMMCBMode::cmThread) {
    // Owner owns the recorder, so a test that does not Free it still has it freed in TearDown.
    auto* R = new TMMWaveRecorder(Owner.get());
    R->SetDeviceID(SilentInputNumber());
    R->SetBitLength(TMMBits::b16Bit);
    R->SetMode(TMMMode::mStereo);
    R->SetSampleRate(44100);
    R->SetBufferSize(BufferBytes);
    R->SetNumBuffers(4);
    R->SetCallBackMode(Mode);
    // Byte units let positions be compared directly with byte counts such as Feed.size().
    R->SetTimeFormat(TMMTimeFormats::tfByte);
    R->GetWave()->SetFileName(Name);
    R->OnStart = [this](TObject*) { ++Starts; };
    R->OnStop = [this](TObject*) { ++Stops; };
    R->OnData = [this](TObject*, PWaveHdr H) { DataBytes += H->dwBytesRecorded; };
    return R;
  }

  // Lets the device capture in small steps, with at most two buffers on their way, until
  // Done says so or the input has closed.
  void Record(TMMWaveRecorder* R, const std::function<bool()>& Done) {
    std::int64_t Advanced = 0;
    // The step cap bounds a test that never reaches Done. A null input handle means the take has
    // ended.
    for (int Step = 0; Step < 100000 && !Done() && R->WaveIn().GetHandle() != nullptr; ++Step) {
      VirtualWaveAdvance(220);
      // 220 frames of 16-bit stereo are 220 * 4 = 880 bytes.
      Advanced += 220 * 4;
      // The loop waits until the delivered data is within two buffers of what the clock advanced,
      // so at most two buffers are in flight.
      PumpMainLoop(10000, [&] { return Done() || DataBytes + 2 * BufferBytes >= Advanced; });
    }
  }

  testsupport::TempDir Dir;
  TComponentPtr<TComponent> Owner = chaintest::MakeOwner();
  // These are atomic because recorder callbacks may run off the test thread.
  std::atomic<int> Starts{0};
  std::atomic<int> Stops{0};
  std::atomic<std::int64_t> DataBytes{0};
  std::vector<std::string> Raised;
};

TEST_F(WaveRecorderTest, TheFileHoldsWhatTheDeviceCaptured) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    Starts = Stops = 0;
    DataBytes = 0;
    const std::string Name = Dir.File(Mode == TMMCBMode::cmWindow ? "window.wav" : "thread.wav");
    // Twelve full buffers plus 1236 bytes, so the last buffer arrives only partly from the feed.
    const Bytes Feed = CounterPattern(12 * BufferBytes + 1236, 1);
    VirtualWaveFeedInput(kVirtualSilentInput, Feed);
    TMMWaveRecorder* R = MakeRecorder(Name, Mode);
    R->StartRecording();
    R->StartRecording();  // already recording: nothing
    Record(R, [&] { return DataBytes >= static_cast<std::int64_t>(Feed.size()); });
    EXPECT_GE(R->GetPosition(), static_cast<std::int64_t>(Feed.size()));
    R->StopRecording();
    PumpMainLoop(10000, [&] { return Stops > 0; });
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Stops, 1);
    EXPECT_FALSE(R->GetWriteFailed());
    EXPECT_EQ(R->WaveIn().GetHandle(), nullptr);
    const Bytes Data = wavefixture::DataOf(Name);
    // The file's data must be exactly the total that OnData reported.
    ASSERT_EQ(static_cast<std::int64_t>(Data.size()), DataBytes.load());
    ASSERT_GE(Data.size(), Feed.size());
    EXPECT_TRUE(std::equal(Feed.begin(), Feed.end(), Data.begin()));
    // Past the feed the silent input yields zero bytes, which fill out the final buffer.
    EXPECT_TRUE(std::all_of(Data.begin() + static_cast<std::ptrdiff_t>(Feed.size()), Data.end(),
                            [](std::uint8_t B) { return B == 0; }));
    R->Free();
  }
  EXPECT_TRUE(Raised.empty());
}

TEST_F(WaveRecorderTest, ASecondTakeAppendsAndItsPositionsGoOnFromTheFirst) {
  const std::string Name = Dir.File("takes.wav");
  TMMWaveRecorder* R = MakeRecorder(Name);
  // With overwriting off, the second take appends to the same file.
  R->SetOverwriteExisting(false);
  const Bytes First = CounterPattern(3 * BufferBytes, 1);
  VirtualWaveFeedInput(kVirtualSilentInput, First);
  R->StartRecording();
  Record(R, [&] { return DataBytes >= static_cast<std::int64_t>(First.size()); });
  R->StopRecording();
  const Bytes AfterFirst = wavefixture::DataOf(Name);
  ASSERT_GE(AfterFirst.size(), First.size());
  EXPECT_EQ(R->GetPosition(), R->GetWave()->GetPosition()) << "idle and appending: the wave's position";

  const Bytes Second = CounterPattern(2 * BufferBytes, 99);
  VirtualWaveFeedInput(kVirtualSilentInput, Second);
  const std::int64_t Before = DataBytes;
  R->StartRecording();
  // As the take starts, its position already counts the first take's data.
  EXPECT_GE(R->GetPosition(), static_cast<std::int64_t>(AfterFirst.size()));
  Record(R, [&] { return DataBytes - Before >= static_cast<std::int64_t>(Second.size()); });
  EXPECT_GE(R->GetPosition(), static_cast<std::int64_t>(AfterFirst.size() + Second.size()));
  R->StopRecording();

  const Bytes Both = wavefixture::DataOf(Name);
  ASSERT_GE(Both.size(), AfterFirst.size() + Second.size());
  EXPECT_TRUE(std::equal(AfterFirst.begin(), AfterFirst.end(), Both.begin()));
  EXPECT_TRUE(std::equal(Second.begin(), Second.end(), Both.begin() + static_cast<std::ptrdiff_t>(AfterFirst.size())));
  EXPECT_EQ(Starts, 2);
  EXPECT_TRUE(Raised.empty());
}

TEST_F(WaveRecorderTest, TheRecordTimeLimitEndsTheTakeOnce) {
  const std::string Name = Dir.File("limited.wav");
  TMMWaveRecorder* R = MakeRecorder(Name);
  // In byte units the limit is 3 * 8192 + 100 = 24676 bytes, which ends inside the fourth buffer.
  const std::int32_t Limit = 3 * BufferBytes + 100;
  R->SetMaxRecordTime(Limit);
  VirtualWaveFeedInput(kVirtualSilentInput, CounterPattern(6 * BufferBytes, 5));
  R->StartRecording();
  Record(R, [&] { return Stops > 0; });
  PumpMainLoop(10000, [&] { return Stops > 0 && R->WaveIn().GetHandle() == nullptr; });
  EXPECT_EQ(Stops, 1);
  EXPECT_EQ(R->WaveIn().GetHandle(), nullptr);
  // A stop after the limit has ended the take must not fire OnStop again.
  R->StopRecording();
  PumpMainLoop(100);
  EXPECT_EQ(Stops, 1);
  // The file holds exactly the limit, not the whole last buffer.
  EXPECT_EQ(static_cast<std::int64_t>(wavefixture::DataOf(Name).size()), Limit);
}

std::atomic<std::int64_t> FreeBytes{0};
// Stands in for the free-space check and reports room only while FreeBytes covers the request.
bool FakeFreeSpace(const std::string&, std::int64_t Bytes) { return FreeBytes >= Bytes; }

TEST_F(WaveRecorderTest, AFailedWriteRaisesAndTheFileIsCompleteButMarkedFailed) {
  const std::string Name = Dir.File("full.wav");
  TMMWaveRecorder* R = MakeRecorder(Name);
  const auto Old = TMMCustomWaveFile::SetFreeSpaceCheck(&FakeFreeSpace);
  // OnData comes before the file writes: room for the first buffer only.
  FreeBytes = R->GetWave()->GetIOBufferSize() + 10240 + 2 * BufferBytes;
  const Bytes Feed = CounterPattern(8 * BufferBytes, 3);
  VirtualWaveFeedInput(kVirtualSilentInput, Feed);
  // OnData now also spends the free-space budget, so later writes find less room.
  R->OnData = [this](TObject*, PWaveHdr H) {
    DataBytes += H->dwBytesRecorded;
    FreeBytes -= H->dwBytesRecorded;
  };
  R->StartRecording();
  Record(R, [&] { return !Raised.empty(); });
  PumpMainLoop(10000, [&] { return !Raised.empty() && R->WaveIn().GetHandle() == nullptr; });
  // The real check is restored before any assertion can end the test with the fake still
  // installed.
  TMMCustomWaveFile::SetFreeSpaceCheck(Old);
  ASSERT_EQ(Raised.size(), 1u);
  EXPECT_NE(Raised[0].find("Error writing wave file"), std::string::npos) << Raised[0];
  EXPECT_TRUE(R->GetWriteFailed());
  EXPECT_EQ(R->WaveIn().GetHandle(), nullptr);
  // What was written before is a whole WAV file; a new take clears the mark.
  const Bytes Data = wavefixture::DataOf(Name);
  // Exactly one buffer reached the file before the write failed.
  ASSERT_EQ(Data.size(), static_cast<std::size_t>(BufferBytes));
  EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Feed.begin()));
  DataBytes = 0;
  // Large enough that no later free-space check fails.
  FreeBytes = INT64_MAX / 2;
  VirtualWaveFeedInput(kVirtualSilentInput, Feed);
  R->StartRecording();
  Record(R, [&] { return DataBytes >= 2 * BufferBytes; });
  R->StopRecording();
  // A new take clears the write-failed mark, and no second error is raised.
  EXPECT_FALSE(R->GetWriteFailed());
  EXPECT_EQ(Raised.size(), 1u);
}

TEST_F(WaveRecorderTest, FormatsReachTheInputOnlyWhenTheyDiffer) {
  std::vector<std::string> Shown;
  // The hook is global: the old one comes back before Shown goes, however the test ends.
  struct TRestoreHook {
    TMMMessageBoxHook Old;
    ~TRestoreHook() { SetMMMessageBoxHook(std::move(Old)); }
  } RestoreHook{SetMMMessageBoxHook([&](const std::string&, const std::string& Text) { Shown.push_back(Text); })};
  TMMWaveRecorder* R = MakeRecorder(Dir.File("format.wav"));
  // The input format is derived from the recorder's rate, depth and mode.
  EXPECT_EQ(R->GetInputFormat(), "PCM 44.100 kHz, 16 Bit, Stereo");
  R->SetInputFormat("anything");
  // Setting the read-only format goes to the message box hook with this text and changes nothing.
  EXPECT_EQ(Shown, std::vector<std::string>{"This is a read-only property, please use SelectFormat."});
  EXPECT_EQ(R->GetInputFormat(), "PCM 44.100 kHz, 16 Bit, Stereo");

  WAVEFORMATEX Mono = chaintest::PcmFormat(1, 22050, 2);
  // Setting a wave format also updates the rate and the mode the recorder reports.
  R->SetWaveFormat(&Mono);
  EXPECT_EQ(R->GetSampleRate(), 22050);
  EXPECT_EQ(R->GetMode(), TMMMode::mMono);
  ASSERT_NE(R->GetWaveFormat(), nullptr);
  EXPECT_TRUE(chaintest::SameFormat(R->GetWaveFormat(), &Mono)) << "passed down the private chain to the recorder";
}

}  // namespace
