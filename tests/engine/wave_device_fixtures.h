#pragma once
// What the wave input and output tests share: a fixture on the virtual devices with an
// owner for the chain and counts of a device's stops and errors, the number of a virtual
// device by its name, the process's thread ids (a leak check), and a chain for each
// direction: a source and an output on the silent virtual output, an input on the silent
// virtual input and a sink.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <dirent.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/component.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"

namespace wavetest {

// The number of the device called Name among Count devices; -2 (no device) when none is.
inline std::int32_t DeviceNumber(UINT (*Count)(), std::string (*NameOf)(std::int32_t), const char* Name) {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(Count()); ++i)
    if (NameOf(i) == Name) return i;
  return -2;
}

// The ids of the process's threads. A thread that was joined may still be listed for a
// moment, until the kernel has released it.
inline std::set<std::string> ThreadIds() {
  std::set<std::string> Ids;
  if (DIR* D = opendir("/proc/self/task")) {
    while (dirent* E = readdir(D))
      if (E->d_name[0] != '.') Ids.insert(E->d_name);
    closedir(D);
  }
  return Ids;
}

class TWaveDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualWaveResetHooks();
    VirtualWaveSetClock(TVirtualClock::vcFast);
    owner_ = chaintest::MakeOwner();
  }
  void TearDown() override {
    // A test's handler writes to its own frame, gone by now: what freeing the devices
    // reports goes to the default handler.
    SetApplicationExceptionHandler({});
    owner_.reset();
    VirtualWaveResetHooks();
  }

  // Counts Device's stops (and those that ran on the main thread) and errors.
  template <class TDevice>
  void CountEvents(TDevice* Device) {
    Device->OnStop = [this](TObject*) {
      ++stops_;
      stopsOnMain_ += IsMainThread();
    };
    Device->OnError = [this](TObject*) { ++errors_; };
  }

  TComponentPtr<TComponent> owner_;
  std::atomic<int> stops_{0};
  std::atomic<int> stopsOnMain_{0};
  std::atomic<int> errors_{0};
};

inline std::int32_t OutputNumber(const char* Name) {
  return DeviceNumber(&waveOutGetNumDevs, &GetWaveOutDeviceName, Name);
}
inline std::int32_t InputNumber(const char* Name) {
  return DeviceNumber(&waveInGetNumDevs, &GetWaveInDeviceName, Name);
}

// A source that can also give nothing at all.
class TTestSource : public chaintest::TFakeSource {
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

// Keeps what is pushed; pushes may come from the input's worker thread.
class TLockedSink : public chaintest::TCaptureSink {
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
  std::vector<std::uint8_t> Copy() {
    std::lock_guard<std::mutex> Guard(Lock);
    return Captured;
  }
  std::mutex Lock;
};

// A source of Data linked to a new output on the silent virtual device: 4 buffers of 4096
// bytes of 16-bit stereo at 44100 Hz (no format with WithFormat false).
struct TOutputChain {
  TOutputChain(TComponent* Owner, std::vector<std::uint8_t> Data, TMMCBMode Mode, bool WithFormat = true) {
    Source = new TTestSource(Owner, std::move(Data));
    if (WithFormat) {
      const WAVEFORMATEX F = chaintest::PcmFormat();
      Source->SetWaveFormat(&F);
    }
    Device = new TMMWaveOut(Owner);
    Device->SetDeviceID(OutputNumber(kVirtualSilentOutput));
    Device->SetBufferSize(4096);
    Device->SetNumBuffers(4);
    Device->SetCallBackMode(Mode);
    Device->SetInput(Source);
  }
  void Free() {
    Device->Free();
    Source->Free();
  }

  TTestSource* Source = nullptr;
  TMMWaveOut* Device = nullptr;
};

// A new input on the silent virtual device, 16-bit stereo at 44100 Hz in 4 buffers of 8192
// bytes, with a sink behind it.
struct TInputChain {
  TInputChain(TComponent* Owner, TMMCBMode Mode) {
    Device = new TMMWaveIn(Owner);
    Device->SetDeviceID(InputNumber(kVirtualSilentInput));
    Device->SetBitLength(TMMBits::b16Bit);
    Device->SetMode(TMMMode::mStereo);
    Device->SetSampleRate(44100);
    Device->SetBufferSize(8192);
    Device->SetNumBuffers(4);
    Device->SetCallBackMode(Mode);
    Sink = new TLockedSink(Owner, "Sink", nullptr);
    Device->SetOutput(Sink);
  }
  void Free() {
    Device->Free();
    Sink->Free();
  }

  TMMWaveIn* Device = nullptr;
  TLockedSink* Sink = nullptr;
};

}  // namespace wavetest
