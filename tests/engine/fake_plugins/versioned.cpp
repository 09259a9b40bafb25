// A library whose first entry ("winampDSPGetHeader") hands out a header of version
// FAKE_VERSION with one pack module; its later entry would pass any version test.

#include "outside/include/dsp_module.h"

namespace {

MMPlugInDSPModule Module = {"Versioned module", nullptr, nullptr, 0, 0, 0, 0,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
MMPlugInDSPModule* GetModule(int32_t Index) { return Index == 0 ? &Module : nullptr; }
MMPlugInDSPHeader Header = {FAKE_VERSION, "Versioned header", GetModule};

winampDSPModule* NoModule(int32_t) { return nullptr; }
winampDSPHeader LaterHeader = {DSP_HEADER_VERSION, "Later entry", NoModule};

}  // namespace

extern "C" MMPlugInDSPHeader* winampDSPGetHeader() { return &Header; }
extern "C" winampDSPHeader* winampDSPGetHeader2() { return &LaterHeader; }
