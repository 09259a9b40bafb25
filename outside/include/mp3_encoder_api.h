#ifndef AURALUX_MP3_ENCODER_API_H
#define AURALUX_MP3_ENCODER_API_H
/* The stream interface of the MP3 encoder libraries ("LAME_ENC.DLL" and "BLADEENC.DLL", one
   source built under both names). A caller fills a BE_CONFIG record, opens a stream with
   beInitStream, pushes 16-bit PCM a chunk at a time through beEncodeChunk, flushes with
   beDeinitStream, ends the stream with beCloseStream and may then patch the VBR/Info frame
   into the finished file with beWriteInfoTag.

   Records are packed and little-endian, as they cross a library boundary. Every function
   uses the C calling convention and returns BE_ERR_SUCCESSFUL (0) on success. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BE_ERR;

#define BE_ERR_SUCCESSFUL 0x00000000u
/* dwConfig names a kind of record this library does not encode. */
#define BE_ERR_INVALID_FORMAT 0x00000001u
/* A field of the record (rate, mode, structure size) or an argument is out of range. */
#define BE_ERR_INVALID_FORMAT_PARAMETERS 0x00000002u
#define BE_ERR_NO_MORE_HANDLES 0x00000003u
/* The handle is unknown, already closed, or (for encoding) already flushed. */
#define BE_ERR_INVALID_HANDLE 0x00000004u
/* More samples were passed than one chunk, so the encoded bytes could overrun the caller's
   output buffer. */
#define BE_ERR_BUFFER_TOO_SMALL 0x00000005u
/* This library's own code: the encoder failed inside, or a file could not be read or
   written. */
#define BE_ERR_ENCODER_FAILURE 0x00000006u

/* dwConfig: the basic MPEG layer-3 record, and the extended record with the encoder's own
   settings. */
#define BE_CONFIG_MP3 0u
#define BE_CONFIG_LAME 256u

/* Channel modes (byMode, nMode). A mono mode means a one-channel input; every other mode means
   an interleaved two-channel input. */
#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

/* nPreset: -1 for none, then the quality presets 0 to 12 and the bit-rate presets 1000 to
   10000 in steps of 1000. */
#define LQP_NOPRESET (-1)
#define LQP_NORMAL_QUALITY 0
#define LQP_LOW_QUALITY 1
#define LQP_HIGH_QUALITY 2
#define LQP_VOICE_QUALITY 3
#define LQP_R3MIX 4
#define LQP_VERYHIGH_QUALITY 5
#define LQP_STANDARD 6
#define LQP_FAST_STANDARD 7
#define LQP_EXTREME 8
#define LQP_FAST_EXTREME 9
#define LQP_INSANE 10
#define LQP_ABR 11
#define LQP_CBR 12
#define LQP_PHONE 1000
#define LQP_SW 2000
#define LQP_AM 3000
#define LQP_FM 4000
#define LQP_VOICE 5000
#define LQP_RADIO 6000
#define LQP_TAPE 7000
#define LQP_HIFI 8000
#define LQP_CD 9000
#define LQP_STUDIO 10000

/* nVbrMethod. */
#define VBR_METHOD_NONE (-1)
#define VBR_METHOD_DEFAULT 0
#define VBR_METHOD_OLD 1
#define VBR_METHOD_NEW 2
#define VBR_METHOD_MTRH 3
#define VBR_METHOD_ABR 4

/* Booleans in the records are 32-bit: any non-zero value (callers write -1) is true. */
typedef int32_t BE_BOOL;

#pragma pack(push, 1)

/* The basic layout (dwConfig BE_CONFIG_MP3): the rate, mode and bit rate of a constant bit-rate
   stream. */
typedef struct BE_CONFIG_BASIC {
  uint32_t dwSampleRate; /* input rate, also the output rate: 32000, 44100 or 48000 and the
                            MPEG-2 and 2.5 rates */
  uint8_t byMode;        /* BE_MP3_MODE_... */
  uint16_t wBitrate;     /* kbit/s */
  BE_BOOL bPrivate;
  BE_BOOL bCRC;
  BE_BOOL bCopyright;
  BE_BOOL bOriginal;
} BE_CONFIG_BASIC;

/* The extended layout (dwConfig BE_CONFIG_LAME), structure version 1. */
typedef struct BE_CONFIG_EXTENDED {
  uint32_t dwStructVersion; /* 1 or later */
  uint32_t dwStructSize;    /* sizeof(BE_CONFIG), at least up to nQuality */
  uint32_t dwSampleRate;    /* input rate */
  uint32_t dwReSampleRate;  /* output rate; 0 encodes at the input rate */
  int32_t nMode;            /* BE_MP3_MODE_... */
  uint32_t dwBitrate;       /* kbit/s; the minimum when VBR is on */
  uint32_t dwMaxBitrate;    /* kbit/s, VBR only; 0 leaves it to the encoder */
  int32_t nPreset;          /* LQP_... */
  uint32_t dwMpegVersion;   /* 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5; the rates decide, this is
                               only informative */
  uint32_t dwPsyModel;
  uint32_t dwEmphasis;
  BE_BOOL bPrivate;
  BE_BOOL bCRC;
  BE_BOOL bCopyright;
  BE_BOOL bOriginal;
  BE_BOOL bWriteVBRHeader; /* reserve the first frame for a VBR/Info tag */
  BE_BOOL bEnableVBR;
  int32_t nVBRQuality;     /* 0 best to 9 */
  uint32_t dwVbrAbr_bps;   /* mean rate of ABR: kbit/s below 8000, else bit/s */
  int32_t nVbrMethod;      /* VBR_METHOD_... */
  BE_BOOL bNoRes;          /* no bit reservoir */
  BE_BOOL bStrictIso;
  uint16_t nQuality;       /* 0 best to 9 in the low byte; the high byte is ignored */
  uint8_t btReserved[237];
} BE_CONFIG_EXTENDED;

