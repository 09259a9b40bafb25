#pragma once
// 64-bit conversions between milliseconds, sample frames and bytes of a wave format,
// rounded to the nearest (halves away from zero) as the 32-bit wave format helpers
// round, so that long files keep exact positions. Any thread; 0 without a format or
// for a zero rate.

#include <cstdint>

#include "platform/win/types.h"

std::int64_t MulDivRound64(std::int64_t A, std::int64_t B, std::int64_t C);
std::int64_t SamplesToMs64(const WAVEFORMATEX* Format, std::int64_t Samples);
std::int64_t MsToSamples64(const WAVEFORMATEX* Format, std::int64_t Ms);
std::int64_t BytesToMs64(const WAVEFORMATEX* Format, std::int64_t Bytes);
// Rounded up to a whole block.
std::int64_t MsToBytes64(const WAVEFORMATEX* Format, std::int64_t Ms);
