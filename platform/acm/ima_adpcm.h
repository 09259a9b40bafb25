#pragma once
// IMA ADPCM in its WAVE block layout: per channel a header of the first sample (16 bits),
// the step index and a zero byte; then 4-byte words per channel in turn, each holding
// eight 4-bit codes, low nibble first.

#include <cstdint>
#include <memory>

#include "platform/acm/block_codec.h"

// One channel's running state: the predicted sample and the step index (0..88).
struct ImaAdpcmState {
  std::int32_t Predicted = 0;
  std::int32_t StepIndex = 0;
};
// The step size of each step index, and how the magnitude of a code (0..7) moves the
// step index; the MS ADPCM decoders in media read them too.
extern const std::int32_t ImaAdpcmStepSizes[89];
extern const std::int32_t ImaAdpcmIndexAdjust[8];
// Decodes one 4-bit code, updating State; returns the new sample.
std::int16_t ImaAdpcmDecodeCode(ImaAdpcmState& State, BYTE Code);
// The code that brings State nearest to Sample; State follows as the decoder's would.
BYTE ImaAdpcmEncodeSample(ImaAdpcmState& State, std::int16_t Sample);

// The codec of an IMA ADPCM format that passes AcmFormatValid. The encoder carries its
// step index from block to block until Reset.
std::unique_ptr<BlockCodec> MakeImaAdpcmCodec(const WAVEFORMATEX& Format);
