#pragma once
// The Audio Compression Manager in the msacm shape: version and metrics, format
// suggestion, tag and format details and enumeration, conversion streams and the format
// chooser. Everything runs in this process: PCM to PCM at any rate, 8 and 16 bits, mono
// and stereo; Microsoft ADPCM and IMA ADPCM; CCITT A-law and mu-law.
//
// Results are the multimedia codes of platform/win/types.h and the ACMERR_ codes below;
// nothing throws. Records that never leave the process keep their natural layout, so a
// cbStruct is always the sizeof of the record here. The driver arguments (HACMDRIVER,
// HACMOBJ) must be nullptr: this manager has no drivers to open.
//
// Any function may run on any thread. A stream may be used from one thread while other
// streams convert on others; calls on the same stream are serialised.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/win/types.h"

struct HACMSTREAM__;
using HACMSTREAM = HACMSTREAM__*;
struct HACMDRIVER__;
using HACMDRIVER = HACMDRIVER__*;
struct HACMDRIVERID__;
using HACMDRIVERID = HACMDRIVERID__*;
struct HACMOBJ__;
using HACMOBJ = HACMOBJ__*;
// Filters are not offered; a filter passed to acmStreamOpen is refused.
struct WAVEFILTER;

// The tags converted here beside WAVE_FORMAT_PCM (media/ names tag 2 WAVE_FORMAT_ADPCM).
constexpr WORD WAVE_FORMAT_MS_ADPCM = 0x0002;
constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;

#pragma pack(push, 1)
// IMA ADPCM: the base record and the samples (per channel) a block holds.
struct IMAADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
};
// Microsoft ADPCM: the base record, the samples per block, then wNumCoef pairs of
// 16-bit predictor coefficients (iCoef1, iCoef2) in the extra bytes.
struct MSADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
  WORD wNumCoef;
};
#pragma pack(pop)
static_assert(sizeof(IMAADPCMWAVEFORMAT) == 20);
static_assert(sizeof(MSADPCMWAVEFORMAT) == 22);

constexpr MMRESULT ACMERR_BASE = 512;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;
constexpr MMRESULT ACMERR_CANCELED = ACMERR_BASE + 3;

// ---- Binding ----------------------------------------------------------------------------

// What the program's binding finds: normally present as version 4.00. Tests switch the
// manager to absent or to an old version to reach the callers' fallbacks.
struct AcmPresence {
  bool Present = true;
  DWORD Version = 0x04000000;
};
void SetAcmPresence(const AcmPresence& Presence);
AcmPresence GetAcmPresence();

// The entry point of the given exported name ("acmStreamOpen", "acmFormatTagDetailsA", ...)
// as a binding looks it up; nullptr for a name not served here (the driver and filter
// functions, acmStreamReset) and for every name while the manager is absent.
void* AcmGetProcAddress(const char* Name);

// High byte major, next byte minor, low word build: 0x04000000 is "4.00".
DWORD acmGetVersion();

constexpr UINT ACM_METRIC_COUNT_DRIVERS = 1;
constexpr UINT ACM_METRIC_COUNT_CODECS = 2;
constexpr UINT ACM_METRIC_COUNT_CONVERTERS = 3;
constexpr UINT ACM_METRIC_COUNT_FILTERS = 4;
constexpr UINT ACM_METRIC_COUNT_DISABLED = 5;
constexpr UINT ACM_METRIC_COUNT_HARDWARE = 6;
constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
constexpr UINT ACM_METRIC_MAX_SIZE_FILTER = 51;
// Writes one DWORD to Metric. MMSYSERR_NOTSUPPORTED for any other metric.
MMRESULT acmMetrics(HACMOBJ Object, UINT Metric, void* Value);

// ---- Format suggestion ------------------------------------------------------------------

constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr DWORD ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr DWORD ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr DWORD ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
constexpr DWORD ACM_FORMATSUGGESTF_TYPEMASK = 0x00FF0000;

// A destination format Source converts to in one stream, keeping each field of Dest the
// flags fix and taking the rest from Source: PCM when the tag is free (the bits of a PCM
// source, else 16), the source's channels and rate when those are free, the codec's own
// block layout. ACMERR_NOTPOSSIBLE when no such format exists (a codec never changes rate
// or channels) or Source is not a format of this manager; MMSYSERR_INVALPARAM when
// DestSize cannot hold the suggestion.
MMRESULT acmFormatSuggest(HACMDRIVER Driver, const WAVEFORMATEX* Source, WAVEFORMATEX* Dest, DWORD DestSize,
                          DWORD Flags);

