// The wave output on the virtual devices: what a source gives comes out of the device byte
// for byte in both callback modes, the output stops by itself when the source ends,
// failures leave it closed and usable, and the position survives a wrap of the device's
// counter.
#include "engine/wave_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/message_box.h"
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

std::int32_t OutputNumber(const char* Name) { return DeviceNumber(&waveOutGetNumDevs, &GetWaveOutDeviceName, Name); }

// A source that can also give nothing at all.
class TTestSource : public TFakeSource {
 public:
  TTestSource(TComponent* Owner, std::vector<std::uint8_t> Data)
      : TFakeSource(Owner, "Source", nullptr, Data), empty_(Data.empty()) {}
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    if (Enabled && empty_) {
      TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
      return;
    }
    TFakeSource::BufferLoad(lpWaveHdr, MoreBuffers);
  }

 private:
  bool empty_;
};

class WaveOutTest : public TWaveDeviceTest {
 protected:
  void SetUp() override {
    TWaveDeviceTest::SetUp();
    VirtualWaveRecordOutput(kVirtualSilentOutput, true);
  }

  // A source of Data linked to a new output on the silent virtual device.
  TMMWaveOut* MakeChain(std::vector<std::uint8_t> Data, TMMCBMode Mode, bool WithFormat = true) {
    source_ = new TTestSource(owner_.get(), std::move(Data));
    if (WithFormat) {
      const WAVEFORMATEX F = PcmFormat();
      source_->SetWaveFormat(&F);
    }
    auto* Out = new TMMWaveOut(owner_.get());
    Out->SetDeviceID(OutputNumber(kVirtualSilentOutput));
    Out->SetBufferSize(4096);
    Out->SetNumBuffers(4);
    Out->SetCallBackMode(Mode);
    Out->SetInput(source_);
    CountEvents(Out);
    return Out;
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

TEST_F(WaveOutTest, FailuresReportTheTextAndLeaveTheOutputClosedAndUsable) {
  struct Case {
    const char* Name;
    std::function<void(TMMWaveOut*)> Arrange;
    std::string Text;
  };
  const WAVEFORMATEX Bad{WAVE_FORMAT_PCM, 2, 44100, 44100 * 6, 6, 24, 0};
  const Case Cases[] = {
      {"unsupported format", [&](TMMWaveOut* Out) { source_->SetWaveFormat(&Bad); (void)Out; },
       "WaveOutOpen:\n\rThe actual device can''t play this format"},
      {"no format", [&](TMMWaveOut*) { source_->SetWaveFormat(nullptr); }, "WaveOutOpen:\n\rInvalid wave format"},
      {"invalid device", [](TMMWaveOut* Out) { Out->SetDeviceID(99); }, "Invalid DeviceID"},
      // The device refuses the query as it refuses the open.
      {"device refuses to open",
       [](TMMWaveOut*) { VirtualWaveInjectFault(kVirtualSilentOutput, {MMSYSERR_ALLOCATED, -1}); },
       "WaveOutOpen:\n\rThe actual device can''t play this format"},
      {"source gives nothing", [&](TMMWaveOut*) {}, "WaveOutStart:\n\rUnable to start device"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    errors_ = 0;
    TMMWaveOut* Out = MakeChain({}, TMMCBMode::cmWindow);
    C.Arrange(Out);
    std::string Raised;
    try {
      Out->StartDevice();
    } catch (const EMMWaveOutError& E) {
      Raised = E.Message();
    }
    EXPECT_EQ(C.Text, Raised);
    EXPECT_GE(errors_.load(), 1);
    EXPECT_EQ(nullptr, Out->GetHandle());
    EXPECT_EQ(0, Out->GetPosition());
    // Usable again once the cause is gone.
    VirtualWaveInjectFault(kVirtualSilentOutput, {});
    const WAVEFORMATEX F = PcmFormat();
    source_->SetWaveFormat(&F);
    Out->SetDeviceID(OutputNumber(kVirtualSilentOutput));
    source_->Enabled = false;
    EXPECT_NO_THROW(Out->StartDevice());
    Out->CloseDevice();
    EXPECT_EQ(nullptr, Out->GetHandle());
    Out->Free();
    source_->Free();
  }
}

TEST_F(WaveOutTest, ADeviceThatFailsWhilePlayingClosesTheOutputOnTheMainThread) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    errors_ = 0;
    VirtualWaveInjectFault(kVirtualSilentOutput, {MMSYSERR_NOERROR, 3 * 4096});
    std::vector<std::string> Shown;
    std::vector<bool> ShownOnMain;
    SetApplicationExceptionHandler([&](std::exception_ptr E) {
      Shown.push_back(ExceptionText(E));
      ShownOnMain.push_back(IsMainThread());
    });
    TMMWaveOut* Out = MakeChain({}, Mode);
    source_->Enabled = false;
    std::atomic<int> Closes{0};
    std::atomic<bool> ClosedOffMain{false};
    Out->OnClose = [&](TObject*) {
      ++Closes;
      ClosedOffMain = ClosedOffMain || !IsMainThread();
    };
    Out->StartDevice();
    PumpMainLoop(20000, [&] { return Closes > 0 && !Shown.empty(); });
    ASSERT_EQ(1u, Shown.size());
    EXPECT_TRUE(ShownOnMain[0]);
    EXPECT_FALSE(ClosedOffMain.load());
    // The failing call and the device's own text.
    EXPECT_EQ(0u, Shown[0].find("WaveOut")) << Shown[0];
    EXPECT_NE(std::string::npos, Shown[0].find(":\n\rNo sound device is available")) << Shown[0];
    EXPECT_GE(errors_.load(), 1);
    EXPECT_EQ(nullptr, Out->GetHandle());

    VirtualWaveInjectFault(kVirtualSilentOutput, {});
    VirtualWaveTakePlayed(kVirtualSilentOutput);
    Out->StartDevice();
    PumpMainLoop(20000, [] { return VirtualWaveTakePlayed(kVirtualSilentOutput).size() > 0; });
    Out->CloseDevice();
    EXPECT_EQ(nullptr, Out->GetHandle());
    Out->Free();
    source_->Free();
  }
}

TEST_F(WaveOutTest, OpenStartStopCloseAHundredTimesLeavesNothingBehind) {
  TMMWaveOut* Out = MakeChain({}, TMMCBMode::cmThread);
  source_->Enabled = false;
  int Opens = 0, Closes = 0;
  Out->OnOpen = [&](TObject*) { ++Opens; };
  Out->OnClose = [&](TObject*) { ++Closes; };
  auto Cycle = [&] {
    Out->OpenDevice();
    Out->StartDevice();
    PumpMainLoop(1);
    Out->StopDevice();
    Out->CloseDevice();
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
  EXPECT_EQ(nullptr, Out->GetHandle());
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

TEST_F(WaveOutTest, PropertySetters) {
  TMMWaveOut* Out = MakeChain({}, TMMCBMode::cmWindow);
  Out->SetNumBuffers(1);
  EXPECT_EQ(4, Out->GetNumBuffers());
  Out->SetNumBuffers(1000);
  EXPECT_EQ(500, Out->GetNumBuffers());
  Out->SetBufferSize(10);
  EXPECT_EQ(32, Out->GetBufferSize());
  Out->SetDeviceID(99);
  EXPECT_EQ(InvalidId, Out->GetDeviceID());
  EXPECT_EQ("No wave audio playing device found", Out->GetProductName());
  Out->SetDeviceID(MapperId);
  EXPECT_EQ(kVirtualCableInput, Out->GetProductName());

  std::vector<std::string> Boxes;
  auto Previous = SetMMMessageBoxHook([&](const std::string& Caption, const std::string& Text) {
    Boxes.push_back(Caption + "|" + Text);
  });
  Out->SetCallBackMode(TMMCBMode::cmCallback);
  SetMMMessageBoxHook(Previous);
  EXPECT_EQ(TMMCBMode::cmWindow, Out->GetCallBackMode());
  ASSERT_EQ(1u, Boxes.size());
  EXPECT_EQ(
      "TMMWaveOut|\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95",
      Boxes[0]);

  Out->SetDeviceID(OutputNumber(kVirtualSilentOutput));
  Out->OpenDevice();
  for (auto Change : std::vector<std::function<void()>>{
           [&] { Out->SetDeviceID(Out->GetDeviceID()); },
           [&] { Out->SetCallBackMode(TMMCBMode::cmThread); },
           [&] { Out->SetNumBuffers(8); },
           [&] { Out->SetBufferSize(8192); },
       }) {
    try {
      Change();
      ADD_FAILURE() << "accepted while open";
    } catch (const EMMWaveOutError& E) {
      EXPECT_EQ("Change to property while device was open", E.Message());
    }
  }
  EXPECT_NO_THROW(Out->SetBufferSize(32));  // unchanged: ignored first
  Out->CloseDevice();
}

}  // namespace
