// What the wave output and the wave input do alike, run for both directions on the virtual
// devices: failures report their text and leave the device closed and usable, a device
// that fails while running is closed on the main thread, a hundred open/close cycles leave
// nothing behind, and the properties keep their ranges and are refused while open.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/message_box.h"
#include "engine/wave_device_fixtures.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/win/messages.h"
#include "platform/win/threads.h"
#include "platform/win/virtual/virtual_wave.h"
#include "support/caught_errors.h"

namespace {

using namespace chaintest;
using namespace wavetest;

template <class TDirection>
struct TFailureCase {
  const char* Name;
  std::function<void(TDirection&)> Arrange;
  std::string Text;
};

// What the tests expect of a direction.
struct TDirectionFacts {
  // Starts the failing calls' names.
  const char* Prefix;
  const char* Caption;
  const char* DeviceName;
  // The product name of the mapper: the first virtual device of the direction.
  const char* MapperName;
  const char* NoDevice;
  // A buffer count above the maximum, and the maximum.
  std::int32_t TooManyBuffers;
  std::int32_t MaxBuffers;
  // Where an injected failure strikes: after a few buffers.
  std::int64_t FailAfterBytes;
};

// The output plays silence from a source on the silent virtual output.
struct TOutput {
  using TError = EMMWaveOutError;
  static constexpr TDirectionFacts Facts{
      .Prefix = "WaveOut", .Caption = "TMMWaveOut", .DeviceName = kVirtualSilentOutput,
      .MapperName = kVirtualCableInput, .NoDevice = "No wave audio playing device found", .TooManyBuffers = 1000,
      .MaxBuffers = 500, .FailAfterBytes = 3 * 4096};
  static constexpr const char* DeviceName = Facts.DeviceName;

  TOutput(TComponent* Owner, TMMCBMode Mode) : chain(Owner, {}, Mode) { VirtualWaveRecordOutput(DeviceName, true); }
  TMMWaveOut* Device() { return chain.Device; }
  // Endless silence from the source.
  void Feed() { chain.Source->Enabled = false; }
  // Makes a usable chain again after a failure's cause is gone.
  void Mend() {
    const WAVEFORMATEX F = PcmFormat();
    chain.Source->SetWaveFormat(&F);
    chain.Device->SetDeviceID(Number());
    Feed();
  }
  // Whether the device has moved audio since the last Mark.
  void Mark() { VirtualWaveTakePlayed(DeviceName); }
  bool Flowed() {
    played_ += VirtualWaveTakePlayed(DeviceName).size();
    return played_ > 0;
  }
  static std::int32_t Number() { return OutputNumber(DeviceName); }
  static std::vector<TFailureCase<TOutput>> FailureCases() {
    static const WAVEFORMATEX Bad{WAVE_FORMAT_PCM, 2, 44100, 44100 * 6, 6, 24, 0};
    return {
        {"unsupported format", [](TOutput& C) { C.chain.Source->SetWaveFormat(&Bad); },
         "WaveOutOpen:\n\rThe actual device can't play this format"},
        {"no format", [](TOutput& C) { C.chain.Source->SetWaveFormat(nullptr); },
         "WaveOutOpen:\n\rInvalid wave format"},
        {"invalid device", [](TOutput& C) { C.Device()->SetDeviceID(99); }, "Invalid DeviceID"},
        // The device refuses the query as it refuses the open.
        {"device refuses to open", [](TOutput&) { VirtualWaveInjectFault(DeviceName, {MMSYSERR_ALLOCATED, -1}); },
         "WaveOutOpen:\n\rThe actual device can't play this format"},
        {"source gives nothing", [](TOutput&) {}, "WaveOutStart:\n\rUnable to start device"},
    };
  }
  void Free() { chain.Free(); }

  TOutputChain chain;
  std::size_t played_ = 0;
};

// The input records the silent virtual input into a sink.
struct TInput {
  using TError = EMMWaveInError;
  static constexpr TDirectionFacts Facts{
      .Prefix = "WaveIn", .Caption = "TMMWaveIn", .DeviceName = kVirtualSilentInput,
      .MapperName = kVirtualCableOutput, .NoDevice = "No wave audio recording device found", .TooManyBuffers = 5000,
      .MaxBuffers = 4096, .FailAfterBytes = 5 * 8192};
  static constexpr const char* DeviceName = Facts.DeviceName;

