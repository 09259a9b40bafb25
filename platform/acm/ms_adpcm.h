#pragma once
// Microsoft ADPCM in its WAVE block layout: per channel a predictor index, then per
// channel the starting step (delta), the second and the first sample (16 bits each);
// then 4-bit codes, high nibble first, channels in turn.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/acm/block_codec.h"

struct MsAdpcmCoefficients {
  std::int32_t Coef1;
  std::int32_t Coef2;
};

// One channel's running state.
struct MsAdpcmState {
  std::int32_t Sample1 = 0;  // the latest sample
  std::int32_t Sample2 = 0;  // the one before
  std::int64_t Delta = 16;
  MsAdpcmCoefficients Coefs{256, 0};
};
// Decodes one 4-bit code, updating State; returns the new sample.
std::int16_t MsAdpcmDecodeCode(MsAdpcmState& State, BYTE Code);

// The codec of a Microsoft ADPCM format that passes AcmFormatValid, with the format's own
// coefficient table. A block naming a predictor the table lacks decodes as silence. The
// encoder tries every predictor on each block and keeps the one with the least error.
std::unique_ptr<BlockCodec> MakeMsAdpcmCodec(const WAVEFORMATEX& Format);
