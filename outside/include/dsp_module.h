#ifndef AURALUX_DSP_MODULE_H
#define AURALUX_DSP_MODULE_H
/* The binary records of the DSP plug-in interface, shared by the plug-in libraries and the
   host that loads them. A library exports one entry function returning a header; the header
   hands out module records whose functions the host calls with the C calling convention.

   Window handles crossing this interface (hwndParent) are the host's top-level QWidget*, or
   null when the host has no window; hDllInstance is the host's dlopen handle. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The lowest header version a host accepts, and the version of this header. */
#define DSP_HEADER_VERSION_MIN 16
#define DSP_HEADER_VERSION 0x20

typedef struct winampDSPModule winampDSPModule;

struct winampDSPModule {
  const char* description;
  void* hwndParent;
  void* hDllInstance;
  /* Shows the plug-in's own window; window thread. */
  void (*Config)(winampDSPModule* this_mod);
  /* 0 on success; window thread. */
  int32_t (*Init)(winampDSPModule* this_mod);
  /* Processes numsamples frames in place on the host's audio thread; returns the frame count
     it leaves in the buffer. */
  int32_t (*ModifySamples)(winampDSPModule* this_mod, int16_t* samples, int32_t numsamples,
                           int32_t bps, int32_t nch, int32_t srate);
  /* Window thread. */
  void (*Quit)(winampDSPModule* this_mod);
  void* userData;
};

typedef struct winampDSPHeader {
  int32_t version;
  const char* description;
  /* The module record for index, or null past the last module. */
  winampDSPModule* (*getModule)(int32_t index);
} winampDSPHeader;

/* The type of the exported entry functions ("winampDSPGetHeader2" and its older names). */
typedef winampDSPHeader* (*winampDSPGetHeaderType)(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#if defined(__cplusplus) && defined(__LP64__)
static_assert(offsetof(winampDSPHeader, version) == 0);
static_assert(offsetof(winampDSPHeader, description) == 8);
static_assert(offsetof(winampDSPHeader, getModule) == 16);
static_assert(sizeof(winampDSPHeader) == 24);
static_assert(offsetof(winampDSPModule, description) == 0);
static_assert(offsetof(winampDSPModule, hwndParent) == 8);
static_assert(offsetof(winampDSPModule, hDllInstance) == 16);
static_assert(offsetof(winampDSPModule, Config) == 24);
static_assert(offsetof(winampDSPModule, Init) == 32);
static_assert(offsetof(winampDSPModule, ModifySamples) == 40);
static_assert(offsetof(winampDSPModule, Quit) == 48);
static_assert(offsetof(winampDSPModule, userData) == 56);
static_assert(sizeof(winampDSPModule) == 64);
#endif

#endif /* AURALUX_DSP_MODULE_H */
