/*
 * Implements the wave-format helpers. The 32-bit conversions scale through MulDivRound and the
 * 64-bit ones through MulDiv64, and those that yield bytes then round up to the block alignment.
 * FormatTagName searches a fixed tag table. DescribeWaveFormat derives bits per sample from the
 * byte rate and never reads wBitsPerSample.
 */
#include "engine/wave_format.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "engine/global_mem.h"
#include "engine/int_math.h"

namespace {

// Rounds up to whole blocks in unsigned arithmetic of the count's width, as callers of the
// 32-bit forms have always seen it (so negative counts wrap the same way).
template <class TInt>
TInt RoundUpToBlock(TInt Bytes, WORD BlockAlign) {
  // With no block alignment the count passes unrounded; otherwise 7 bytes at BlockAlign 4 give (7
  // + 3) / 4 * 4 = 8.
  if (BlockAlign == 0) return Bytes;
  const auto B = static_cast<std::make_unsigned_t<TInt>>(Bytes);
  return static_cast<TInt>((B + BlockAlign - 1u) / BlockAlign * BlockAlign);
}

struct TagName {
  WORD Tag;
  const char* Name;
};

// Searched from the top: the first row with the tag wins (so "DVI ADPCM" never shows).
constexpr TagName kTagNames[] = {
    {0x0000, "Unknown"},
    {0x0001, "PCM"},
    {0x020C, "PCM 32"},
    {0x0002, "Microsoft ADPCM"},
    {0x0003, "Mediavision's ADPCM"},
    {0x0005, "IBM CVSD"},
    {0x0006, "CCITT A-Law"},
    {0x0007, "CCITT mu-Law"},
    {0x0010, "OKI ADPCM"},
    {0x0011, "IMA ADPCM"},
    {0x0011, "DVI ADPCM"},
    {0x0012, "Mediaspace's ADPCM"},
    {0x0013, "Sierra's ADPCM"},
    {0x0014, "CCITT G.723 ADPCM"},
    {0x0015, "Digisound DIGISTD"},
    {0x0016, "Digisound DIGIFIX"},
    {0x0017, "Dialogic OKI ADPCM"},
    {0x0020, "Yamaha ADPCM"},
    {0x0021, "Sonarc"},
    {0x0022, "DSP Group's Truespeech"},
    {0x0023, "Echo SC1"},
    {0x0024, "Audiofile AF36"},
    {0x0025, "Audio Processing Technology"},
    {0x0026, "Audiofile AF10"},
    {0x0030, "Dolby AC2"},
    {0x0209, "Dolby AC2"},
    {0x0031, "GSM 6.10"},
    {0x0033, "Antex ADPCME"},
    {0x0039, "CS IMA ADPCM"},
    {0x0040, "CCITT G.721 ADPCM"},
    {0x0050, "MPEG 1"},
    {0x0055, "MPEG Layer-3"},
    {0x0200, "Creative's ADPCM"},
    {0x1001, "Olivetti's ADPCM"},
    {0x0204, "CDI-C"},
    {0x0205, "CDI-B"},
    {0x0206, "Antex-DVI-OKI ADPCME"},
    {0xFFFF, "*DEVELOPMENT ONLY TAG*"},
};
// Pins the row count, so adding or dropping a row without updating this check fails to compile.
static_assert(std::size(kTagNames) == 38);

}  // namespace

// At 44100 Hz 16-bit stereo (byte rate 176400, block 4) this is MulDivRound(1, 176400, 44100) = 4,
// already a whole block.
std::int32_t WaveBytesPerSample(const WAVEFORMATEX* fmt) { return WaveSamplesToBytes(fmt, 1); }

std::int32_t WaveBytesToSamples(const WAVEFORMATEX* fmt, std::int32_t bytes) {
  // Example: 176400 bytes at the rate above give 176400 * 44100 / 176400 = 44100 sample frames.
  return fmt ? MulDivRound(bytes, fmt->nSamplesPerSec, fmt->nAvgBytesPerSec) : 0;
}

std::int32_t WaveBytesToMs(const WAVEFORMATEX* fmt, std::int32_t bytes) {
  return fmt ? MulDivRound(bytes, 1000, fmt->nAvgBytesPerSec) : 0;
}

std::int32_t WaveSamplesToBytes(const WAVEFORMATEX* fmt, std::int32_t samples) {
  if (!fmt) return 0;
  return RoundUpToBlock(MulDivRound(samples, fmt->nAvgBytesPerSec, fmt->nSamplesPerSec), fmt->nBlockAlign);
}

std::int32_t WaveSamplesToMs(const WAVEFORMATEX* fmt, std::int32_t samples) {
  return fmt ? MulDivRound(samples, 1000, fmt->nSamplesPerSec) : 0;
}

std::int32_t WaveMsToSamples(const WAVEFORMATEX* fmt, std::int32_t ms) {
  return fmt ? MulDivRound(ms, fmt->nSamplesPerSec, 1000) : 0;
}

