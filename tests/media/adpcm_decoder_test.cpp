/*
 * Tests the MS ADPCM and step-index ADPCM decoders directly. MS ADPCM cases build blocks from
 * header fields and codes with Header and Join, decode them into 16-bit PCM through Decode16, and
 * compare with samples worked out by hand. Further cases cover 8-bit output, block alignment, bad
 * predictors, output capacity, and which records IsMsAdpcmFormat accepts. Step-index cases check
 * decoder A's difference table, known codes, and A's wrapping against B's limiting. They also
 * check that state carried in TADPCMState makes split input decode like whole input.
 */
#include "media/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/acm/ima_adpcm.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A Microsoft ADPCM format with the standard coefficients.
ADPCMWAVEFORMAT MsFormat(WORD channels, WORD blockAlign, WORD samplesPerBlock) {
  ADPCMWAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_ADPCM;
  f.wfx.nChannels = channels;
  f.wfx.nSamplesPerSec = 22050;
  f.wfx.nAvgBytesPerSec = 11155;
  f.wfx.nBlockAlign = blockAlign;
  f.wfx.wBitsPerSample = 4;
  f.wfx.cbSize = 32;
  f.wSamplesPerBlock = samplesPerBlock;
  f.wNumCoef = 7;
  const std::int16_t coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  for (int i = 0; i < 7; ++i) f.aCoef[i] = {coef[i][0], coef[i][1]};
  return f;
}

WAVEFORMATEX PcmOut(int bits, int channels) {
  WAVEFORMATEX w{};
  w.wFormatTag = 1;
  w.nChannels = static_cast<WORD>(channels);
  w.nSamplesPerSec = 22050;
  w.wBitsPerSample = static_cast<WORD>(bits);
  w.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  w.nAvgBytesPerSec = w.nBlockAlign * 22050u;
  return w;
}

// Appends v as two little-endian bytes, and the unsigned shift gives a negative value's
// two's-complement high byte, so -7 becomes 0xF9, 0xFF.
void Put16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(v) >> 8));
}

