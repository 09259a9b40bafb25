#pragma once
// CCITT G.711 A-law and mu-law: one 8-bit code per 16-bit sample.

#include <cstdint>
#include <memory>

#include "platform/acm/block_codec.h"

BYTE LinearToALaw(std::int16_t Sample);
std::int16_t ALawToLinear(BYTE Code);
BYTE LinearToMuLaw(std::int16_t Sample);
std::int16_t MuLawToLinear(BYTE Code);

// The codec of an A-law or mu-law format (by its tag) that passes AcmFormatValid.
std::unique_ptr<BlockCodec> MakeG711Codec(const WAVEFORMATEX& Format);
