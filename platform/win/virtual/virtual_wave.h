#pragma once
// The virtual wave devices, always present after ALSA's:
//   outputs "Virtual Cable Input" (what is played there while "Virtual Cable Output" is
//           open can be captured from it, at most the cable's buffer of 50 ms late;
//           nothing played earlier) and "Virtual Silent Output";
//   inputs  "Virtual Cable Output" and "Virtual Silent Input" (yields silence).
// The functions below are test hooks, not user-visible: they choose the clock the devices
// run on, record what an output played, feed an input from a buffer, and inject failures.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"
#include "platform/win/wave_api.h"

inline constexpr const char* kVirtualCableInput = "Virtual Cable Input";
inline constexpr const char* kVirtualCableOutput = "Virtual Cable Output";
inline constexpr const char* kVirtualSilentOutput = "Virtual Silent Output";
inline constexpr const char* kVirtualSilentInput = "Virtual Silent Input";

enum class TVirtualClock {
  vcRealTime,  // frames move at the device's sample rate
  vcFast,      // as fast as the buffers arrive
  vcStepped,   // only as far as VirtualWaveAdvance lets them
};

// A device moves its frames in periods of 1/kVirtualPeriodsPerSecond s: a capture hands on
// a period once all of it was recorded, a playback finishes a buffer once the period holding
// its end was played.
inline constexpr std::int64_t kVirtualPeriodsPerSecond = 200;

void VirtualWaveSetClock(TVirtualClock Clock);
// Stepped clock: lets every open virtual device (only the named one when DeviceName is
// given) move Frames more frames.
void VirtualWaveAdvance(std::int64_t Frames, const std::string& DeviceName = {});

// Keeps (or stops keeping) every byte played on the named output; reading takes them.
void VirtualWaveRecordOutput(const std::string& DeviceName, bool Record);
std::vector<std::uint8_t> VirtualWaveTakePlayed(const std::string& DeviceName);

// The named input yields Data first, silence after it.
void VirtualWaveFeedInput(const std::string& DeviceName, std::vector<std::uint8_t> Data);
// Bytes of the feed not yet captured.
std::size_t VirtualWaveFeedLeft(const std::string& DeviceName);

struct TVirtualWaveFault {
  MMRESULT OpenError = MMSYSERR_NOERROR;   // open and query answer this
  std::int64_t FailAfterBytes = -1;        // the running device fails after this many bytes
};
void VirtualWaveInjectFault(const std::string& DeviceName, const TVirtualWaveFault& Fault);

// Back to the defaults: real-time clock, no recording, no feeds, no faults.
void VirtualWaveResetHooks();

// The position counter of an open output starts at Frames (wrap tests).
void WaveOutSetPositionOriginForTest(HWAVEOUT Handle, std::uint64_t Frames);
