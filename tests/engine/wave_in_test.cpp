// The wave input on the virtual devices: what the device captures arrives downstream byte
// for byte in both callback modes, up to a stop, MaxRecordTime stops it exactly at the limit, and its
// properties build the format. What both directions do is tested in wave_device_test.cpp.
#include "engine/wave_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/wave_device_fixtures.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace chaintest;
using namespace wavetest;

std::vector<std::uint8_t> CounterPattern(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t i = 0; i < Bytes; ++i) Data[i] = static_cast<std::uint8_t>(i * 13 + i / 509 + 1);
  return Data;
}

class WaveInTest : public TWaveDeviceTest {
 protected:
  // 16-bit stereo 44100 Hz on the silent virtual input, with a sink behind it.
  TMMWaveIn* MakeChain(TMMCBMode Mode) {
    TInputChain Chain(owner_.get(), Mode);
    sink_ = Chain.Sink;
    CountEvents(Chain.Device);
    return Chain.Device;
  }

  // On the stepped clock, lets the device capture in small steps while at most two
  // buffers are on their way, so it always has a buffer to fill (a device with none
  // loses what it captures, as real ones do). Ends when Done says so.
  void Record(const std::function<bool()>& Done) {
    std::size_t Advanced = 0;
    for (int Step = 0; Step < 100000 && !Done(); ++Step) {
      VirtualWaveAdvance(220);
      Advanced += 220 * 4;
      PumpMainLoop(10000, [&] { return Done() || sink_->Size() + 2 * 8192 >= Advanced; });
    }
  }

  TLockedSink* sink_ = nullptr;
};

TEST_F(WaveInTest, WhatTheDeviceCapturesArrivesDownstreamByteForByte) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    VirtualWaveResetHooks();
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    const auto Feed = CounterPattern(20 * 8192 + 1236);
    VirtualWaveFeedInput(kVirtualSilentInput, Feed);
    TMMWaveIn* In = MakeChain(Mode);
    In->StartDevice();
    Record([&] { return sink_->Size() >= Feed.size(); });
    In->StopDevice();
    In->CloseDevice();
    ASSERT_GE(sink_->Captured.size(), Feed.size());
    EXPECT_TRUE(std::equal(Feed.begin(), Feed.end(), sink_->Captured.begin()));
    // Silence after the feed, nothing repeated.
    EXPECT_TRUE(std::all_of(sink_->Captured.begin() + Feed.size(), sink_->Captured.end(),
                            [](std::uint8_t B) { return B == 0; }));
    EXPECT_EQ(1, stops_.load());
    EXPECT_EQ(0, errors_.load());
    EXPECT_EQ(nullptr, In->GetHandle());
    In->Free();
    sink_->Free();
    stops_ = 0;
    stopsOnMain_ = 0;
  }
}

// The main thread stops the input before it has handled the notices of the buffers the
// device filled, as a user's Stop does while the window is busy: what the device captured
// up to the stop, the half-filled buffer included, still arrives downstream.
TEST_F(WaveInTest, AStopKeepsWhatTheDeviceCapturedBeforeIt) {
  VirtualWaveSetClock(TVirtualClock::vcStepped);
  const auto Feed = CounterPattern(5 * 8192);
  VirtualWaveFeedInput(kVirtualSilentInput, Feed);
  TMMWaveIn* In = MakeChain(TMMCBMode::cmWindow);
  // Two buffers and most of a third, in whole periods of the device.
  const std::int64_t Captured = 23 * (44100 / kVirtualPeriodsPerSecond) * 4;
  // Twice: the next recording on the same input starts from a clean stop.
  for (int Take = 1; Take <= 2; ++Take) {
    SCOPED_TRACE(Take);
    In->StartDevice();
    VirtualWaveAdvance(Captured / 4);
    for (int Round = 0; Round < 10000 && In->GetPosition() < Captured; ++Round)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Captured, In->GetPosition());
    In->StopDevice();
    EXPECT_EQ(std::vector<std::uint8_t>(Feed.begin(), Feed.begin() + Take * Captured), sink_->Captured);
    EXPECT_EQ(Take, stops_.load());
    EXPECT_EQ(0, errors_.load());
    In->CloseDevice();
  }
}

TEST_F(WaveInTest, MaxRecordTimeStopsTheInputExactlyAtTheLimit) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    VirtualWaveResetHooks();  // no feed left over from the last round
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    VirtualWaveFeedInput(kVirtualSilentInput, CounterPattern(300000));
    TMMWaveIn* In = MakeChain(Mode);
    In->SetTimeFormat(TMMTimeFormats::tfMillisecond);
    In->SetMaxRecordTime(1000);
    In->StartDevice();
    Record([&] { return stops_ > 0; });
    PumpMainLoop(50);
    EXPECT_EQ(1, stops_.load());
    EXPECT_EQ(1, stopsOnMain_.load());
    EXPECT_EQ(176400u, sink_->Captured.size());
    const auto Feed = CounterPattern(176400);
    EXPECT_EQ(Feed, sink_->Captured);
    EXPECT_LE(In->GetPosition(), 1000);
    // Re-expressed in the new unit, the limit itself unchanged.
    In->SetTimeFormat(TMMTimeFormats::tfByte);
    EXPECT_EQ(176400, In->GetMaxRecordTime());
    In->CloseDevice();
    EXPECT_EQ(0, In->GetPosition());
    In->Free();
    sink_->Free();
    stops_ = 0;
    stopsOnMain_ = 0;
  }
}

TEST_F(WaveInTest, PropertiesBuildTheFormatWithinTheirRanges) {
  TMMWaveIn* In = MakeChain(TMMCBMode::cmWindow);
  struct Case {
    std::function<void()> Set;
    std::function<std::int64_t()> Get;
    std::int64_t Expected;
  } Cases[] = {
      {[&] { In->SetSampleRate(200000); }, [&] { return In->GetSampleRate(); }, 100000},
      {[&] { In->SetSampleRate(4000); }, [&] { return In->GetSampleRate(); }, 8000},
      {[&] { In->SetChannels(0); }, [&] { return In->GetChannels(); }, 1},
      {[&] { In->SetChannels(12); }, [&] { return In->GetChannels(); }, 8},
      {[&] { In->SetMode(TMMMode::mMultiChannel); }, [&] { return In->GetChannels(); }, 8},
      {[&] { In->SetChannels(6); }, [&] { return static_cast<int>(In->GetMode()); }, static_cast<int>(TMMMode::mMultiChannel)},
  };
  for (auto& C : Cases) {
    C.Set();
    EXPECT_EQ(C.Expected, C.Get());
  }
  // The properties' format travels down the chain.
  In->SetChannels(2);
  In->SetSampleRate(48000);
  const WAVEFORMATEX* F = sink_->GetWaveFormat();
  ASSERT_NE(nullptr, F);
  EXPECT_EQ(48000u, F->nSamplesPerSec);
  EXPECT_EQ(2, F->nChannels);
  EXPECT_EQ(16, F->wBitsPerSample);
  // A supported PCM format set through the chain becomes the properties.
  const WAVEFORMATEX Mono8 = PcmFormat(1, 22050, 1);
  WAVEFORMATEX M = Mono8;
  M.wBitsPerSample = 8;
  M.nAvgBytesPerSec = 22050;
  In->SetWaveFormat(&M);
  EXPECT_EQ(22050, In->GetSampleRate());
  EXPECT_EQ(1, In->GetChannels());
  EXPECT_EQ(TMMBits::b8Bit, In->GetBitLength());
}

}  // namespace
