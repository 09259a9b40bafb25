// Pause, restart and reset of the wave output and input on the virtual devices' stepped
// clock, in both callback modes: a pause before the start primes and stays silent, a pause
// in the middle holds the position and loses nothing, a reset hands every buffer back and
// counts from 0 again, and an output fed by another driver drops its queue when paused.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/wave_device_fixtures.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace chaintest;
using namespace wavetest;

// The virtual devices move whole periods of 220 frames at 44100 Hz, so the clock is advanced
// by whole periods, and a buffer holds four of them (16-bit stereo).
constexpr std::int64_t kPeriodFrames = 220;
constexpr std::int64_t kBufferFrames = 4 * kPeriodFrames;
constexpr std::int32_t kBufferBytes = static_cast<std::int32_t>(kBufferFrames * 4);

std::vector<std::uint8_t> CounterPattern(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t i = 0; i < Bytes; ++i) Data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return Data;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& Data, std::size_t From, std::size_t Bytes) {
  return {Data.begin() + static_cast<std::ptrdiff_t>(From), Data.begin() + static_cast<std::ptrdiff_t>(From + Bytes)};
}

class PauseTest : public TWaveDeviceTest, public ::testing::WithParamInterface<TMMCBMode> {
 protected:
  void SetUp() override {
    TWaveDeviceTest::SetUp();
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    VirtualWaveRecordOutput(kVirtualSilentOutput, true);
    sink_ = new TLockedSink(owner_.get(), "Sink", nullptr);
  }

  template <class TDevice>
  void WatchPauses(TDevice* Device) {
    CountEvents(Device);
    Device->OnPause = [this](TObject*) { ++pauses_; };
    Device->OnRestart = [this](TObject*) { ++restarts_; };
  }

  // An output on the silent device pulling the pattern from a source, with the sink behind it;
  // Behind, when given, is a driver between the source and the output.
  TMMWaveOut* MakeOutput(TMMDSPComponent* Behind = nullptr) {
    auto* Source = new TFakeSource(owner_.get(), "Source", nullptr, pattern_);
    const WAVEFORMATEX F = PcmFormat();
    Source->SetWaveFormat(&F);
    if (Behind) Behind->SetInput(Source);
    auto* Out = new TMMWaveOut(owner_.get());
    Out->SetDeviceID(DeviceNumber(&waveOutGetNumDevs, &GetWaveOutDeviceName, kVirtualSilentOutput));
    Out->SetBufferSize(kBufferBytes);
    Out->SetNumBuffers(4);
    Out->SetCallBackMode(GetParam());
    Out->SetTimeFormat(TMMTimeFormats::tfSample);
    Out->SetInput(Behind ? Behind : static_cast<TMMDSPComponent*>(Source));
    Out->SetOutput(sink_);
    Out->OnBufferFilled = [this](TObject*, PWaveHdr) { ++filled_; };
    WatchPauses(Out);
    return Out;
  }

  // 16-bit stereo at 44100 Hz on the silent input, which is fed the pattern, feeding the sink.
  TMMWaveIn* MakeInput() {
    VirtualWaveFeedInput(kVirtualSilentInput, pattern_);
    auto* In = new TMMWaveIn(owner_.get());
    In->SetDeviceID(DeviceNumber(&waveInGetNumDevs, &GetWaveInDeviceName, kVirtualSilentInput));
    In->SetBitLength(TMMBits::b16Bit);
    In->SetMode(TMMMode::mStereo);
    In->SetSampleRate(44100);
    In->SetBufferSize(kBufferBytes);
    In->SetNumBuffers(4);
    In->SetCallBackMode(GetParam());
    In->SetTimeFormat(TMMTimeFormats::tfSample);
    In->SetOutput(sink_);
    WatchPauses(In);
    return In;
  }

  template <class TDevice>
  bool WaitForPosition(TDevice* Device, std::int64_t Frames) {
    PumpMainLoop(10000, [&] { return Device->GetPosition() >= Frames; });
    return Device->GetPosition() == Frames;
  }
  // Moves the stepped clock Frames on from the start; whether the device's position got there.
  template <class TDevice>
  bool RunFromTheStart(TDevice* Device, std::int64_t Frames) {
    VirtualWaveAdvance(Frames);
    return WaitForPosition(Device, Frames);
  }
  bool WaitForSink(std::size_t Bytes) {
    PumpMainLoop(10000, [&] { return sink_->Size() >= Bytes; });
    return sink_->Size() == Bytes;
  }
  bool WaitForFilled(int Count) {
    PumpMainLoop(10000, [&] { return filled_.load() >= Count; });
    return filled_.load() == Count;
  }

