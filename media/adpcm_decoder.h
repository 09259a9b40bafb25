#pragma once
// Decoders of the ADPCM formats the system plays without the compression manager:
// Microsoft ADPCM (tag 0x0002, in blocks) and the three headerless 4-bit step-index
// formats (tag 0x0003 with decoder A; tags 0x0033 and 0x0206 with decoder B).
//
// Pure functions over caller-owned buffers: no allocation, no state outside the
// TADPCMState a caller passes in, so decoders in different chains may run at once.

#include <cstdint>

#include "platform/win/types.h"

constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
constexpr WORD WAVE_FORMAT_STEPINDEX_A = 0x0003;
constexpr WORD WAVE_FORMAT_STEPINDEX_B = 0x0033;
constexpr WORD WAVE_FORMAT_STEPINDEX_B2 = 0x0206;

// The extra bytes of a Microsoft ADPCM format.
#pragma pack(push, 1)
struct ADPCMCOEFSET {
  std::int16_t iCoef1;
  std::int16_t iCoef2;
};
struct ADPCMWAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wSamplesPerBlock;
  WORD wNumCoef;
  ADPCMCOEFSET aCoef[7];
};
#pragma pack(pop)
static_assert(sizeof(ADPCMWAVEFORMAT) == 50);

// The standard coefficient pairs and the adaptation table, indexed by the 4-bit code.
extern const ADPCMCOEFSET MsAdpcmCoefficients[7];
extern const std::int32_t MsAdpcmAdaptation[16];
// The step sizes and step-index changes are the IMA ADPCM tables (ImaAdpcmStepSizes,
// ImaAdpcmIndexAdjust in platform/acm/ima_adpcm.h).

// A Microsoft ADPCM format this decoder takes: 1 to 4 channels, 4 bits, the 7 standard
// coefficient pairs, and a block geometry that holds together (room for the block
// headers, and no more samples per block than its codes can give).
bool IsMsAdpcmFormat(const WAVEFORMATEX* Format);
// For a source IsMsAdpcmFormat accepts: Dest := PCM with Bits (16 when not above 0) and the
// source's channels and rate, each replaced by Rate / Channels when above 0. False else.
bool SuggestMsAdpcmFormat(const WAVEFORMATEX* Source, WAVEFORMATEX& Dest, int Bits, int Rate, int Channels);

// Decodes whole and partial blocks of nBlockAlign bytes from Input into 8- or 16-bit PCM
// (by Dest's bits) and returns the bytes written. A block whose predictor index is not a
// standard one decodes as silence. Decoding stops at the last complete frame of the input
// and never writes more than OutputCapacity bytes. Source must pass IsMsAdpcmFormat.
std::int64_t DecodeMsAdpcm(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, const void* Input,
                           std::int64_t InputBytes, void* Output, std::int64_t OutputCapacity);
// Output bytes of one block for Dest's bits.
std::int64_t MsAdpcmBlockOutputBytes(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest);

// The state of a step-index stream, per channel: last code, step index, last sample.
struct TADPCMChannelState {
  std::int16_t Code = 0;
  std::int16_t StepIndex = 0;
  std::int16_t Sample = 0;
};
struct TADPCMState {
  TADPCMChannelState Channel[2];
};

// The difference decoder A adds for a step index and a magnitude (signed 16-bit).
std::int16_t StepIndexDifferenceA(int StepIndex, int Magnitude);

// Each decodes InputBytes bytes of 4-bit codes into 16-bit samples (4 output bytes per input
// byte) and returns the output bytes; the state carries over to the next call.
// Mono: the high nibble first. Stereo A: low nibble left, high nibble right. Stereo B:
// the bytes in pair-swapped order (1, 0, 3, 2, ...; an odd last byte on its own), high
// nibble left. Decoder A wraps its samples modulo 65536; decoder B limits them.
std::int64_t DecodeStepIndexMonoA(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                  const std::uint8_t* Input);
std::int64_t DecodeStepIndexStereoA(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                    const std::uint8_t* Input);
std::int64_t DecodeStepIndexMonoB(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                  const std::uint8_t* Input);
std::int64_t DecodeStepIndexStereoB(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                    const std::uint8_t* Input);
