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

/* The type of the entry function "winampDSPGetHeader2". */
typedef winampDSPHeader* (*winampDSPGetHeaderType)(void);

/* What a library may tell a host that renders files through its Winamp-layout modules,
   handed out by an optional second entry "winampDSPGetStream" beside "winampDSPGetHeader2".
   A host that finds no such entry, or a version below DSP_STREAM_VERSION_MIN, takes every
   module as one without a delay and without a stream state it can clear. */
#define DSP_STREAM_VERSION_MIN 1
#define DSP_STREAM_VERSION 1

typedef struct winampDSPStream {
  int32_t version;
  /* Forgets the sound of every buffer before: the module's filter histories, delay lines,
     tails and the gains that follow the signal. Its settings, presets and windows stay as
     they are. From the next ModifySamples on the module runs as it ran on its first buffer
     after Init. The host calls it while no buffer passes the module. */
  void (*Clear)(winampDSPModule* this_mod);
  /* The frames by which ModifySamples' output trails its input with the module's settings
     as they are now, at srate frames a second; 0 for none. Any thread. */
  int32_t (*Latency)(winampDSPModule* this_mod, int32_t srate);
} winampDSPStream;

/* The type of the entry function "winampDSPGetStream". */
typedef winampDSPStream* (*winampDSPGetStreamType)(void);

/* The component pack's own module record, handed out through the entries
   "winampDSPGetHeader" and "MMPlugInDSPGetHeader". The host writes the stream's format
   before Init and Restart; Process then works in place on one whole buffer of
   samplesPerBuffer frames, and the byte count stays. */
typedef struct MMPlugInDSPModule MMPlugInDSPModule;

struct MMPlugInDSPModule {
  const char* description;
  void* hwndParent;
  void* hDllInstance;
  int32_t sampleRate;
  int32_t channels;
  int32_t samplesPerBuffer;
  int32_t reserved0;
  /* 0 on success; window thread. */
  int32_t (*Init)(MMPlugInDSPModule* this_mod);
  /* 0 on success; may be null (nothing to restart). */
  int32_t (*Restart)(MMPlugInDSPModule* this_mod);
  /* Host's audio thread. */
  void (*Process)(MMPlugInDSPModule* this_mod, void* data);
  void* reserved1;
  void* reserved2;
  /* Window thread. */
  void (*Quit)(MMPlugInDSPModule* this_mod);
};

/* The header of the pack's entries: the layout of winampDSPHeader, handing out pack
   module records. */
typedef struct MMPlugInDSPHeader {
  int32_t version;
  const char* description;
  MMPlugInDSPModule* (*getModule)(int32_t index);
} MMPlugInDSPHeader;

/* The type of the entries "winampDSPGetHeader" and "MMPlugInDSPGetHeader". */
typedef MMPlugInDSPHeader* (*MMPlugInDSPGetHeaderType)(void);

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
static_assert(offsetof(winampDSPStream, version) == 0);
static_assert(offsetof(winampDSPStream, Clear) == 8);
static_assert(offsetof(winampDSPStream, Latency) == 16);
static_assert(sizeof(winampDSPStream) == 24);
static_assert(offsetof(MMPlugInDSPHeader, version) == 0);
static_assert(offsetof(MMPlugInDSPHeader, description) == 8);
static_assert(offsetof(MMPlugInDSPHeader, getModule) == 16);
static_assert(sizeof(MMPlugInDSPHeader) == 24);
static_assert(offsetof(MMPlugInDSPModule, description) == 0);
static_assert(offsetof(MMPlugInDSPModule, hwndParent) == 8);
static_assert(offsetof(MMPlugInDSPModule, hDllInstance) == 16);
static_assert(offsetof(MMPlugInDSPModule, sampleRate) == 24);
static_assert(offsetof(MMPlugInDSPModule, channels) == 28);
static_assert(offsetof(MMPlugInDSPModule, samplesPerBuffer) == 32);
static_assert(offsetof(MMPlugInDSPModule, Init) == 40);
static_assert(offsetof(MMPlugInDSPModule, Restart) == 48);
static_assert(offsetof(MMPlugInDSPModule, Process) == 56);
static_assert(offsetof(MMPlugInDSPModule, Quit) == 80);
static_assert(sizeof(MMPlugInDSPModule) == 88);
#endif

#endif /* AURALUX_DSP_MODULE_H */
