// A library handing out FAKE_MODULES modules, or the same module for every index when
// FAKE_MODULES is negative.

#include "outside/include/dsp_module.h"

namespace {

winampDSPModule Module = {"Counted module", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

winampDSPModule* GetModule(int32_t Index) {
  return FAKE_MODULES < 0 || Index < FAKE_MODULES ? &Module : nullptr;
}

winampDSPHeader Header = {DSP_HEADER_VERSION, "Counted header", GetModule};

}  // namespace

extern "C" winampDSPHeader* winampDSPGetHeader2() { return &Header; }