// ---- Tag and format details -------------------------------------------------------------

constexpr DWORD ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;
constexpr DWORD ACMFORMATDETAILS_FORMAT_CHARS = 128;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001;
constexpr DWORD ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x00000002;

struct ACMFORMATTAGDETAILS {
  DWORD cbStruct;
  DWORD dwFormatTagIndex;
  DWORD dwFormatTag;
  DWORD cbFormatSize;
  DWORD fdwSupport;
  DWORD cStandardFormats;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
struct ACMFORMATDETAILS {
  DWORD cbStruct;
  DWORD dwFormatIndex;
  DWORD dwFormatTag;
  DWORD fdwSupport;
  WAVEFORMATEX* pwfx;
  DWORD cbwfx;
  char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
};

constexpr DWORD ACM_FORMATTAGDETAILSF_INDEX = 0;
constexpr DWORD ACM_FORMATTAGDETAILSF_FORMATTAG = 1;
constexpr DWORD ACM_FORMATTAGDETAILSF_LARGESTSIZE = 2;
// INDEX: the tag of dwFormatTagIndex; FORMATTAG: the tag dwFormatTag; LARGESTSIZE: the tag
// with the largest format record of all (dwFormatTag 0) or of dwFormatTag. Names are
// spelled as the wave format helpers spell them ("PCM", "IMA ADPCM", "CCITT A-Law").
// ACMERR_NOTPOSSIBLE for a tag or index not served.
MMRESULT acmFormatTagDetails(HACMDRIVER Driver, ACMFORMATTAGDETAILS* Details, DWORD Flags);

constexpr DWORD ACM_FORMATDETAILSF_INDEX = 0;
constexpr DWORD ACM_FORMATDETAILSF_FORMAT = 1;
// FORMAT: describes the format in pwfx ("44.100 kHz, 16 Bit, Stereo", the bits being the
// byte rate's: "22.050 kHz, 4 Bit, Mono" for IMA ADPCM); INDEX: writes standard format
// dwFormatIndex of dwFormatTag into pwfx (cbwfx must hold it) and describes it.
MMRESULT acmFormatDetails(HACMDRIVER Driver, ACMFORMATDETAILS* Details, DWORD Flags);

// ---- Enumeration ------------------------------------------------------------------------

// Callbacks run on the caller's thread, once per item, while they return nonzero.
using ACMFORMATTAGENUMCB = BOOL (*)(HACMDRIVERID Driver, ACMFORMATTAGDETAILS* Details, DWORD_PTR Instance,
                                    DWORD Support);
using ACMFORMATENUMCB = BOOL (*)(HACMDRIVERID Driver, ACMFORMATDETAILS* Details, DWORD_PTR Instance,
                                 DWORD Support);

// Every tag, PCM first.
MMRESULT acmFormatTagEnum(HACMDRIVER Driver, ACMFORMATTAGDETAILS* Details, ACMFORMATTAGENUMCB Callback,
                          DWORD_PTR Instance, DWORD Flags);

constexpr DWORD ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
constexpr DWORD ACM_FORMATENUMF_NCHANNELS = 0x00020000;
constexpr DWORD ACM_FORMATENUMF_NSAMPLESPERSEC = 0x00040000;
constexpr DWORD ACM_FORMATENUMF_WBITSPERSAMPLE = 0x00080000;
constexpr DWORD ACM_FORMATENUMF_CONVERT = 0x00100000;
constexpr DWORD ACM_FORMATENUMF_SUGGEST = 0x00200000;
constexpr DWORD ACM_FORMATENUMF_HARDWARE = 0x00400000;
constexpr DWORD ACM_FORMATENUMF_INPUT = 0x00800000;
constexpr DWORD ACM_FORMATENUMF_OUTPUT = 0x01000000;
// The standard formats of every tag (rates 8000 to 48000, PCM also 88200 and 96000; mono and
// stereo; PCM 8 and 16 bits), each written into Details->pwfx before its callback. The
// field flags keep formats whose field equals that of the format pwfx holds on entry;
// CONVERT keeps those that format converts to, SUGGEST those acmFormatSuggest gives for it
// with the tag fixed. INPUT and OUTPUT restrict nothing (every format is both); HARDWARE
// leaves nothing.
MMRESULT acmFormatEnum(HACMDRIVER Driver, ACMFORMATDETAILS* Details, ACMFORMATENUMCB Callback,
                       DWORD_PTR Instance, DWORD Flags);

// ---- Streams ----------------------------------------------------------------------------

constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x00000002;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;

// Opens a stream from Source to Dest (*Stream may be nullptr with QUERY, which only
// answers whether it would open). Conversions: PCM to PCM in any combination of rate,
// 8/16 bits and 1/2 channels; a codec tag to or from PCM of 8 or 16 bits at the codec
// format's rate and channels. A rate change without NONREALTIME uses a resampler that
// looks ahead only a few frames, so every block of more than a handful of frames gives
// output; with NONREALTIME it uses a high-quality filter whose output lags by up to about
// 1400 frames (times the rate ratio when raising it), released at END.
// ACMERR_NOTPOSSIBLE for formats or pairs not served; MMSYSERR_NOTSUPPORTED for a filter
// or ASYNC (there are no callbacks); MMSYSERR_INVALFLAG for unknown flags.
MMRESULT acmStreamOpen(HACMSTREAM* Stream, HACMDRIVER Driver, const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest,
                       const WAVEFILTER* Filter, DWORD_PTR Callback, DWORD_PTR Instance, DWORD Flags);
MMRESULT acmStreamClose(HACMSTREAM Stream, DWORD Flags);

constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
// SOURCE: an upper bound of the bytes one conversion of Input source bytes produces,
// END's flush included (exact for codecs and for PCM without a rate change).
MMRESULT acmStreamSize(HACMSTREAM Stream, DWORD Input, DWORD* Output, DWORD Flags);

constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  // [0] and [1] keep the source and destination lengths the header was prepared with.
  DWORD dwReservedDriver[10];
};

