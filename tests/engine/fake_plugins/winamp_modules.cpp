// A library of Winamp-layout modules, one per behaviour a host must survive. Built with
// FAKE_STREAM it also exports the stream entry: its modules count their clears and state a
// delay of one frame per 1000 Hz of the rate, which the Delay module keeps and a clear
// empties.

#include <atomic>
#include <cfenv>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "engine/fake_plugins/fake_calls.h"
#include "outside/include/dsp_module.h"

namespace {

TFakeDspCalls Calls;
std::atomic<int> Inside{0};

// Counts a call that begins while another one runs; the module keeps one state, so its
// host must never let that happen.
class TCallScope {
 public:
  TCallScope() {
    if (Inside.fetch_add(1) > 0) ++Calls.Overlaps;
  }
  ~TCallScope() { Inside.fetch_sub(1); }
};

int32_t InitOk(winampDSPModule* M) {
  ++Calls.Init;
  Calls.Parent = M->hwndParent;
  Calls.Instance = M->hDllInstance;
  return 0;
}
int32_t InitFails(winampDSPModule*) {
  ++Calls.Init;
  return 1;
}
void QuitCounted(winampDSPModule*) { ++Calls.Quit; }
void QuitThrows(winampDSPModule*) {
  ++Calls.Quit;
  throw std::runtime_error("quit failed");
}

// Every sample bit-inverted: a change that is easy to check and undo.
int32_t Invert(winampDSPModule*, int16_t* Samples, int32_t Frames, int32_t, int32_t Nch, int32_t) {
  TCallScope Scope;
  ++Calls.Process;
  for (int32_t I = 0; I < Frames * Nch; ++I) Samples[I] = static_cast<int16_t>(~Samples[I]);
  return Frames;
}
// Every frame twice: the buffer comes back twice as long.
int32_t Double(winampDSPModule*, int16_t* Samples, int32_t Frames, int32_t, int32_t Nch, int32_t) {
  ++Calls.Process;
  for (int32_t F = Frames - 1; F >= 0; --F) {
    std::memmove(Samples + 2 * F * Nch, Samples + F * Nch, sizeof(int16_t) * Nch);
    std::memmove(Samples + (2 * F + 1) * Nch, Samples + 2 * F * Nch, sizeof(int16_t) * Nch);
  }
  return 2 * Frames;
}
int32_t Drop(winampDSPModule*, int16_t*, int32_t, int32_t, int32_t, int32_t) {
  ++Calls.Process;
  return 0;
}
int32_t Throw(winampDSPModule*, int16_t*, int32_t, int32_t, int32_t, int32_t) {
  ++Calls.Process;
  throw std::runtime_error("processing failed");
}
// Notes the rounding mode it was called in and leaves another one behind.
int32_t ChangeRounding(winampDSPModule*, int16_t*, int32_t Frames, int32_t, int32_t, int32_t) {
  ++Calls.Process;
  Calls.RoundingSeen = std::fegetround();
  std::fesetround(FE_UPWARD);
  return Frames;
}
int32_t Overclaim(winampDSPModule*, int16_t*, int32_t, int32_t, int32_t, int32_t) {
  ++Calls.Process;
  return INT32_MAX;
}

// The samples of the last Rate / 1000 frames, which come out in place of the newest ones:
// the output trails the input by that many frames, and a clear in the middle of a stream
// leaves a gap of silence there.
constexpr int32_t kMaxDelaySamples = 2 * 192 * 8;
int16_t DelayLine[kMaxDelaySamples] = {};
int32_t DelayAt = 0;
int32_t Delay(winampDSPModule*, int16_t* Samples, int32_t Frames, int32_t, int32_t Nch, int32_t Rate) {
  TCallScope Scope;
  ++Calls.Process;
  const int32_t Length = Rate / 1000 * Nch;
  if (Length <= 0 || Length > kMaxDelaySamples) return Frames;
  for (int32_t I = 0; I < Frames * Nch; ++I) {
    DelayAt %= Length;
    const int16_t Out = DelayLine[DelayAt];
    DelayLine[DelayAt++] = Samples[I];
    Samples[I] = Out;
  }
  return Frames;
}

winampDSPModule Modules[] = {
    {"Invert", nullptr, nullptr, nullptr, InitOk, Invert, QuitCounted, nullptr},
    {"Double", nullptr, nullptr, nullptr, InitOk, Double, QuitCounted, nullptr},
    {"Drop", nullptr, nullptr, nullptr, InitOk, Drop, QuitCounted, nullptr},
    {"Init fails", nullptr, nullptr, nullptr, InitFails, Invert, QuitCounted, nullptr},
    {"Throws", nullptr, nullptr, nullptr, InitOk, Throw, QuitThrows, nullptr},
    {"Rounding", nullptr, nullptr, nullptr, InitOk, ChangeRounding, QuitCounted, nullptr},
    {"Overclaim", nullptr, nullptr, nullptr, InitOk, Overclaim, QuitCounted, nullptr},
    {"No Init", nullptr, nullptr, nullptr, nullptr, Invert, QuitCounted, nullptr},
    {"Delay", nullptr, nullptr, nullptr, InitOk, Delay, QuitCounted, nullptr},
};

winampDSPModule* GetModule(int32_t Index) {
  return Index >= 0 && Index < static_cast<int32_t>(sizeof(Modules) / sizeof(Modules[0])) ? &Modules[Index] : nullptr;
}

winampDSPHeader Header = {DSP_HEADER_VERSION, "Winamp fakes", GetModule};

}  // namespace

extern "C" winampDSPHeader* winampDSPGetHeader2() { return &Header; }

#ifdef FAKE_STREAM
namespace {
void ClearCounted(winampDSPModule*) {
  ++Calls.Clear;
  if (Calls.FailClears > 0) {
    --Calls.FailClears;
    throw std::runtime_error("clear failed");
  }
  std::memset(DelayLine, 0, sizeof(DelayLine));
  DelayAt = 0;
}
int32_t FramePerKilohertz(winampDSPModule*, int32_t Rate) { return Rate / 1000; }
winampDSPStream Stream = {DSP_STREAM_VERSION, ClearCounted, FramePerKilohertz};
}  // namespace

extern "C" winampDSPStream* winampDSPGetStream() { return &Stream; }
#endif
extern "C" TFakeDspCalls* fakeDspCalls() { return &Calls; }
