// The wave output on the virtual devices: what a source gives comes out of the device byte
// for byte in both callback modes, the output stops by itself when the source ends, and the
// position survives a wrap of the device's counter. What both directions do is tested in
// wave_device_test.cpp.
#include "engine/wave_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/wave_device_fixtures.h"
#include "platform/win/messages.h"
#include "platform/win/threads.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace chaintest;
using namespace wavetest;

std::vector<std::uint8_t> CounterPattern(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t i = 0; i < Bytes; ++i) Data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return Data;
}

class WaveOutTest : public TWaveDeviceTest {
 protected:
  void SetUp() override {
    TWaveDeviceTest::SetUp();
    VirtualWaveRecordOutput(kVirtualSilentOutput, true);
  }

  // A source of Data linked to a new output on the silent virtual device.
  TMMWaveOut* MakeChain(std::vector<std::uint8_t> Data, TMMCBMode Mode) {
    TOutputChain Chain(owner_.get(), std::move(Data), Mode);
    source_ = Chain.Source;
    CountEvents(Chain.Device);
    return Chain.Device;
  }

  TTestSource* source_ = nullptr;
};

TEST_F(WaveOutTest, PlaysTheSourceByteForByteAndStopsByItselfOnTheMainThread) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    stops_ = 0;
    stopsOnMain_ = 0;
    // Ten full buffers and a short one, so the last buffer is partial.
    const auto Data = CounterPattern(10 * 4096 + 1000);
    TMMWaveOut* Out = MakeChain(Data, Mode);
    std::vector<std::uint8_t> Heard;
    std::atomic<bool> PlayedOffMain{false};
    auto* Sink = new TCaptureSink(owner_.get(), "Sink", nullptr);
    Out->SetOutput(Sink);
    Out->OnBufferReady = [&](TObject*, PWaveHdr) { PlayedOffMain = PlayedOffMain || !IsMainThread(); };
    int Closes = 0;
    Out->OnClose = [&](TObject*) { ++Closes; };

    Out->StartDevice();
    PumpMainLoop(20000, [&] { return stops_ > 0; });
    PumpMainLoop(50);
    EXPECT_EQ(1, stops_.load());
    EXPECT_EQ(1, stopsOnMain_.load());
    EXPECT_EQ(0, errors_.load());
    EXPECT_EQ(Data, VirtualWaveTakePlayed(kVirtualSilentOutput));
    // Nodes behind the output see what was heard.
    EXPECT_EQ(Data, Sink->Captured);
    EXPECT_EQ(Mode == TMMCBMode::cmThread, PlayedOffMain.load());
    EXPECT_NE(nullptr, Out->GetHandle());  // stopped, still open
    Out->CloseDevice();
    EXPECT_EQ(1, Closes);
    EXPECT_EQ(nullptr, Out->GetHandle());
    Out->Free();
    Sink->Free();
    source_->Free();
  }
}

// The device's counter goes back to 0 when a stop resets it: that is no wrap, and a stopped
// output that stays open never reads a position beyond what it played.
TEST_F(WaveOutTest, AStoppedOutputReadsNoPositionBeyondWhatItPlayed) {
  // More frames than the wrap check's step, so the drop at the reset would count as a wrap.
  constexpr std::int64_t Frames = 0x20000;
  TMMWaveOut* Out = MakeChain(CounterPattern(Frames * 4), TMMCBMode::cmThread);
  Out->SetTimeFormat(TMMTimeFormats::tfSample);
  Out->StartDevice();
  PumpMainLoop(20000, [&] { return stops_ > 0; });
  ASSERT_EQ(1, stops_.load());
  ASSERT_NE(nullptr, Out->GetHandle());  // stopped, still open
  for (int Reading = 0; Reading < 3; ++Reading) {
    const std::int64_t Position = Out->GetPosition();
    EXPECT_GE(Position, 0);
    EXPECT_LE(Position, Frames);
  }
  Out->CloseDevice();
  Out->Free();
  source_->Free();
}

TEST_F(WaveOutTest, AStopFromInsideTheBufferHandlingCompletesAfterIt) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    stops_ = 0;
    TMMWaveOut* Out = MakeChain({}, Mode);
    source_->Enabled = false;  // endless silence
    int Buffers = 0;
    std::atomic<bool> StoppedInside{false};
    Out->OnBufferReady = [&](TObject*, PWaveHdr) {
      if (++Buffers == 3) {
        Out->StopDevice();
        StoppedInside = stops_ > 0;
        Out->CloseDevice();
      }
    };
    int Closes = 0;
    Out->OnClose = [&](TObject*) { ++Closes; };
    Out->StartDevice();
    PumpMainLoop(20000, [&] { return Closes > 0; });
    PumpMainLoop(50);
    EXPECT_FALSE(StoppedInside.load());
    EXPECT_EQ(1, stops_.load());
    EXPECT_EQ(1, Closes);
    EXPECT_EQ(3, Buffers);
    EXPECT_EQ(nullptr, Out->GetHandle());
    Out->Free();
    source_->Free();
  }
}

TEST_F(WaveOutTest, PositionRisesAcrossAWrapOfTheDeviceCounterInEveryUnit) {
  VirtualWaveSetClock(TVirtualClock::vcStepped);
  TMMWaveOut* Out = MakeChain({}, TMMCBMode::cmWindow);
  source_->Enabled = false;
  EXPECT_EQ(0, Out->GetPosition());  // closed
  Out->OpenDevice();
  WaveOutSetPositionOriginForTest(Out->GetHandle(), 0xFFFFFF00u);
  Out->StartDevice();
  Out->SetTimeFormat(TMMTimeFormats::tfSample);
  auto WaitFor = [&](std::int64_t Expected) {
    std::int64_t Now = -1;
    for (int i = 0; i < 5000 && Now != Expected; ++i) {
      Now = Out->GetPosition();
      if (Now != Expected) PumpMainLoop(1);
    }
    return Now;
  };
  // The virtual device moves in periods of 220 frames.
  VirtualWaveAdvance(220);
  EXPECT_EQ(0xFFFFFF00ll + 220, WaitFor(0xFFFFFF00ll + 220));
  VirtualWaveAdvance(220);
  const std::int64_t Wrapped = 0xFFFFFF00ll + 440;  // past 2^32
  EXPECT_EQ(Wrapped, WaitFor(Wrapped));
  EXPECT_EQ(1, Out->GetPositionHi());
  Out->SetTimeFormat(TMMTimeFormats::tfByte);
  EXPECT_EQ(Wrapped * 4, Out->GetPosition());
  Out->SetTimeFormat(TMMTimeFormats::tfMillisecond);
  EXPECT_EQ(Wrapped * 1000 / 44100, Out->GetPosition());
  Out->CloseDevice();
  EXPECT_EQ(0, Out->GetPosition());
}

}  // namespace
