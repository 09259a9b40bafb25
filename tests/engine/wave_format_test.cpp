/*
 * Tests the wave-format helpers: unit conversions between samples, bytes and milliseconds in 32
 * and 64 bits, tag names, copies of format records and their text descriptions. Each test builds
 * WAVEFORMATEX records with Format and checks the helpers against expected values, including zero
 * fields and null pointers.
 */
#include "engine/wave_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "engine/global_mem.h"

namespace {

// Field order follows WAVEFORMATEX: tag, channels, sample rate, byte rate, block align, bits,
// cbSize.
WAVEFORMATEX Format(WORD Tag, WORD Channels, DWORD Rate, DWORD ByteRate, WORD Align, WORD Bits, WORD Extra = 0) {
  return WAVEFORMATEX{Tag, Channels, Rate, ByteRate, Align, Bits, Extra};
}

// CD audio is 4 bytes a frame at 44100 frames a second, so 176400 bytes a second; kIma has
// 512-byte blocks and a byte rate that is not a multiple of them.
const WAVEFORMATEX kCd = Format(1, 2, 44100, 176400, 4, 16, 0);
const WAVEFORMATEX kIma = Format(0x11, 1, 22050, 11100, 512, 4, 2);

struct Conversion32 {
  const char* Name;
  std::function<std::int32_t(const WAVEFORMATEX*, std::int32_t)> Op;
  WAVEFORMATEX Fmt;
  std::int32_t In, Out;
};

TEST(WaveFormat, ThirtyTwoBitConversionsRoundAndFillBlocks) {
  const WAVEFORMATEX ZeroRate = Format(1, 2, 0, 176400, 4, 16);
  const WAVEFORMATEX ZeroByteRate = Format(1, 2, 44100, 0, 4, 16);
  const WAVEFORMATEX ZeroAlign = Format(1, 2, 44100, 176400, 0, 16);
  const WAVEFORMATEX Byte8k = Format(1, 1, 8000, 8000, 1, 8);
  // Worked examples: 1 ms of kCd is 176.4 bytes, truncated to 176. 88 bytes is 0.499 ms and gives
  // 0, while 89 bytes is 0.505 ms and gives 1. Four bytes of Byte8k is exactly 0.5 ms, which
  // rounds up to 1. One ms of kIma is 11.1 bytes, filled up to one 512-byte block. 1100 samples of
  // kIma is about 554 bytes, filled up to two blocks.
  const Conversion32 Cases[] = {
      {"samples to bytes", WaveSamplesToBytes, kCd, 3, 12},
      {"ms to bytes", WaveMsToBytes, kCd, 1, 176},
      {"bytes to samples", WaveBytesToSamples, kCd, 12, 3},
      {"bytes to samples, half a frame rounds up", WaveBytesToSamples, kCd, 14, 4},
      {"bytes to ms", WaveBytesToMs, kCd, 176400, 1000},
      {"bytes to ms below half", WaveBytesToMs, kCd, 88, 0},
      {"bytes to ms above half", WaveBytesToMs, kCd, 89, 1},
      {"bytes to ms exactly half", WaveBytesToMs, Byte8k, 4, 1},
      {"samples to ms", WaveSamplesToMs, kCd, 44100, 1000},
      {"samples to ms below half", WaveSamplesToMs, kCd, 22, 0},
      {"ms to samples", WaveMsToSamples, kCd, 1000, 44100},
      {"ms to bytes fills a compressed block", WaveMsToBytes, kIma, 1, 512},
      {"samples to bytes fills a compressed block", WaveSamplesToBytes, kIma, 1100, 1024},
      // Zero fields of a broken file give 0 (or, for the block size, the unrounded value).
      {"zero rate: samples to bytes", WaveSamplesToBytes, ZeroRate, 3, 0},
      {"zero rate: samples to ms", WaveSamplesToMs, ZeroRate, 3, 0},
      {"zero byte rate: bytes to samples", WaveBytesToSamples, ZeroByteRate, 12, 0},
      {"zero byte rate: bytes to ms", WaveBytesToMs, ZeroByteRate, 12, 0},
      {"zero align: ms to bytes", WaveMsToBytes, ZeroAlign, 1, 176},
      {"zero align: samples to bytes", WaveSamplesToBytes, ZeroAlign, 3, 12},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Op(&C.Fmt, C.In), C.Out) << C.Name;
  EXPECT_EQ(WaveBytesPerSample(&kCd), 4);
  EXPECT_EQ(WaveSamplesToBytes(nullptr, 3), 0);
  EXPECT_EQ(WaveMsToSamples(nullptr, 3), 0);
}

// Values near 2^40 would overflow 32-bit arithmetic; the 64-bit variants are expected to truncate
// rather than round.
TEST(WaveFormat, SixtyFourBitConversionsTruncateAndDoNotOverflow) {
  const std::int64_t T40 = std::int64_t{1} << 40;
  const WAVEFORMATEX Zero = Format(1, 2, 0, 0, 0, 16);
  EXPECT_EQ(WaveBytesToSamples64(&kCd, T40), T40 / 4);
  EXPECT_EQ(WaveSamplesToBytes64(&kCd, T40 / 4), T40);
  EXPECT_EQ(WaveSamplesToBytes64(&kCd, 1000000000), 4000000000LL);  // beyond 32 bits
  EXPECT_EQ(WaveSamplesToBytes64(&kIma, 1100), 1024);
  // Multiplying 44100·2^40 samples by 1000 would exceed 64 bits, so this expected value holds only
  // if the conversion avoids that product.
  EXPECT_EQ(WaveSamplesToMs64(&kCd, 44100 * T40), 1000 * T40);
  EXPECT_EQ(WaveSamplesToMs64(&kCd, 43), 0);  // 0.975 ms truncates
  // Whole thousands and the remainder together give the truncated value of 44100·2^40/1000.
  EXPECT_EQ(WaveMsToSamples64(&kCd, T40), 44100 * (T40 / 1000) + 44100 * (T40 % 1000) / 1000);
  EXPECT_EQ(WaveBytesToSamples64(&Zero, T40), 0);
  EXPECT_EQ(WaveSamplesToBytes64(&Zero, T40), 0);
  EXPECT_EQ(WaveSamplesToMs64(&Zero, T40), 0);
  EXPECT_EQ(WaveSamplesToMs64(nullptr, T40), 0);
}

// Two different tags expect the same name, and tags with no row, 0x0099 and 0 among them, give
// "Unknown".
TEST(WaveFormat, TagNamesComeFromTheFirstMatchingRow) {
  struct Case {
    WORD Tag;
    const char* Name;
  } const Cases[] = {
      {0x0001, "PCM"},          {0x0011, "IMA ADPCM"}, {0x0209, "Dolby AC2"},   {0x0030, "Dolby AC2"},
      {0x0055, "MPEG Layer-3"}, {0x0099, "Unknown"},   {0x0000, "Unknown"},     {0x1001, "Olivetti's ADPCM"},
      {0xFFFF, "*DEVELOPMENT ONLY TAG*"},
  };
  for (const auto& C : Cases) {
    const WAVEFORMATEX F = Format(C.Tag, 1, 8000, 8000, 1, 8);
    EXPECT_EQ(FormatTagName(&F), C.Name) << std::hex << C.Tag;
  }
  EXPECT_EQ(FormatTagName(nullptr), "Unknown");
}

TEST(WaveFormat, CopiesKeepExtraBytesOnlyForCompressedFormats) {
  // A PCM record whose cbSize claims 22 extra bytes that are not there.
  WAVEFORMATEX Pcm = kCd;
  // For PCM the extra-byte count is ignored, so the size stays at the 18-byte fixed header.
  Pcm.cbSize = 22;
  EXPECT_EQ(WaveFormatSize(&Pcm), 18);
  PWaveFormatEx Copy = CopyWaveFormat(&Pcm);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->cbSize, 0);
  EXPECT_EQ(Copy->nAvgBytesPerSec, 176400u);
  EXPECT_EQ(WaveFormatSize(Copy), 18);
  GlobalFreeMem(Copy);
  // GlobalFreeMem is expected to null the pointer it is given.
  EXPECT_EQ(Copy, nullptr);