// Marks the header prepared and remembers its lengths: a conversion may use shorter
// lengths, never longer ones. Unprepare wants the prepared lengths back.
MMRESULT acmStreamPrepareHeader(HACMSTREAM Stream, ACMSTREAMHEADER* Header, DWORD Flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM Stream, ACMSTREAMHEADER* Header, DWORD Flags);

constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;
// Synchronous: DONE is set before it returns. Never writes more than cbDstLength bytes.
// START drops the stream's history first. Without END only whole source blocks (frames, or
// codec blocks) are consumed and only whole destination blocks written, BLOCKALIGN or not,
// so an encoder leaves fewer than one block of samples unused and a full destination leaves
// the rest of the source unused. END consumes everything: a short last codec block is
// decoded, a short last run of samples is padded with silence into one block, and the
// resampler's tail is flushed; when the destination cannot take all of that, the next END
// call (length 0 will do) goes on where it stopped. START|END with no data is a reset.
// ACMERR_UNPREPARED for a header not prepared; MMSYSERR_INVALPARAM for lengths beyond the
// prepared ones.
MMRESULT acmStreamConvert(HACMSTREAM Stream, ACMSTREAMHEADER* Header, DWORD Flags);

// ---- Format chooser ---------------------------------------------------------------------

constexpr DWORD ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT = 0x00000040;

struct ACMFORMATCHOOSE {
  DWORD cbStruct;
  DWORD fdwStyle;
  HWND hwndOwner;
  WAVEFORMATEX* pwfx;
  DWORD cbwfx;
  const char* pszTitle;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
  char szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
  DWORD fdwEnum;
  WAVEFORMATEX* pwfxEnum;
};

// The dialog behind acmFormatChoose: given the request (title, owner, the format to start
// from with INITTOWFXSTRUCT, the enumeration restriction for acmFormatEnum), the chosen
// format record (18 bytes plus its extra bytes), or nullopt when the user cancelled. It
// runs on the thread that called acmFormatChoose. The programs install a Qt dialog; tests
// install an answer.
using AcmFormatChooser = std::function<std::optional<std::vector<BYTE>>(const ACMFORMATCHOOSE& Request)>;
void SetAcmFormatChooser(AcmFormatChooser Chooser);

// Runs the chooser: 0 with the chosen format in pwfx and its names in szFormatTag and
// szFormat; ACMERR_CANCELED when cancelled; ACMERR_NOTPOSSIBLE when cbwfx cannot hold the
// choice; MMSYSERR_NOTSUPPORTED when no chooser is installed; MMSYSERR_INVALPARAM for a bad
// record or a chosen format this manager does not serve.
MMRESULT acmFormatChoose(ACMFORMATCHOOSE* Choose);