  // The output's position reaches Buffers whole buffers, the device played the first Buffers
  // buffers of the pattern and the sink got the same; then the output closes without an error.
  void ExpectPlayedFromTheStartThenClose(TMMWaveOut* Out, int Buffers) {
    EXPECT_TRUE(WaitForPosition(Out, Buffers * kBufferFrames));
    EXPECT_TRUE(WaitForSink(Buffers * kBufferBytes));
    EXPECT_EQ(Slice(pattern_, 0, Buffers * kBufferBytes), VirtualWaveTakePlayed(kVirtualSilentOutput));
    EXPECT_EQ(Slice(pattern_, 0, Buffers * kBufferBytes), sink_->Copy());
    Out->CloseDevice();
    EXPECT_EQ(0, errors_.load());
  }

  // For an output that dropped its queue (a reset, or a pause of a driven output) with one
  // buffer heard and five pulled. A period the device was playing at the drop may still take
  // its time from the clock, so the clock moves on by enough for one buffer either way, and
  // less than two. What was queued at the drop never plays: the next buffer heard is the next
  // one pulled.
  void ExpectNextHeardIsPulledAfterTheDrop() {
    VirtualWaveAdvance(kBufferFrames + kPeriodFrames);
    EXPECT_TRUE(WaitForSink(2 * kBufferBytes));
    EXPECT_EQ(Slice(pattern_, 5 * kBufferBytes, kBufferBytes), Slice(sink_->Copy(), kBufferBytes, kBufferBytes));
  }

  // What every source plays and the input is fed.
  const std::vector<std::uint8_t> pattern_ = CounterPattern(16 * kBufferBytes);
  TLockedSink* sink_ = nullptr;
  std::atomic<int> filled_{0};
  int pauses_ = 0;
  int restarts_ = 0;
};

TEST_P(PauseTest, OutputPausedBeforeTheStartPrimesEveryBufferAndPlaysNothingUntilRestarted) {
  TMMWaveOut* Out = MakeOutput();
  Out->PauseDevice();
  EXPECT_NE(nullptr, Out->GetHandle()) << "a pause opens the device";
  EXPECT_EQ(1, pauses_);
  Out->StartDevice();
  EXPECT_EQ(4, filled_.load()) << "all buffers primed";
  VirtualWaveAdvance(2 * kBufferFrames);
  PumpMainLoop(50);
  EXPECT_TRUE(VirtualWaveTakePlayed(kVirtualSilentOutput).empty());
  EXPECT_EQ(0, Out->GetPosition());
  EXPECT_EQ(0u, sink_->Size());

  Out->RestartDevice();
  EXPECT_EQ(1, restarts_);
  ExpectPlayedFromTheStartThenClose(Out, 2);
}

TEST_P(PauseTest, OutputPausedWhilePlayingHoldsItsPositionAndGoesOnWithoutLoss) {
  TMMWaveOut* Out = MakeOutput();
  Out->StartDevice();
  ASSERT_TRUE(RunFromTheStart(Out, 5 * kPeriodFrames));
  Out->PauseDevice();
  EXPECT_EQ(1, pauses_);
  EXPECT_EQ(5 * kPeriodFrames, Out->GetPosition());
  Out->RestartDevice();
  EXPECT_EQ(1, restarts_);
  VirtualWaveAdvance(4 * kBufferFrames - 5 * kPeriodFrames);
  ExpectPlayedFromTheStartThenClose(Out, 4);
}

TEST_P(PauseTest, OutputResetHandsEveryBufferBackAndPlaysFreshPullsFromPositionZero) {
  TMMWaveOut* Out = MakeOutput();
  Out->StartDevice();
  ASSERT_TRUE(RunFromTheStart(Out, 5 * kPeriodFrames));
  ASSERT_TRUE(WaitForSink(kBufferBytes));
  ASSERT_TRUE(WaitForFilled(5)) << "four primed, one refilled after the first played";
  Out->ResetDevice();
  EXPECT_EQ(0, Out->GetPosition());
  EXPECT_EQ(9, filled_.load()) << "the queue dropped and pulled again whole";
  EXPECT_EQ(kBufferBytes, static_cast<std::int32_t>(sink_->Size())) << "dropped buffers are not pushed on";
  ExpectNextHeardIsPulledAfterTheDrop();
  EXPECT_GE(Out->GetPosition(), kBufferFrames);
  EXPECT_LE(Out->GetPosition(), kBufferFrames + kPeriodFrames);
  Out->CloseDevice();
  EXPECT_EQ(0, errors_.load());
}