// A block header from the published layout: predictors, deltas, first and second samples.
Bytes Header(std::vector<int> pred, std::vector<int> delta, std::vector<int> s1, std::vector<int> s2) {
  // Each list holds one entry per channel, so a mono header is 7 bytes and a stereo one 14.
  Bytes b;
  for (int p : pred) b.push_back(static_cast<std::uint8_t>(p));
  for (int d : delta) Put16(b, d);
  for (int s : s1) Put16(b, s);
  for (int s : s2) Put16(b, s);
  return b;
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Capacity is in output bytes, and the decoder's returned byte count, halved, sizes the sample
// vector.
std::vector<std::int16_t> Decode16(const ADPCMWAVEFORMAT& f, const Bytes& in, std::int64_t capacity = 1 << 16) {
  const WAVEFORMATEX out = PcmOut(16, f.wfx.nChannels);
  std::vector<std::int16_t> samples(static_cast<size_t>(capacity / 2));
  const std::int64_t n = DecodeMsAdpcm(&f.wfx, &out, in.data(), static_cast<std::int64_t>(in.size()),
                                       samples.data(), capacity);
  samples.resize(static_cast<size_t>(n / 2));
  return samples;
}

// Expected values worked out by hand from the format's definition (prediction, code times
// delta, adaptation, the limit to 16 bits).
TEST(MsAdpcm, DecodesHandBuiltBlocksToKnownSamples) {
  // Seven header bytes and 3 code bytes fill the 10-byte alignment. The second header sample comes
  // out first, then predictor 0 repeats 100 and code 1 times delta 16 gives 116.
  const Bytes mono = Join(Header({0}, {16}, {100}, {50}), {0x17, 0xF8, 0x03});
  EXPECT_EQ(Decode16(MsFormat(1, 10, 8), mono), (std::vector<std::int16_t>{50, 100, 116, 228, 190, -82, -82, 191}));

  // The left channel takes the high nibble: predictor 1 predicts 2 × 1000 - 900 = 1100, and code 2
  // times delta 20 gives 1140.
  const Bytes stereo = Join(Header({1, 5}, {20, 300}, {1000, -2000}, {900, -1500}), {0x2E, 0x94});
  EXPECT_EQ(Decode16(MsFormat(2, 16, 4), stereo),
            (std::vector<std::int16_t>{900, -1500, 1000, -2000, 1140, -2975, 1161, -2645}));

  const Bytes loud = Join(Header({0}, {1000}, {32000}, {32000}), {0x78});
  // Code 7 times 1000 overshoots 32000 to 39000, which is limited to 32767. The low nibble 8 then
  // reads as -8 times the adapted delta 2398.
  EXPECT_EQ(Decode16(MsFormat(1, 8, 4), loud), (std::vector<std::int16_t>{32000, 32000, 32767, 32767 - 8 * 2398}));
}

TEST(MsAdpcm, EightBitOutputTruncatesTowardsZero) {
  const ADPCMWAVEFORMAT f = MsFormat(1, 8, 4);
  const Bytes block = Join(Header({2}, {300}, {-1000}, {600}), {0x78});
  const WAVEFORMATEX out = PcmOut(8, 1);
  std::uint8_t samples[8] = {};
  // Four samples fill 4 output bytes, and predictor 2 predicts zero, so the third sample is 7 ×
  // 300 = 2100.
  ASSERT_EQ(DecodeMsAdpcm(&f.wfx, &out, block.data(), 8, samples, 8), 4);
  // 600, -1000, 2100, -5752 divided by 256 towards zero, plus 128.
  EXPECT_EQ(Bytes(samples, samples + 4), (Bytes{130, 125, 136, 106}));
}

TEST(MsAdpcm, BlocksAdvanceByTheirAlignmentAndABadPredictorGivesSilence) {
  // Blocks with four bytes of padding after their codes, one with predictor 7, then a good
  // block cut short by the end of the input.
  const ADPCMWAVEFORMAT f = MsFormat(1, 12, 4);
  Bytes in = Join(Header({0}, {16}, {100}, {50}), {0x17, 0xAA, 0xBB, 0xCC, 0xDD});
  in = Join(in, Join(Header({7}, {16}, {100}, {50}), {0x17, 0, 0, 0, 0}));
  in = Join(in, Join(Header({0}, {16}, {100}, {50}), {0x17}));
  // The predictor-7 block gives four zeros but still takes its full 12 bytes. The cut-short block
  // gives the four samples its 8 bytes hold.
  const std::vector<std::int16_t> expected = {50, 100, 116, 228, 0, 0, 0, 0, 50, 100, 116, 228};
  EXPECT_EQ(Decode16(f, in), expected);
  EXPECT_EQ(Decode16(f, in, 6), (std::vector<std::int16_t>{50, 100, 116})) << "never past the capacity";
}

TEST(MsAdpcm, AStandardBlockGivesItsSamplesPerBlock) {
  // 1012 samples fill a 512-byte mono block: 2 from the header and two from each of the 505 code
  // bytes.
  const ADPCMWAVEFORMAT f = MsFormat(1, 512, 1012);
  Bytes block = Header({3}, {40}, {-7}, {9});
  for (int i = 0; block.size() < 512; ++i) block.push_back(static_cast<std::uint8_t>(i * 73));
  const std::vector<std::int16_t> s = Decode16(f, Join(block, block));
  ASSERT_EQ(s.size(), 2024u);
  // Each block starts with its second header sample, 9, here at indices 0 and 1012.
  EXPECT_EQ(s[0], 9);
  EXPECT_EQ(s[1], -7);
  EXPECT_EQ(s[1012], 9);
}

TEST(MsAdpcm, FormatsAcceptedOnlyWithStandardTablesAndSaneGeometry) {
  struct Case {
    const char* name;
    ADPCMWAVEFORMAT format;
    bool accepted;
  };
  auto with = [](ADPCMWAVEFORMAT f, auto change) {
    change(f);
    return f;
  };
  const ADPCMWAVEFORMAT standard = MsFormat(1, 512, 1012);
  // Five channels fail while four pass. A cbSize of 20 is short of the 32 bytes seven pairs need,
  // 1013 samples exceed the 1012 a 512-byte mono block holds, and 13 bytes cannot hold a 14-byte
  // stereo header.
  const Case cases[] = {
      {"standard mono", standard, true},
      {"standard stereo", MsFormat(2, 1024, 1012), true},
      {"four channels", MsFormat(4, 2048, 1010), true},
      {"five channels", MsFormat(5, 2048, 500), false},
      {"eight coefficient pairs", with(standard, [](auto& f) { f.wNumCoef = 8; }), false},
      {"other coefficients", with(standard, [](auto& f) { f.aCoef[3].iCoef2 = 65; }), false},
      {"eight bits", with(standard, [](auto& f) { f.wfx.wBitsPerSample = 8; }), false},
      {"extra bytes cut short", with(standard, [](auto& f) { f.wfx.cbSize = 20; }), false},
      {"more samples than codes", MsFormat(1, 512, 1013), false},
      {"block smaller than its header", MsFormat(2, 13, 2), false},
      {"two samples in a large block", MsFormat(1, 512, 2), true},
      {"block beyond the read size", MsFormat(1, 8192, 16370), true},
      {"float", with(standard, [](auto& f) { f.wfx.wFormatTag = 3; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMsAdpcmFormat(&c.format.wfx), c.accepted) << c.name;

  // With zero bits, rate and channels, the suggestion keeps the source's channels and rate at 16
  // bits. Given 8, 11025 and 2, the block align becomes 1 byte times 2 channels.
  WAVEFORMATEX dest{};
  ASSERT_TRUE(SuggestMsAdpcmFormat(&standard.wfx, dest, 0, 0, 0));
  EXPECT_EQ(dest.wBitsPerSample, 16);
  EXPECT_EQ(dest.nChannels, 1);
  EXPECT_EQ(dest.nSamplesPerSec, 22050u);
  ASSERT_TRUE(SuggestMsAdpcmFormat(&standard.wfx, dest, 8, 11025, 2));
  EXPECT_EQ(dest.nBlockAlign, 2);
  EXPECT_EQ(dest.nSamplesPerSec, 11025u);
  // cases[3] is the five-channel format, so no suggestion is made.
  EXPECT_FALSE(SuggestMsAdpcmFormat(&cases[3].format.wfx, dest, 16, 0, 0));
}

TEST(StepIndexAdpcm, DecoderATableHoldsTheDefinedRowsAndStaysNearTheStep) {
  const std::int16_t row0[8] = {0, 2, 4, 6, 8, 10, 12, 13};
  const std::int16_t row8[8] = {1, 5, 9, 13, 17, 21, 25, 29};
  // Row 88 wraps: with the top step 32767, code 4 gives 9 × 32767 / 8, about 36863, which wraps to
  // -28673.
  const std::int16_t row88[8] = {4096, 12288, 20479, 28671, -28673, -20481, -12290, -4098};
  for (int m = 0; m < 8; ++m) {
    EXPECT_EQ(StepIndexDifferenceA(0, m), row0[m]);
    EXPECT_EQ(StepIndexDifferenceA(8, m), row8[m]);
    EXPECT_EQ(StepIndexDifferenceA(88, m), row88[m]);
  }
  for (int i = 0; i < 89; ++i) {
    for (int m = 0; m < 8; ++m) {
      const double exact = (2.0 * m + 1.0) * ImaAdpcmStepSizes[i] / 8.0;
      // fmod shifts the exact value into the 16-bit range in the same way the table wraps.
      const double wrapped = std::fmod(exact + 32768.0, 65536.0) - 32768.0;
      EXPECT_LE(std::fabs(StepIndexDifferenceA(i, m) - wrapped), 2.0) << i << "," << m;
    }
  }
}

TEST(StepIndexAdpcm, KnownCodesDecodeToKnownSamples) {
  TADPCMState state;
  std::int16_t out[8] = {};
  const std::uint8_t monoA[] = {0x70};
  // One byte gives two samples, returned as 4 bytes, and the high nibble decodes first.
  ASSERT_EQ(DecodeStepIndexMonoA(state, 1, out, monoA), 4);
  EXPECT_EQ(out[0], 13);  // code 7 at step index 0
  EXPECT_EQ(out[1], 14);  // code 0 at step index 8
  // Code 7 raises the step index from 0 to 8 and code 0 lowers it to 7, while Sample holds the
  // last output.
  EXPECT_EQ(state.Channel[0].StepIndex, 7);
  EXPECT_EQ(state.Channel[0].Sample, 14);

  TADPCMState stereo;
  const std::uint8_t stereoA[] = {0x21};
  // Stereo A puts the low nibble on the left channel.
  ASSERT_EQ(DecodeStepIndexStereoA(stereo, 1, out, stereoA), 4);
  EXPECT_EQ(out[0], 2);  // left: low nibble 1
  EXPECT_EQ(out[1], 4);  // right: high nibble 2

  // Bytes 0x12, 0x34 are the frames (3, 4) and (1, 2) as codes.
  TADPCMState b;
  const std::uint8_t stereoB[] = {0x12, 0x34};
  ASSERT_EQ(DecodeStepIndexStereoB(b, 2, out, stereoB), 8);
  EXPECT_EQ(std::vector<std::int16_t>(out, out + 4), (std::vector<std::int16_t>{6, 7, 8, 12}));
}

// At step index 88, 32000 plus 28671 for code 3 is 60671. Decoder A wraps this to -4865 and
// decoder B limits it to 32767.
TEST(StepIndexAdpcm, DecoderAWrapsWhileDecoderBLimits) {
  struct Case {
    int sample;
    int code;
    std::int16_t wrapped;
    std::int16_t limited;
  };
  const Case cases[] = {{32000, 0x3, -4865, 32767}, {-32000, 0xB, 4865, -32768}, {100, 0x0, 4196, 4195}};
  for (const Case& c : cases) {
    TADPCMState a;
    // Each case starts from step index 88 and the given sample, with identical state for both
    // decoders.
    a.Channel[0] = {0, 88, static_cast<std::int16_t>(c.sample)};
    TADPCMState b = a;
    std::int16_t out[2];
    const std::uint8_t in[] = {static_cast<std::uint8_t>(c.code << 4)};
    DecodeStepIndexMonoA(a, 1, out, in);
    EXPECT_EQ(out[0], c.wrapped) << c.sample;
    DecodeStepIndexMonoB(b, 1, out, in);
    EXPECT_EQ(out[0], c.limited) << c.sample;
  }
}

TEST(StepIndexAdpcm, StateCarriesOverAndOddStereoInputStaysInside) {
  const std::vector<std::uint8_t> codes = {0x7F, 0x08, 0x93, 0xE1, 0x5C};
  // Decoding five bytes at once and as 2 then 3 must give the same samples, since TADPCMState
  // carries step index and sample across calls.
  for (auto decode : {DecodeStepIndexMonoA, DecodeStepIndexMonoB, DecodeStepIndexStereoA}) {
    TADPCMState whole;
    TADPCMState split;
    std::vector<std::int16_t> a(10);
    std::vector<std::int16_t> b(10);
    decode(whole, 5, a.data(), codes.data());
    decode(split, 2, b.data(), codes.data());
    decode(split, 3, b.data() + 4, codes.data() + 2);
    EXPECT_EQ(a, b);
  }
  // Exactly sized input, so that a read past its last byte is caught.
  const std::vector<std::uint8_t> odd = {0x12, 0x34, 0x56};
  TADPCMState state;
  std::vector<std::int16_t> out(6);
  // Three bytes give three stereo frames, which is 12 output bytes.
  ASSERT_EQ(DecodeStepIndexStereoB(state, 3, out.data(), odd.data()), 12);
  EXPECT_EQ(out[0], 6) << "byte 1 comes first";
}

}  // namespace
