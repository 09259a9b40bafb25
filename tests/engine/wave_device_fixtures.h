#pragma once
// What the wave input and output tests share: a fixture on the virtual devices with an
// owner for the chain and counts of a device's stops and errors, the number of a virtual
// device by its name, and the process's thread count (a leak check).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <dirent.h>
#include <string>

#include "engine/chain_fixtures.h"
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

inline int ThreadCount() {
  int Count = 0;
  if (DIR* D = opendir("/proc/self/task")) {
    while (dirent* E = readdir(D))
      if (E->d_name[0] != '.') ++Count;
    closedir(D);
  }
  return Count;
}

class TWaveDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualWaveResetHooks();
    VirtualWaveSetClock(TVirtualClock::vcFast);
    owner_ = chaintest::MakeOwner();
  }
  void TearDown() override {
    owner_.reset();
    SetApplicationExceptionHandler({});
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

}  // namespace wavetest