typedef struct BE_CONFIG {
  uint32_t dwConfig; /* BE_CONFIG_MP3 or BE_CONFIG_LAME */
  union {
    BE_CONFIG_BASIC basic;
    BE_CONFIG_EXTENDED extended;
  } format;
} BE_CONFIG;

/* Filled by beVersion. */
typedef struct BE_VERSION {
  uint8_t byDLLMajorVersion; /* this interface */
  uint8_t byDLLMinorVersion;
  uint8_t byMajorVersion; /* the encoder engine */
  uint8_t byMinorVersion;
} BE_VERSION;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG is 331 bytes");
static_assert(offsetof(BE_CONFIG, format.basic.dwSampleRate) == 4);
static_assert(offsetof(BE_CONFIG, format.basic.byMode) == 8);
static_assert(offsetof(BE_CONFIG, format.basic.wBitrate) == 9);
static_assert(offsetof(BE_CONFIG, format.basic.bPrivate) == 11);
static_assert(offsetof(BE_CONFIG, format.basic.bCRC) == 15);
static_assert(offsetof(BE_CONFIG, format.basic.bCopyright) == 19);
static_assert(offsetof(BE_CONFIG, format.basic.bOriginal) == 23);
static_assert(offsetof(BE_CONFIG, format.extended.dwStructVersion) == 4);
static_assert(offsetof(BE_CONFIG, format.extended.dwStructSize) == 8);
static_assert(offsetof(BE_CONFIG, format.extended.dwSampleRate) == 12);
static_assert(offsetof(BE_CONFIG, format.extended.dwReSampleRate) == 16);
static_assert(offsetof(BE_CONFIG, format.extended.nMode) == 20);
static_assert(offsetof(BE_CONFIG, format.extended.dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, format.extended.dwMaxBitrate) == 28);
static_assert(offsetof(BE_CONFIG, format.extended.nPreset) == 32);
static_assert(offsetof(BE_CONFIG, format.extended.dwMpegVersion) == 36);
static_assert(offsetof(BE_CONFIG, format.extended.dwPsyModel) == 40);
static_assert(offsetof(BE_CONFIG, format.extended.dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, format.extended.bPrivate) == 48);
static_assert(offsetof(BE_CONFIG, format.extended.bCRC) == 52);
static_assert(offsetof(BE_CONFIG, format.extended.bCopyright) == 56);
static_assert(offsetof(BE_CONFIG, format.extended.bOriginal) == 60);
static_assert(offsetof(BE_CONFIG, format.extended.bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, format.extended.bEnableVBR) == 68);
static_assert(offsetof(BE_CONFIG, format.extended.nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, format.extended.dwVbrAbr_bps) == 76);
static_assert(offsetof(BE_CONFIG, format.extended.nVbrMethod) == 80);
static_assert(offsetof(BE_CONFIG, format.extended.bNoRes) == 84);
static_assert(offsetof(BE_CONFIG, format.extended.bStrictIso) == 88);
static_assert(offsetof(BE_CONFIG, format.extended.nQuality) == 92);
#endif

/* The stream handle; 0 is never a valid stream. Handles are not reused within a process. */
typedef uint32_t HBE_STREAM;

/* Opens a stream for the record. On success *dwSamples is the number of 16-bit values (all
   channels together) per chunk, *dwBufferSize the size of output buffer that beEncodeChunk and
   beDeinitStream need, and *phbeStream the new stream. */
typedef BE_ERR (*BEINITSTREAM)(BE_CONFIG* pbeConfig, uint32_t* dwSamples, uint32_t* dwBufferSize,
                               HBE_STREAM* phbeStream);
/* Encodes nSamples 16-bit values (interleaved for two channels; at most one chunk) into
   pOutput; *pdwOutput is the count of bytes written, possibly 0. */
typedef BE_ERR (*BEENCODECHUNK)(HBE_STREAM hbeStream, uint32_t nSamples, const int16_t* pSamples,
                                uint8_t* pOutput, uint32_t* pdwOutput);
/* Flushes the last frames into pOutput. The stream then encodes nothing more. */
typedef BE_ERR (*BEDEINITSTREAM)(HBE_STREAM hbeStream, uint8_t* pOutput, uint32_t* pdwOutput);
/* Ends the stream. Its finished VBR/Info frame is kept for a later beWriteInfoTag. */
typedef BE_ERR (*BECLOSESTREAM)(HBE_STREAM hbeStream);
typedef void (*BEVERSION)(BE_VERSION* pbeVersion);
/* beWriteInfoTag with the stream closed last. */
typedef BE_ERR (*BEWRITEVBRHEADER)(const char* lpszFileName);
/* Overwrites the placeholder frame of the flushed (open or closed) stream in the named file
   with its VBR/Info frame. The placeholder is the first thing in a raw MP3 file (after an
   ID3v2 tag) or in the data chunk of a WAV file. Nothing is written, and 0 returned, when
   the stream reserved no tag frame. */
typedef BE_ERR (*BEWRITEINFOTAG)(HBE_STREAM hbeStream, const char* lpszFileName);

#ifdef __cplusplus
}
#endif

#endif
