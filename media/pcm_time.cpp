/*
 * Converts sample frames, bytes and milliseconds of a wave format in 64 bits; every conversion
 * goes through MulDivRound64, and each returns 0 without a format.
 */
#include "media/pcm_time.h"

std::int64_t MulDivRound64(std::int64_t A, std::int64_t B, std::int64_t C) {
  if (C == 0) return 0;
  // The 128-bit product cannot overflow; P=3, C=2 gives (3+1)/2=2, P=-3 gives (-3-1)/2=-2.
  const __int128 P = static_cast<__int128>(A) * B;
  const __int128 Half = C / 2;
  return static_cast<std::int64_t>(P >= 0 ? (P + Half) / C : (P - Half) / C);
}

std::int64_t SamplesToMs64(const WAVEFORMATEX* Format, std::int64_t Samples) {
  return Format ? MulDivRound64(Samples, 1000, Format->nSamplesPerSec) : 0;
}

std::int64_t MsToSamples64(const WAVEFORMATEX* Format, std::int64_t Ms) {
  return Format ? MulDivRound64(Ms, Format->nSamplesPerSec, 1000) : 0;
}

std::int64_t BytesToMs64(const WAVEFORMATEX* Format, std::int64_t Bytes) {
  return Format ? MulDivRound64(Bytes, 1000, Format->nAvgBytesPerSec) : 0;
}

std::int64_t MsToBytes64(const WAVEFORMATEX* Format, std::int64_t Ms) {
  if (!Format) return 0;
  std::int64_t Bytes = MulDivRound64(Ms, Format->nAvgBytesPerSec, 1000);
  const std::int64_t Align = Format->nBlockAlign;
  // Rounds up to a whole block: 10 bytes with align 4 become 12.
  if (Align > 1 && Bytes % Align != 0) Bytes += Align - Bytes % Align;
  return Bytes;
}
