#pragma once
// Reading and writing PCM frames of 8 or 16 bits as 16-bit samples, and changing the
// channel count between mono and stereo, shared by the converters.

#include <cstdint>

#include "platform/win/types.h"

// 8-bit samples are unsigned around 128: they become (u - 128) * 256, and 16-bit samples
// go back to 8 bits rounded to nearest and saturated, so 8 -> 16 -> 8 is exact.
void ReadPcmSamples(const BYTE* Source, WORD Bits, std::uint32_t Samples, std::int16_t* Out);
void WritePcmSamples(const std::int16_t* Samples, std::uint32_t Count, WORD Bits, BYTE* Dest);

// Frames of InChannels samples to OutChannels (1 or 2): mono is doubled, stereo averaged
// (rounded down), so mono -> stereo -> mono is exact. In and Out may not overlap.
void MapChannels(const std::int16_t* In, WORD InChannels, std::uint32_t Frames, std::int16_t* Out,
                 WORD OutChannels);