TEST_P(PauseTest, DrivenOutputDropsItsQueueWhenPausedAndRestartsOnFreshPulls) {
  auto* Upstream = new TFakeDriver(owner_.get(), "Upstream", nullptr);
  TMMWaveOut* Out = MakeOutput(Upstream);
  Out->StartDevice();
  ASSERT_TRUE(Out->GetDriven());
  ASSERT_TRUE(RunFromTheStart(Out, 5 * kPeriodFrames));
  ASSERT_TRUE(WaitForSink(kBufferBytes));
  ASSERT_TRUE(WaitForFilled(5));
  Out->PauseDevice();
  EXPECT_EQ(5 * kPeriodFrames, Out->GetPosition()) << "the played frames still count";
  EXPECT_EQ(kBufferBytes, static_cast<std::int32_t>(sink_->Size()));
  Out->RestartDevice();
  EXPECT_EQ(9, filled_.load()) << "the restart fills every buffer anew";
  ExpectNextHeardIsPulledAfterTheDrop();
  EXPECT_GE(Out->GetPosition(), 5 * kPeriodFrames + kBufferFrames);
  Out->CloseDevice();
  EXPECT_EQ(0, errors_.load());
}

TEST_P(PauseTest, InputPausedBeforeTheStartRecordsNothingUntilRestarted) {
  TMMWaveIn* In = MakeInput();
  In->PauseDevice();
  EXPECT_NE(nullptr, In->GetHandle());
  EXPECT_EQ(1, pauses_);
  In->StartDevice();
  VirtualWaveAdvance(2 * kBufferFrames);
  PumpMainLoop(50);
  EXPECT_EQ(pattern_.size(), VirtualWaveFeedLeft(kVirtualSilentInput)) << "the device has not run";
  EXPECT_EQ(0u, sink_->Size());
  EXPECT_EQ(0, In->GetPosition());

  In->RestartDevice();
  EXPECT_EQ(1, restarts_);
  EXPECT_TRUE(WaitForSink(2 * kBufferBytes));
  EXPECT_EQ(Slice(pattern_, 0, 2 * kBufferBytes), sink_->Copy());
  EXPECT_TRUE(WaitForPosition(In, 2 * kBufferFrames));
  In->CloseDevice();
  EXPECT_EQ(0, errors_.load());
}

TEST_P(PauseTest, InputPausedWhileRecordingHandsBackThePartBufferAndRecordsOnAfterRestart) {
  TMMWaveIn* In = MakeInput();
  In->StartDevice();
  ASSERT_TRUE(RunFromTheStart(In, 5 * kPeriodFrames));
  ASSERT_TRUE(WaitForSink(kBufferBytes));
  In->PauseDevice();
  EXPECT_EQ(1, pauses_);
  // The buffer the device was filling comes back with what it holds.
  const std::size_t AtPause = 5 * kPeriodFrames * 4;
  EXPECT_TRUE(WaitForSink(AtPause));
  EXPECT_EQ(Slice(pattern_, 0, AtPause), sink_->Copy());
  EXPECT_EQ(5 * kPeriodFrames, In->GetPosition());

  In->RestartDevice();
  EXPECT_EQ(1, restarts_);
  VirtualWaveAdvance(2 * kBufferFrames);
  PumpMainLoop(10000, [&] { return sink_->Size() >= AtPause + kBufferBytes; });
  const auto Heard = sink_->Copy();
  ASSERT_GE(Heard.size(), AtPause + kBufferBytes);
  // The recording goes on from the feed where the device went on: at the pause, or one
  // period later when its read in progress at the pause was given up.
  const auto Next = Slice(Heard, AtPause, kBufferBytes);
  const std::size_t Skipped = kPeriodFrames * 4;
  EXPECT_TRUE(Next == Slice(pattern_, AtPause, kBufferBytes) ||
              Next == Slice(pattern_, AtPause + Skipped, kBufferBytes));
  In->CloseDevice();
  EXPECT_EQ(0, errors_.load());
}

INSTANTIATE_TEST_SUITE_P(CallbackModes, PauseTest, ::testing::Values(TMMCBMode::cmWindow, TMMCBMode::cmThread),
                         [](const auto& Info) { return Info.param == TMMCBMode::cmWindow ? "Window" : "Thread"; });

}  // namespace
