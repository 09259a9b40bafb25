// The wave input on the virtual devices: what the device captures arrives downstream byte
// for byte in both callback modes, MaxRecordTime stops it exactly at the limit, failures
// leave it closed and usable, and its properties build the format.
#include "engine/wave_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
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

std::int32_t InputNumber(const char* Name) { return DeviceNumber(&waveInGetNumDevs, &GetWaveInDeviceName, Name); }

// Keeps what is pushed; pushes may come from the input's worker thread.
class TLockedSink : public TCaptureSink {
 public:
  using TCaptureSink::TCaptureSink;
  void BufferReady(PWaveHdr lpWaveHdr) override {
    std::lock_guard<std::mutex> Guard(Lock);
    TCaptureSink::BufferReady(lpWaveHdr);
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> Guard(Lock);
    return Captured.size();
  }
  std::mutex Lock;
};

class WaveInTest : public TWaveDeviceTest {
 protected:
  // 16-bit stereo 44100 Hz on the silent virtual input, with a sink behind it.
  TMMWaveIn* MakeChain(TMMCBMode Mode) {
    auto* In = new TMMWaveIn(owner_.get());
    In->SetDeviceID(InputNumber(kVirtualSilentInput));
    In->SetBitLength(TMMBits::b16Bit);
    In->SetMode(TMMMode::mStereo);
    In->SetSampleRate(44100);
    In->SetBufferSize(8192);
    In->SetNumBuffers(4);
    In->SetCallBackMode(Mode);
    sink_ = new TLockedSink(owner_.get(), "Sink", nullptr);
    In->SetOutput(sink_);
    CountEvents(In);
    return In;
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

TEST_F(WaveInTest, FailuresReportTheTextAndLeaveTheInputClosedAndUsable) {
  const WAVEFORMATEX Adpcm{2, 2, 44100, 44100, 2048, 4, 0};
  struct Case {
    const char* Name;
    std::function<void(TMMWaveIn*)> Arrange;
    std::string Text;
  };
  const Case Cases[] = {
      {"unsupported format", [&](TMMWaveIn* In) { In->SetWaveFormat(&Adpcm); },
       "WaveInOpen:\n\rThe actual device can''t record this format"},
      {"no format", [](TMMWaveIn* In) { In->SetWaveFormat(nullptr); }, "Invalid wave format"},
      {"invalid device", [](TMMWaveIn* In) { In->SetDeviceID(7); }, "Invalid DeviceID"},
      // The device refuses the query as it refuses the open.
      {"device refuses to open",
       [](TMMWaveIn*) { VirtualWaveInjectFault(kVirtualSilentInput, {MMSYSERR_ALLOCATED, -1}); },
       "WaveInOpen:\n\rThe actual device can''t record this format"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    errors_ = 0;
    TMMWaveIn* In = MakeChain(TMMCBMode::cmWindow);
    C.Arrange(In);
    std::string Raised;
    try {
      In->StartDevice();
    } catch (const EMMWaveInError& E) {
      Raised = E.Message();
    }
    EXPECT_EQ(C.Text, Raised);
    EXPECT_GE(errors_.load(), 1);
    EXPECT_EQ(nullptr, In->GetHandle());
    VirtualWaveInjectFault(kVirtualSilentInput, {});
    In->SetDeviceID(InputNumber(kVirtualSilentInput));
    In->SetSampleRate(22050);  // rebuilds a PCM format
    EXPECT_NO_THROW(In->StartDevice());
    PumpMainLoop(5000, [&] { return sink_->Size() > 0; });
    In->CloseDevice();
    EXPECT_GT(sink_->Captured.size(), 0u);
    EXPECT_EQ(nullptr, In->GetHandle());
    In->Free();
    sink_->Free();
  }
}

TEST_F(WaveInTest, ADeviceThatFailsWhileRecordingClosesTheInputOnTheMainThread) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    VirtualWaveInjectFault(kVirtualSilentInput, {MMSYSERR_NOERROR, 5 * 8192});
    std::vector<std::string> Shown;
    std::vector<bool> ShownOnMain;
    SetApplicationExceptionHandler([&](std::exception_ptr E) {
      Shown.push_back(ExceptionText(E));
      ShownOnMain.push_back(IsMainThread());
    });
    TMMWaveIn* In = MakeChain(Mode);
    std::atomic<int> Closes{0};
    std::atomic<bool> ClosedOffMain{false};
    In->OnClose = [&](TObject*) {
      ++Closes;
      ClosedOffMain = ClosedOffMain || !IsMainThread();
    };
    In->StartDevice();
    PumpMainLoop(20000, [&] { return Closes > 0 && !Shown.empty(); });
    ASSERT_EQ(1u, Shown.size());
    EXPECT_TRUE(ShownOnMain[0]);
    EXPECT_FALSE(ClosedOffMain.load());
    EXPECT_EQ(0u, Shown[0].find("WaveIn")) << Shown[0];
    EXPECT_NE(std::string::npos, Shown[0].find(":\n\rNo sound device is available")) << Shown[0];
    EXPECT_GE(errors_.load(), 1);
    EXPECT_EQ(nullptr, In->GetHandle());

    VirtualWaveInjectFault(kVirtualSilentInput, {});
    const std::size_t Before = sink_->Size();
    In->StartDevice();
    PumpMainLoop(20000, [&] { return sink_->Size() > Before; });
    In->CloseDevice();
    EXPECT_GT(sink_->Size(), Before);
    In->Free();
    sink_->Free();
  }
}

TEST_F(WaveInTest, OpenStartStopCloseAHundredTimesLeavesNothingBehind) {
  TMMWaveIn* In = MakeChain(TMMCBMode::cmThread);
  int Opens = 0, Closes = 0;
  In->OnOpen = [&](TObject*) { ++Opens; };
  In->OnClose = [&](TObject*) { ++Closes; };
  auto Cycle = [&] {
    In->OpenDevice();
    In->StartDevice();
    PumpMainLoop(1);
    In->StopDevice();
    In->CloseDevice();
  };
  Cycle();
  const int Threads = ThreadCount();
  for (int i = 0; i < 100; ++i) Cycle();
  PumpMainLoop(20);
  EXPECT_EQ(Threads, ThreadCount());
  EXPECT_EQ(101, Opens);
  EXPECT_EQ(101, Closes);
  EXPECT_EQ(101, stops_.load());
  EXPECT_EQ(0, errors_.load());
  EXPECT_EQ(nullptr, In->GetHandle());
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
      {[&] { In->SetNumBuffers(5000); }, [&] { return In->GetNumBuffers(); }, 4096},
      {[&] { In->SetMode(TMMMode::mMultiChannel); }, [&] { return In->GetChannels(); }, 8},
      {[&] { In->SetChannels(6); }, [&] { return static_cast<int>(In->GetMode()); }, static_cast<int>(TMMMode::mMultiChannel)},
      {[&] { In->SetBufferSize(10); }, [&] { return In->GetBufferSize(); }, 32},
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