  // Packing places the two extra bytes right after the 18-byte header, so the record is 20
  // contiguous bytes for memcmp to compare.
  struct {
    WAVEFORMATEX Fmt;
    BYTE Extra[2];
  } __attribute__((packed)) Ima{kIma, {0xF9, 0x01}};
  EXPECT_EQ(WaveFormatSize(&Ima.Fmt), 20);
  Copy = CopyWaveFormat(&Ima.Fmt);
  EXPECT_EQ(std::memcmp(Copy, &Ima, 20), 0);
  GlobalFreeMem(Copy);

  EXPECT_EQ(WaveFormatSize(nullptr), 0);
  EXPECT_EQ(CopyWaveFormat(nullptr), nullptr);
}

// The expected texts fit bits taken as byte rate·8/(rate·channels); for example 16000·8/(8000·1)
// gives 16. A zero rate or zero channel count shows 0 bits.
TEST(WaveFormat, Descriptions) {
  struct Case {
    WAVEFORMATEX Fmt;
    const char* Text;
  } const Cases[] = {
      {kCd, "44.100 kHz, 16 Bit, Stereo"},
      {Format(1, 1, 22050, 22050, 1, 8), "22.050 kHz, 8 Bit, Mono"},
      {Format(1, 4, 44100, 352800, 8, 16), "44.100 kHz, 16 Bit, 4 Channels"},
      {Format(1, 1, 8000, 16000, 2, 16), "8.000 kHz, 16 Bit, Mono"},
      {kIma, "22.050 kHz, 4 Bit, Mono"},  // bits from the byte rate
      {Format(1, 2, 0, 176400, 4, 16), "0.000 kHz, 0 Bit, Stereo"},
      {Format(1, 0, 44100, 176400, 4, 16), "44.100 kHz, 0 Bit, 0 Channels"},
  };
  for (const auto& C : Cases) EXPECT_EQ(DescribeWaveFormat(&C.Fmt), C.Text);
  EXPECT_EQ(DescribeWaveFormat(nullptr), "Unknown");
}

}  // namespace
