#pragma once
// Pieces the wave input and the wave output share: device names and capabilities, error
// texts, the callback-mode check, buffer headers, the wrap of the device's position
// counter and the hand-off of a failure from the data handling to the main thread.
// Each caller keeps its own error path (OnError, then its own exception class), so these
// report failures by result and leave raising to the device.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/allocator.h"
#include "engine/device_id.h"
#include "engine/dsp_component.h"
#include "engine/mm_types.h"
#include "engine/wave_device_thread.h"
#include "engine/wave_format.h"
#include "platform/win/sync.h"
#include "platform/win/wave_api.h"

// The product name in a capability record, which need not end with a zero.
std::string WaveCapsName(const char* Name);

// The product name of device DeviceID (-1: the mapper); empty when there is no such
// device or the query fails.
template <class TCaps>
std::string WaveDeviceName(UINT (*GetNumDevs)(), MMRESULT (*GetDevCaps)(UINT, TCaps*, UINT), std::int32_t DeviceID) {
  if (DeviceID < -1 || DeviceID >= static_cast<std::int32_t>(GetNumDevs())) return {};
  TCaps Caps{};
  if (GetDevCaps(static_cast<UINT>(DeviceID), &Caps, sizeof Caps) != MMSYSERR_NOERROR) return {};
  return WaveCapsName(Caps.szPname);
}

// Fills ProductName and DriverVersion from the capabilities of device Value when it is
// one of NumDevs (ProductName stays as given otherwise) and returns the id to keep:
// InvalidId for an id below -1 or not below the count. LastResult gets the query's result.
template <class TCaps>
TMMDeviceId SelectWaveDevice(MMRESULT (*GetDevCaps)(UINT, TCaps*, UINT), std::int32_t NumDevs, TMMDeviceId Value,
                             std::string& ProductName, DWORD& DriverVersion, MMRESULT& LastResult) {
  DriverVersion = 0;
  if (NumDevs > 0 && Value >= -1 && Value < NumDevs) {
    TCaps Caps{};
    LastResult = GetDevCaps(static_cast<UINT>(Value), &Caps, sizeof Caps);
    if (LastResult == MMSYSERR_NOERROR) {
      ProductName = WaveCapsName(Caps.szPname);
      DriverVersion = Caps.vDriverVersion;
    }
  }
  return (Value < -1 || Value >= NumDevs) ? InvalidId : Value;
}

// The device's text for Result, or the pack's "unknown error" text when it has none.
std::string WaveErrorText(MMRESULT (*GetErrorText)(MMRESULT, char*, UINT), MMRESULT Result);

// False, after a message box titled Caption says why, for cmCallback where the system
// does not allow it.
bool CallBackModeAllowed(TMMCBMode Value, const char* Caption);

// A zeroed header with BufferSize bytes of data behind it; nullptr when the allocator has
// no room.
PMMBufferHeader AllocWaveHeader(TMMAllocator& Allocator, std::int32_t BufferSize);
void FreeWaveHeaders(TMMAllocator& Allocator, PMMBufferHeader* Headers, std::size_t Count);
// Waits a bounded spin for the device to mark Header done and marks it done if it never
// did, so it can be unprepared.
void SettleWaveHeader(WAVEHDR& Header);

// The sample position of a device whose 32-bit counter wraps. The owner guards it.
struct TMMPositionWrap {
  // A counter that went back by a large step has wrapped. Its period is the power of two
  // above the last reading (at least 2^20), so no sample is lost at the wrap.
  void Track(std::uint32_t Position) {
    if (Position < LastPosition && LastPosition - Position >= 0xFFFF) {
      WrapValue = static_cast<std::int64_t>((LastPosition & 0xFFF00000u) | 0x000FFFFFu) + 1;
      ++WrapCount;
    }
    LastPosition = Position;
  }
  // Forgets the wraps seen; the last reading stays.
  void ClearWraps() {
    WrapCount = 0;
    WrapValue = 0;
  }
  void Clear() {
    LastPosition = 0;
    ClearWraps();
  }
  // The samples the wraps seen so far stand for.
  std::int64_t Wrapped() const { return WrapCount * WrapValue; }

  std::uint32_t LastPosition = 0;
  std::int32_t WrapCount = 0;
  std::int64_t WrapValue = 0;
};

// Reads the device position in samples, asking for bytes when the device does not count
// samples. Returns the failing result of the byte query, else MMSYSERR_NOERROR.
template <class THandle>
MMRESULT ReadWavePosition(MMRESULT (*GetPosition)(THandle, MMTIME*, UINT), THandle Handle,
                          const WAVEFORMATEX* Format, std::uint32_t& Samples) {
  MMTIME Time{};
  Time.wType = TIME_SAMPLES;
  MMRESULT Result = GetPosition(Handle, &Time, sizeof Time);
  if (Result == MMSYSERR_NOERROR && Time.wType == TIME_SAMPLES) {
    Samples = Time.u.sample;
    return MMSYSERR_NOERROR;
  }
  Time.wType = TIME_BYTES;
  Result = GetPosition(Handle, &Time, sizeof Time);
  if (Result != MMSYSERR_NOERROR) return Result;
  Samples = static_cast<std::uint32_t>(WaveBytesToSamples64(Format, Time.u.cb));
  return MMSYSERR_NOERROR;
}

// Makes Thread, a TMMWaveDeviceThread of the device Owner, and starts it; false when it
// could not be made or did not come up in time (Thread may then hold the late one, which
// EndWaveThread ends).
template <class TThread>
bool StartWaveThread(std::unique_ptr<TThread>& Thread, TMMDSPComponent* Owner, TThreadPriority Priority,
                     TWndMethod Handler, std::function<void(std::exception_ptr)> OnFailure) {
  constexpr DWORD ThreadWaitMs = 5000;
  try {
    Thread = std::make_unique<TThread>(Owner, Priority, std::move(Handler));
  } catch (const std::exception&) {
    // The callers raise the device's "could not create thread" error for this.
    Thread.reset();
    return false;
  }
  Thread->OnFailure = std::move(OnFailure);
  return Thread->Launch(ThreadWaitMs);
}

template <class TThread>
void EndWaveThread(std::unique_ptr<TThread>& Thread) {
  if (!Thread) return;
  Thread->Finish();
  Thread.reset();
}

// Carries what the data handling raised off the main thread to the device's hidden
// window, where the device closes and the application's handler shows it.
class TMMWaveFailureHandOff {
 public:
  // Any thread: keeps Error and posts MM_WAVEDEVICE_FAILED to Window.
  void Post(std::exception_ptr Error, HWND Window);
  // The kept failure, nullptr when there is none; forgets it.
  std::exception_ptr Take();

 private:
  TCriticalSection lock_;
  std::exception_ptr error_;
};
