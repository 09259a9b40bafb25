// A library of pack-layout modules behind "MMPlugInDSPGetHeader"; it also exports the
// Winamp entry, which a host must not prefer.

#include "engine/fake_plugins/fake_calls.h"
#include "outside/include/dsp_module.h"

namespace {

TFakeDspCalls Calls;

void NoteFormat(const MMPlugInDSPModule* M) {
  Calls.Rate = M->sampleRate;
  Calls.Channels = M->channels;
  Calls.SamplesPerBuffer = M->samplesPerBuffer;
}
int32_t Init(MMPlugInDSPModule* M) {
  ++Calls.Init;
  Calls.Parent = M->hwndParent;
  Calls.Instance = M->hDllInstance;
  NoteFormat(M);
  return 0;
}
int32_t RestartFails(MMPlugInDSPModule* M) {
  ++Calls.Restart;
  NoteFormat(M);
  return 1;
}
// One whole buffer of the size the host announced, every sample bit-inverted.
void Invert(MMPlugInDSPModule* M, void* Data) {
  ++Calls.Process;
  auto* Samples = static_cast<int16_t*>(Data);
  for (int32_t I = 0; I < M->samplesPerBuffer * M->channels; ++I) Samples[I] = static_cast<int16_t>(~Samples[I]);
}
void Quit(MMPlugInDSPModule*) { ++Calls.Quit; }

MMPlugInDSPModule Modules[] = {
    {"Pack invert", nullptr, nullptr, 0, 0, 0, 0, Init, nullptr, Invert, nullptr, nullptr, Quit},
    {"Pack restart fails", nullptr, nullptr, 0, 0, 0, 0, Init, RestartFails, Invert, nullptr, nullptr, Quit},
};

MMPlugInDSPModule* GetModule(int32_t Index) { return Index == 0 || Index == 1 ? &Modules[Index] : nullptr; }

MMPlugInDSPHeader Header = {DSP_HEADER_VERSION_MIN, "Pack header", GetModule};

winampDSPModule* NoModule(int32_t) { return nullptr; }
winampDSPHeader WinampHeader = {DSP_HEADER_VERSION, "Winamp header", NoModule};

}  // namespace

extern "C" MMPlugInDSPHeader* MMPlugInDSPGetHeader() { return &Header; }
extern "C" winampDSPHeader* winampDSPGetHeader2() { return &WinampHeader; }
extern "C" TFakeDspCalls* fakeDspCalls() { return &Calls; }