  TInput(TComponent* Owner, TMMCBMode Mode) : chain(Owner, Mode) {}
  TMMWaveIn* Device() { return chain.Device; }
  void Feed() {}
  void Mend() {
    chain.Device->SetDeviceID(Number());
    chain.Device->SetSampleRate(22050);  // rebuilds a PCM format
  }
  void Mark() { before_ = chain.Sink->Size(); }
  bool Flowed() { return chain.Sink->Size() > before_; }
  static std::int32_t Number() { return InputNumber(DeviceName); }
  static std::vector<TFailureCase<TInput>> FailureCases() {
    static const WAVEFORMATEX Adpcm{2, 2, 44100, 44100, 2048, 4, 0};
    return {
        {"unsupported format", [](TInput& C) { C.Device()->SetWaveFormat(&Adpcm); },
         "WaveInOpen:\n\rThe actual device can't record this format"},
        {"no format", [](TInput& C) { C.Device()->SetWaveFormat(nullptr); }, "Invalid wave format"},
        {"invalid device", [](TInput& C) { C.Device()->SetDeviceID(7); }, "Invalid DeviceID"},
        // The device refuses the query as it refuses the open.
        {"device refuses to open", [](TInput&) { VirtualWaveInjectFault(DeviceName, {MMSYSERR_ALLOCATED, -1}); },
         "WaveInOpen:\n\rThe actual device can't record this format"},
    };
  }
  void Free() { chain.Free(); }

  TInputChain chain;
  std::size_t before_ = 0;
};

template <class TDirection>
class WaveDeviceTest : public TWaveDeviceTest {
 protected:
  TDirection Make(TMMCBMode Mode) {
    TDirection Chain(owner_.get(), Mode);
    CountEvents(Chain.Device());
    return Chain;
  }

  // Starts the device again once the fault is gone: audio moves within TimeoutMs, the close
  // leaves no handle behind; frees the chain.
  void ExpectFlowsAgain(TDirection& Chain, int TimeoutMs) {
    auto* Device = Chain.Device();
    EXPECT_NO_THROW(Device->StartDevice());
    PumpMainLoop(TimeoutMs, [&] { return Chain.Flowed(); });
    Device->CloseDevice();
    EXPECT_TRUE(Chain.Flowed());
    EXPECT_EQ(nullptr, Device->GetHandle());
    Chain.Free();
  }
};

using Directions = ::testing::Types<TOutput, TInput>;
class DirectionNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return T::Facts.Prefix;
  }
};
TYPED_TEST_SUITE(WaveDeviceTest, Directions, DirectionNames);

TYPED_TEST(WaveDeviceTest, FailuresReportTheTextAndLeaveTheDeviceClosedAndUsable) {
  for (const auto& Case : TypeParam::FailureCases()) {
    SCOPED_TRACE(Case.Name);
    this->errors_ = 0;
    TypeParam Chain = this->Make(TMMCBMode::cmWindow);
    auto* Device = Chain.Device();
    Case.Arrange(Chain);
    std::string Raised;
    try {
      Device->StartDevice();
    } catch (const typename TypeParam::TError& E) {
      Raised = E.Message();
    }
    EXPECT_EQ(Case.Text, Raised);
    EXPECT_GE(this->errors_.load(), 1);
    EXPECT_EQ(nullptr, Device->GetHandle());
    EXPECT_EQ(0, Device->GetPosition());
    // Usable again once the cause is gone.
    VirtualWaveInjectFault(TypeParam::Facts.DeviceName, {});
    Chain.Mend();
    this->ExpectFlowsAgain(Chain, 5000);
  }
}

TYPED_TEST(WaveDeviceTest, ADeviceThatFailsWhileRunningIsClosedOnTheMainThread) {
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    this->errors_ = 0;
    VirtualWaveInjectFault(TypeParam::Facts.DeviceName, {MMSYSERR_NOERROR, TypeParam::Facts.FailAfterBytes});
    std::vector<std::string> Shown;
    std::vector<bool> ShownOnMain;
    SetApplicationExceptionHandler([&](std::exception_ptr E) {
      Shown.push_back(ExceptionText(E));
      ShownOnMain.push_back(IsMainThread());
    });
    TypeParam Chain = this->Make(Mode);
    auto* Device = Chain.Device();
    Chain.Feed();
    std::atomic<int> Closes{0};
    std::atomic<bool> ClosedOffMain{false};
    Device->OnClose = [&](TObject*) {
      ++Closes;
      ClosedOffMain = ClosedOffMain || !IsMainThread();
    };
    Device->StartDevice();
    PumpMainLoop(20000, [&] { return Closes > 0 && !Shown.empty(); });
    ASSERT_EQ(1u, Shown.size());
    EXPECT_TRUE(ShownOnMain[0]);
    EXPECT_FALSE(ClosedOffMain.load());
    // The failing call and the device's own text.
    EXPECT_EQ(0u, Shown[0].find(TypeParam::Facts.Prefix)) << Shown[0];
    EXPECT_NE(std::string::npos, Shown[0].find(":\n\rNo sound device is available")) << Shown[0];
    EXPECT_GE(this->errors_.load(), 1);
    EXPECT_EQ(nullptr, Device->GetHandle());

    VirtualWaveInjectFault(TypeParam::Facts.DeviceName, {});
    Chain.Mark();
    this->ExpectFlowsAgain(Chain, 20000);
  }
}