std::int32_t WaveMsToBytes(const WAVEFORMATEX* fmt, std::int32_t ms) {
  if (!fmt) return 0;
  return RoundUpToBlock(MulDivRound(ms, fmt->nAvgBytesPerSec, 1000), fmt->nBlockAlign);
}

// Truncates where WaveBytesToSamples rounds; ReadWavePosition uses this form for positions that
// come in bytes.
std::int64_t WaveBytesToSamples64(const WAVEFORMATEX* fmt, std::int64_t bytes) {
  return fmt ? MulDiv64(bytes, fmt->nSamplesPerSec, fmt->nAvgBytesPerSec) : 0;
}

std::int64_t WaveSamplesToBytes64(const WAVEFORMATEX* fmt, std::int64_t samples) {
  if (!fmt) return 0;
  return RoundUpToBlock(MulDiv64(samples, fmt->nAvgBytesPerSec, fmt->nSamplesPerSec), fmt->nBlockAlign);
}

std::int64_t WaveSamplesToMs64(const WAVEFORMATEX* fmt, std::int64_t samples) {
  return fmt ? MulDiv64(samples, 1000, fmt->nSamplesPerSec) : 0;
}

std::int64_t WaveMsToSamples64(const WAVEFORMATEX* fmt, std::int64_t ms) {
  return fmt ? MulDiv64(ms, fmt->nSamplesPerSec, 1000) : 0;
}

// Any unit other than milliseconds or bytes returns the count unchanged.
std::int64_t WaveSamplesToTime64(const WAVEFORMATEX* fmt, TMMTimeFormats Unit, std::int64_t samples) {
  if (Unit == TMMTimeFormats::tfMillisecond) return WaveSamplesToMs64(fmt, samples);
  if (Unit == TMMTimeFormats::tfByte) return WaveSamplesToBytes64(fmt, samples);
  return samples;
}

std::int64_t WaveTimeToSamples64(const WAVEFORMATEX* fmt, TMMTimeFormats Unit, std::int64_t time) {
  if (Unit == TMMTimeFormats::tfMillisecond) return WaveMsToSamples64(fmt, time);
  if (Unit == TMMTimeFormats::tfByte) return WaveBytesToSamples64(fmt, time);
  return time;
}

std::int32_t WaveFormatSize(const WAVEFORMATEX* fmt) {
  if (!fmt) return 0;
  // PCM counts only the fixed record and ignores cbSize.
  if (fmt->wFormatTag == WAVE_FORMAT_PCM) return sizeof(WAVEFORMATEX);
  return static_cast<std::int32_t>(sizeof(WAVEFORMATEX)) + fmt->cbSize;
}

PWaveFormatEx CopyWaveFormat(const WAVEFORMATEX* fmt) {
  if (!fmt) return nullptr;
  const std::int32_t Size = WaveFormatSize(fmt);
  auto* Copy = static_cast<PWaveFormatEx>(GlobalAllocMem(Size));
  std::memcpy(Copy, fmt, static_cast<std::size_t>(Size));
  // A PCM copy holds no extra bytes, so its cbSize is set to 0 to match its size.
  if (Copy->wFormatTag == WAVE_FORMAT_PCM) Copy->cbSize = 0;
  return Copy;
}

std::string FormatTagName(const WAVEFORMATEX* fmt) {
  if (fmt) {
    for (const TagName& Row : kTagNames) {
      // Tag 0x0000 matches the first row and gets the same "Unknown" text as a tag that no row
      // holds.
      if (Row.Tag == fmt->wFormatTag) return Row.Name;
    }
  }
  return "Unknown";
}

std::string DescribeWaveFormat(const WAVEFORMATEX* fmt) {
  if (!fmt) return "Unknown";
  const std::uint64_t Rate = fmt->nSamplesPerSec;
  const std::uint64_t Channels = fmt->nChannels;
  const std::uint64_t Bits =
      (Rate == 0 || Channels == 0) ? 0 : static_cast<std::uint64_t>(fmt->nAvgBytesPerSec) * 8 / Rate / Channels;
  char Text[128];
  if (Channels == 1 || Channels == 2) {
    // The rate prints from its integer parts: 44100 gives 44 and 100, so the text reads "44.100
    // kHz".
    std::snprintf(Text, sizeof Text, "%llu.%03llu kHz, %llu Bit, %s", static_cast<unsigned long long>(Rate / 1000),
                  static_cast<unsigned long long>(Rate % 1000), static_cast<unsigned long long>(Bits),
                  Channels == 1 ? "Mono" : "Stereo");
  } else {
    // Zero channels also take this branch, which gives "0 Channels".
    std::snprintf(Text, sizeof Text, "%llu.%03llu kHz, %llu Bit, %llu Channels",
                  static_cast<unsigned long long>(Rate / 1000), static_cast<unsigned long long>(Rate % 1000),
                  static_cast<unsigned long long>(Bits), static_cast<unsigned long long>(Channels));
  }
  return Text;
}