// A close reports the device's own failures through OnError; anything else that raises on the
// way (here the close handler) reaches the application's handler instead of vanishing, and the
// device still ends closed.
TYPED_TEST(WaveDeviceTest, AFailureOfTheCloseHandlerReachesTheApplicationsHandler) {
  testsupport::TCaughtErrors Caught;
  TypeParam Chain = this->Make(TMMCBMode::cmWindow);
  auto* Device = Chain.Device();
  Device->OnClose = [](TObject*) { throw std::runtime_error("the close handler failed"); };
  Device->OpenDevice();
  EXPECT_NO_THROW(Device->CloseDevice());
  EXPECT_EQ(std::vector<std::string>{"the close handler failed"}, Caught.Texts);
  EXPECT_EQ(nullptr, Device->GetHandle());
  Device->OnClose = nullptr;
}

TYPED_TEST(WaveDeviceTest, OpenStartStopCloseAHundredTimesLeavesNothingBehind) {
  TypeParam Chain = this->Make(TMMCBMode::cmThread);
  auto* Device = Chain.Device();
  Chain.Feed();
  int Opens = 0, Closes = 0;
  Device->OnOpen = [&](TObject*) { ++Opens; };
  Device->OnClose = [&](TObject*) { ++Closes; };
  auto Cycle = [&] {
    Device->OpenDevice();
    Device->StartDevice();
    PumpMainLoop(1);
    Device->StopDevice();
    Device->CloseDevice();
  };
  Cycle();
  const std::set<std::string> Before = ThreadIds();
  for (int i = 0; i < 100; ++i) Cycle();
  // Every thread the cycles started is gone once the kernel has released it.
  auto Started = [&] {
    std::set<std::string> New;
    for (const std::string& Id : ThreadIds())
      if (!Before.count(Id)) New.insert(Id);
    return New;
  };
  PumpMainLoop(10000, [&] { return Started().empty(); });
  EXPECT_EQ(std::set<std::string>{}, Started());
  EXPECT_EQ(101, Opens);
  EXPECT_EQ(101, Closes);
  EXPECT_EQ(101, this->stops_.load());
  EXPECT_EQ(0, this->errors_.load());
  EXPECT_EQ(nullptr, Device->GetHandle());
}

TYPED_TEST(WaveDeviceTest, PropertySetters) {
  TypeParam Chain = this->Make(TMMCBMode::cmWindow);
  auto* Device = Chain.Device();
  Device->SetNumBuffers(1);
  EXPECT_EQ(4, Device->GetNumBuffers());
  Device->SetNumBuffers(TypeParam::Facts.TooManyBuffers);
  EXPECT_EQ(TypeParam::Facts.MaxBuffers, Device->GetNumBuffers());
  Device->SetBufferSize(10);
  EXPECT_EQ(32, Device->GetBufferSize());
  Device->SetDeviceID(99);
  EXPECT_EQ(InvalidId, Device->GetDeviceID());
  EXPECT_EQ(TypeParam::Facts.NoDevice, Device->GetProductName());
  Device->SetDeviceID(MapperId);
  EXPECT_EQ(TypeParam::Facts.MapperName, Device->GetProductName());

  std::vector<std::string> Boxes;
  auto Previous = SetMMMessageBoxHook([&](const std::string& Caption, const std::string& Text) {
    Boxes.push_back(Caption + "|" + Text);
  });
  Device->SetCallBackMode(TMMCBMode::cmCallback);
  SetMMMessageBoxHook(Previous);
  EXPECT_EQ(TMMCBMode::cmWindow, Device->GetCallBackMode());
  ASSERT_EQ(1u, Boxes.size());
  EXPECT_EQ(std::string(TypeParam::Facts.Caption) +
                "|\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95",
            Boxes[0]);

  Device->SetDeviceID(TypeParam::Number());
  Device->OpenDevice();
  for (auto Change : std::vector<std::function<void()>>{
           [&] { Device->SetDeviceID(Device->GetDeviceID()); },
           [&] { Device->SetCallBackMode(TMMCBMode::cmThread); },
           [&] { Device->SetNumBuffers(8); },
           [&] { Device->SetBufferSize(8192); },
       }) {
    try {
      Change();
      ADD_FAILURE() << "accepted while open";
    } catch (const typename TypeParam::TError& E) {
      EXPECT_EQ("Change to property while device was open", E.Message());
    }
  }
  EXPECT_NO_THROW(Device->SetBufferSize(32));  // unchanged: ignored first
  Device->CloseDevice();
}

}  // namespace
