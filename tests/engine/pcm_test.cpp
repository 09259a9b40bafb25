/*
 * Tests the PCM helpers: format validation, in-place volume scaling with Q14 gains and saturation,
 * the trigger search, 8/16-bit conversion, multi-source mixing, and the peak and min/max scans.
 * Pcm builds a plain PCM WAVEFORMATEX through MakePcmFormat, and the tests use it wherever a
 * format argument is needed. Table-driven cases pin exact values at the edges. Two randomised
 * tests compare long buffers against simple per-sample reference loops written in the test, so
 * block-wise processing is checked across block boundaries. Mix lists come from AllocMixList and
 * are released with GlobalFreeMem.
 */
#include "engine/pcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/global_mem.h"

namespace {

// MakePcmFormat fills the derived fields. For example, 16-bit stereo at 44100 gives nBlockAlign 4
// and nAvgBytesPerSec 4 * 44100 = 176400, as checked below.
WAVEFORMATEX Pcm(WORD Bits, WORD Channels, DWORD Rate = 44100) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, Bits, Channels, Rate);
  return F;
}

// The rows accept tag 1 with 8 or 16 bits, 1, 2 or 4 channels, and rates from 4000 through 100000.
// They reject 3 channels, 24 bits, tag 2, and rates one past either end.
TEST(PcmFormat, SupportedRange) {
  struct Case {
    WORD Tag, Bits, Channels;
    DWORD Rate;
    bool Supported;
  } const Cases[] = {
      {1, 16, 2, 4000, true},   {1, 16, 2, 100000, true}, {1, 16, 2, 3999, false}, {1, 16, 2, 100001, false},
      {1, 8, 1, 22050, true},   {1, 16, 4, 44100, true},  {1, 16, 3, 44100, false}, {1, 24, 2, 44100, false},
      {2, 16, 2, 44100, false},
  };
  for (const auto& C : Cases) {
    WAVEFORMATEX F = Pcm(C.Bits, C.Channels, C.Rate);
    // The tag is overwritten after the format is built, so a non-PCM tag can be tried with
    // otherwise valid fields.
    F.wFormatTag = C.Tag;
    EXPECT_EQ(IsSupportedPcmFormat(&F), C.Supported) << C.Tag << "/" << C.Bits << "/" << C.Channels << "/" << C.Rate;
  }
  EXPECT_FALSE(IsSupportedPcmFormat(nullptr));
  const WAVEFORMATEX F = Pcm(16, 2, 44100);
  EXPECT_EQ(F.nBlockAlign, 4);
  EXPECT_EQ(F.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(F.cbSize, 0);
}

// One sample scaled through ApplyPcmVolume on a mono buffer.
struct GainCase {
  WORD Bits;
  int Sample;
  // Gain is a Q14 factor: 16384 is unity, 8192 halves and negative values invert.
  std::int32_t Gain;
  int Expected;
  // Saturated is the value ApplyPcmVolume returns, which is true when some sample had to be
  // clamped.
  bool Saturated;
};

// For 16-bit samples the result is (Sample * Gain) >> 14 with an arithmetic shift, clamped to
// -32768..32767; for example, -3 * 8192 >> 14 is -1.5, which floors to -2. For 8-bit samples the
// code works on Sample - 128 and adds 128 back, so 129 is centred 1, halves to 0 and is stored as
// 128.
TEST(PcmVolume, Q14ShiftsTowardsMinusInfinityThenSaturates) {
  const GainCase Cases[] = {
      {16, 20000, 32768, 32767, true},
      {16, -20000, 32768, -32768, true},
      {16, -1, 8192, -1, false},  // -0.5 goes down, not towards zero
      {16, 1, 8192, 0, false},
      {16, -3, 8192, -2, false},  // -1.5
      {16, 3, 8192, 1, false},
      {16, -1, 1, -1, false},     // any negative product below one step stays -1
      {16, 1000, -16384, -1000, false},
      {16, -32768, -16384, 32767, true},
      {16, -32768, 16385, -32768, true},
      {16, 100, 0, 0, false},
      {16, -32768, 65536, -32768, true},
      {16, 32767, 65536, 32767, true},
      // Gains beyond the 32-bit product range still scale exactly.
      {16, 1, 1 << 20, 64, false},
      {16, -1, 0x7FFFFFFF, -32768, true},
      {16, 2, -(1 << 20), -128, false},
      {8, 255, 32768, 255, true},
      {8, 0, 32768, 0, true},
      {8, 255, 16384, 255, false},  // unity leaves the data alone
      {8, 127, 8192, 127, false},   // centred -1 * 0.5 stays -1
      {8, 129, 8192, 128, false},
      {8, 125, 8192, 126, false},   // centred -3 * 0.5 = -1.5 goes to -2
      {8, 200, -16384, 56, false},
      {8, 0, -16384, 255, true},    // centred -128 negated is 128, one above the range
  };
  // Each row runs on a one-sample mono buffer of 1 or 2 bytes. The right gain of 16384 is passed
  // but takes no part, since mono only uses the left gain.
  for (const auto& C : Cases) {
    const WAVEFORMATEX F = Pcm(C.Bits, 1);
    int Got;
    bool Sat;
    if (C.Bits == 8) {
      // The 8-bit sample is an unsigned byte, so Got reads back the stored 0..255 form that
      // Expected is written in.
      std::uint8_t S = static_cast<std::uint8_t>(C.Sample);
      Sat = ApplyPcmVolume(&F, &S, 1, C.Gain, 16384);
      Got = S;
    } else {
      std::int16_t S = static_cast<std::int16_t>(C.Sample);
      Sat = ApplyPcmVolume(&F, &S, 2, C.Gain, 16384);
      Got = S;
    }
    EXPECT_EQ(Got, C.Expected) << C.Bits << "-bit " << C.Sample << " * " << C.Gain;
    EXPECT_EQ(Sat, C.Saturated) << C.Bits << "-bit " << C.Sample << " * " << C.Gain;
  }
}

// In stereo the left gain scales even samples and the right gain scales odd ones. The 10-byte
// buffer holds two full frames plus one lone sample.
TEST(PcmVolume, StereoGainsGoToTheirChannels) {
  const WAVEFORMATEX F = Pcm(16, 2);
  // Unity on the left alone does not skip the right channel; the trailing half frame
  // takes the left gain.
  std::int16_t D[] = {1000, 1000, -1000, -1000, 400};
  // The call returns false because 1000 * 8192 >> 14 is exactly 500, so no sample needs clamping.
  EXPECT_FALSE(ApplyPcmVolume(&F, D, sizeof D, 16384, 8192));
  EXPECT_EQ(D[0], 1000);
  EXPECT_EQ(D[1], 500);
  EXPECT_EQ(D[2], -1000);
  EXPECT_EQ(D[3], -500);
  EXPECT_EQ(D[4], 400);

  const WAVEFORMATEX F8 = Pcm(8, 2);
  std::uint8_t B[] = {228, 228, 28, 28};
  // A left gain of 0 sends each left sample to centred 0, stored as 128. A right gain of 32768
  // doubles each right sample, and the clamps make the call return true.
  EXPECT_TRUE(ApplyPcmVolume(&F8, B, sizeof B, 0, 32768));
  EXPECT_EQ(B[0], 128);
  EXPECT_EQ(B[1], 255);  // centred 100 * 2 saturates
  EXPECT_EQ(B[2], 128);
  EXPECT_EQ(B[3], 0);    // centred -100 * 2 saturates
}

// Each refused call must return false and leave D unchanged, which the last expectation checks.
TEST(PcmVolume, RefusesWhatItCannotScale) {
  WAVEFORMATEX F = Pcm(16, 1);
  std::int16_t D[] = {20000};
  EXPECT_FALSE(ApplyPcmVolume(nullptr, D, 2, 32768, 32768));
  F.wFormatTag = 2;
  EXPECT_FALSE(ApplyPcmVolume(&F, D, 2, 32768, 32768));
  F.wFormatTag = 1;
  EXPECT_FALSE(ApplyPcmVolume(&F, D, 1, 32768, 32768));  // no whole sample
  EXPECT_FALSE(ApplyPcmVolume(&F, D, 2, 16384, 0));      // mono: only the left gain applies
  EXPECT_EQ(D[0], 20000);
}

struct TriggerCase {
  const char* Name;
  WORD Bits, Channels;
  std::vector<int> Samples;
  // Channel 0 watches both channels, 1 the left and 2 the right. Slope 1 looks for a rise, 2 for a
  // fall and 0 finds nothing. Level is a percentage of full scale.
  int Channel, Slope, Level;
  // Expected is the byte offset of the sample that reaches the level, or -1 when no crossing is
  // found.
  std::int64_t Expected;
};

// A crossing is a sample short of the level followed by one that reaches it. At 50% on 16 bits,
// 16349 falls short and 16350 reaches, so the first row reports sample 3, byte 6. The pair ending
// in the last frame is never examined. With Channel 0 the earliest frame on either channel wins,
// and within one frame the left sample wins.
TEST(PcmTrigger, FindsTheFirstCrossing) {
  const TriggerCase Cases[] = {
      {"rising 50% mono", 16, 1, {0, 16000, 16349, 16350, 0, 0}, 0, 1, 50, 6},
      {"last pair is not examined", 16, 1, {0, 0, 0, 16350}, 0, 1, 50, -1},
      {"second-to-last pair is", 16, 1, {0, 0, 16350, 0}, 0, 1, 50, 4},
      {"already above stays quiet", 16, 1, {20000, 20000, 20000, 20000}, 0, 1, 50, -1},
      {"falling 50% mono", 16, 1, {0, -16349, -16350, 0, 0}, 0, 2, 50, 4},
      {"no slope", 16, 1, {0, 20000, 0, 0}, 0, 0, 50, -1},
      {"fewer than three frames", 16, 1, {0, 20000}, 0, 1, 50, -1},
      {"both: right crosses first", 16, 2, {0, 0, 0, 20000, 20000, 20000, 0, 0, 0, 0}, 0, 1, 50, 6},
      {"left only", 16, 2, {0, 0, 0, 20000, 20000, 20000, 0, 0, 0, 0}, 1, 1, 50, 8},
      {"right only", 16, 2, {0, 0, 0, 20000, 20000, 20000, 0, 0, 0, 0}, 2, 1, 50, 6},
      {"both: left wins within a pair", 16, 2, {0, 0, 20000, 20000, 0, 0, 0, 0}, 0, 1, 50, 4},
      {"8-bit rising 50%", 8, 1, {128, 190, 191, 128, 128}, 0, 1, 50, 2},
      {"8-bit falling 50%", 8, 1, {128, 66, 65, 128, 128}, 0, 2, 50, 2},
      {"8-bit falling 50% just above", 8, 1, {128, 66, 66, 128, 128}, 0, 2, 50, -1},
      {"rising 0% crosses zero", 16, 1, {-5, -1, 0, 0}, 0, 1, 0, 4},
  };
  for (const auto& C : Cases) {
    const WAVEFORMATEX F = Pcm(C.Bits, C.Channels);
    std::vector<std::uint8_t> Bytes;
    for (int S : C.Samples) {
      if (C.Bits == 8) {
        Bytes.push_back(static_cast<std::uint8_t>(S));
      } else {
        // 16-bit samples are laid out little-endian, one byte at a time.
        Bytes.push_back(static_cast<std::uint8_t>(S & 0xFF));
        Bytes.push_back(static_cast<std::uint8_t>((S >> 8) & 0xFF));
      }
    }
    // The bytes are copied into int16 storage so the pointer passed is 2-byte aligned; odd 8-bit
    // lengths round up by one element.
    std::vector<std::int16_t> Aligned((Bytes.size() + 1) / 2);
    std::memcpy(Aligned.data(), Bytes.data(), Bytes.size());
    // The length passed is the true byte count, so the padding byte is never scanned.
    EXPECT_EQ(FindTriggerPoint(&F, Aligned.data(), static_cast<std::int64_t>(Bytes.size()), C.Channel, C.Slope,
                               C.Level),
              C.Expected)
        << C.Name;
  }
}

// From 16 to 8 bits, the sample is divided by 256, truncating toward zero, and 128 is added: -1
// and 255 both become 0 and then 128, and -257 becomes -1 and then 127. From 8 to 16 bits, 128 is
// subtracted and the result is multiplied by 256, so 255 gives 32512. The return value is the
// number of output bytes.
TEST(PcmConvert, EightAndSixteenBits) {
  const std::int16_t Wide[] = {-1, -256, -257, 255, 32767, -32768, 0};
  const std::uint8_t Narrow[] = {128, 127, 127, 128, 255, 0, 128};
  std::uint8_t Out8[7] = {};
  EXPECT_EQ(ConvertPcmBits(8, Out8, 16, Wide, sizeof Wide), 7);
  for (int I = 0; I < 7; ++I) EXPECT_EQ(Out8[I], Narrow[I]) << "sample " << Wide[I];

  const std::uint8_t Bytes[] = {0, 255, 128, 1};
  const std::int16_t Expected[] = {-32768, 32512, 0, -32512};
  std::int16_t Out16[4] = {};
  EXPECT_EQ(ConvertPcmBits(16, Out16, 8, Bytes, sizeof Bytes), 8);
  for (int I = 0; I < 4; ++I) EXPECT_EQ(Out16[I], Expected[I]) << "byte " << int{Bytes[I]};

  // In place in both directions.
  std::int16_t Same[64];
  for (int I = 0; I < 64; ++I) Same[I] = static_cast<std::int16_t>(I * 1000 - 32000);
  // Both directions must work on the same buffer. The round trip leaves each value truncated
  // toward zero to a multiple of 256.
  ASSERT_EQ(ConvertPcmBits(8, Same, 16, Same, sizeof Same), 64);
  ASSERT_EQ(ConvertPcmBits(16, Same, 8, Same, 64), 128);
  for (int I = 0; I < 64; ++I) EXPECT_EQ(Same[I], (I * 1000 - 32000) / 256 * 256) << I;

  // A 24-bit target is refused, and the call returns 0 bytes.
  EXPECT_EQ(ConvertPcmBits(24, Out8, 16, Wide, sizeof Wide), 0);
}

struct MixCase {
  const char* Name;
  std::vector<std::int16_t> Frame;  // one stereo frame per source, all sources alike
  int Sources;
  std::int32_t LeftGain, RightGain;
  std::int16_t Left, Right;
  bool Saturated;
};

// The mixer sums the sources per channel, multiplies each sum by that channel's Q14 gain, shifts
// right by 14 and clamps to 16 bits, then reports whether any clamp happened. For example, 2 *
// 20000 * 16385 >> 14 is 40002, which clamps to 32767, while the left sum at 8192 gives exactly
// 20000.
TEST(PcmMix, SumsScalesAndSaturates) {
  const MixCase Cases[] = {
      {"two at 20000, unity", {20000, -20000}, 2, 16384, 16384, 32767, -32768, true},
      {"two at 10000, unity", {10000, -10000}, 2, 16384, 16384, 20000, -20000, false},
      {"gain per channel", {20000, 20000}, 2, 8192, 16385, 20000, 32767, true},
      {"gain rounds down", {-1, 1}, 1, 8192, 8192, -1, 0, false},
      // Five full-scale sources times two overflow 32 bits; the result still saturates.
      {"five at full scale doubled", {32767, -32768}, 5, 32768, 32768, 32767, -32768, true},
      {"negative gain", {1000, 1000}, 3, -16384, 0, -3000, 0, false},
  };
  for (const auto& C : Cases) {
    // Each source gets its own two-sample buffer holding the same frame.
    std::vector<std::vector<std::int16_t>> Buffers(C.Sources, std::vector<std::int16_t>{C.Frame[0], C.Frame[1]});
    PMMMixList List = AllocMixList(C.Sources);
    for (int I = 0; I < C.Sources; ++I) List->Sources[I] = Buffers[I].data();
    List->LeftGain = C.LeftGain;
    List->RightGain = C.RightGain;
    // Acc has one 32-bit slot per output sample. Out starts at 7 so that a sample the mixer never
    // wrote would show.
    std::int32_t Acc[2];
    std::int16_t Out[2] = {7, 7};
    // The first argument is the output size in bytes; here 4 bytes make one stereo frame.
    EXPECT_EQ(MixPcmBuffers(4, C.Sources, List, Acc, Out), C.Saturated) << C.Name;
    EXPECT_EQ(Out[0], C.Left) << C.Name;
    EXPECT_EQ(Out[1], C.Right) << C.Name;
    GlobalFreeMem(List);
  }
}

// A fresh list has zero gains and null source slots, including one slot past the requested count.
TEST(PcmMix, NoSourceWritesSilence) {
  PMMMixList List = AllocMixList(4);
  EXPECT_EQ(List->LeftGain, 0);
  for (int I = 0; I <= 4; ++I) EXPECT_EQ(List->Sources[I], nullptr);
  std::int32_t Acc[4];
  std::int16_t Out[5] = {1, 2, 3, 4, 5};
  // With no sources, the four samples of those 8 bytes become 0 and the fifth sample keeps its 5.
  EXPECT_FALSE(MixPcmBuffers(9, 0, List, Acc, Out));  // two whole frames
  EXPECT_EQ(Out[0], 0);
  EXPECT_EQ(Out[3], 0);
  EXPECT_EQ(Out[4], 5);
  GlobalFreeMem(List);
}

struct ScanCase {
  const char* Name;
  WORD Bits, Channels;
  std::vector<int> Samples;
  // A peak is the sample farthest from silence, returned signed as it is stored.
  std::int32_t LeftPeak, RightPeak;
  // L1/L2 and R1/R2 are a channel's two extremes in the order they occur; when both are first met
  // at the same frame, the minimum comes first.
  std::int32_t L1, L2, R1, R2;
};

// Mono results repeat the left values on the right. -32768 beats 32767 because it is one step
// farther from 0. In 8 bits, distance is measured from 128; an all-silent buffer peaks at 0 while
// its min and max stay at 128.
TEST(PcmScan, PeaksAndMinMaxOrder) {
  const ScanCase Cases[] = {
      {"max comes first", 16, 1, {0, 100, -100}, 100, 100, 100, -100, 100, -100},
      {"min comes first", 16, 1, {0, -100, 100}, -100, -100, -100, 100, -100, 100},
      {"one sample: min first", 16, 1, {5}, 5, 5, 5, 5, 5, 5},
      {"full negative scale is the peak", 16, 1, {32767, -32768}, -32768, -32768, 32767, -32768, 32767, -32768},
      {"silence", 16, 1, {0, 0}, 0, 0, 0, 0, 0, 0},
      {"stereo channels apart", 16, 2, {10, 5, -20, 7}, -20, 7, 10, -20, 5, 7},
      {"8-bit as stored", 8, 1, {128, 28, 228}, 28, 28, 28, 228, 28, 228},
      {"8-bit silence peaks at 0", 8, 1, {128, 128}, 0, 0, 128, 128, 128, 128},
      {"8-bit stereo", 8, 2, {200, 100, 50, 130}, 50, 100, 200, 50, 100, 130},
  };
  for (const auto& C : Cases) {
    const WAVEFORMATEX F = Pcm(C.Bits, C.Channels);
    std::vector<std::uint8_t> B8;
    std::vector<std::int16_t> B16;
    for (int S : C.Samples) {
      B8.push_back(static_cast<std::uint8_t>(S));
      B16.push_back(static_cast<std::int16_t>(S));
    }
    const void* Data = C.Bits == 8 ? static_cast<const void*>(B8.data()) : B16.data();
    const std::int64_t Bytes = static_cast<std::int64_t>(C.Samples.size()) * (C.Bits / 8);
    // The outputs start at -1 so that a value the scans never write would show.
    std::int32_t LP = -1, RP = -1, L1 = -1, L2 = -1, R1 = -1, R2 = -1;
    FindPcmPeaks(&F, Data, Bytes, LP, RP);
    FindPcmMinMax(&F, Data, Bytes, L1, L2, R1, R2);
    EXPECT_EQ(LP, C.LeftPeak) << C.Name;
    EXPECT_EQ(RP, C.RightPeak) << C.Name;
    EXPECT_EQ(L1, C.L1) << C.Name;
    EXPECT_EQ(L2, C.L2) << C.Name;
    EXPECT_EQ(R1, C.R1) << C.Name;
    EXPECT_EQ(R2, C.R2) << C.Name;
  }
  const WAVEFORMATEX F8 = Pcm(8, 1);
  std::int32_t L1 = -1, L2 = -1, R1 = -1, R2 = -1;
  // With no data, the 8-bit min/max outputs report 128, the 8-bit silence.
  FindPcmMinMax(&F8, nullptr, 0, L1, L2, R1, R2);
  EXPECT_EQ(L1, 128);
  EXPECT_EQ(R2, 128);
}

// The loops work block by block; a plain sample-by-sample scan over long random buffers
// catches block edges, ties across blocks and interleaving mistakes.
TEST(PcmScan, LongBuffersAgreeWithAPlainScan) {
  // A fixed seed makes every run draw the same buffers.
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 60; ++Round) {
    // The rounds cycle through mono/stereo and 16/8 bits, so each combination appears in every
    // four rounds.
    const bool Stereo = Round % 2 != 0;
    const bool Bits8 = Round % 4 >= 2;
    const int Channels = Stereo ? 2 : 1;
    const int Frames = 1 + static_cast<int>(Rng() % 2000);
    // A small range gives many ties between positive and negative extremes.
    const int Range = Round % 3 == 0 ? 3 : (Bits8 ? 128 : 32768);
    std::vector<std::int16_t> B16(static_cast<std::size_t>(Frames * Channels));
    std::vector<std::uint8_t> B8(B16.size());
    for (std::size_t I = 0; I < B16.size(); ++I) {
      // V lies in -Range..Range-1. The 8-bit copy is V + 128, so with Range 128 it covers 0..255.
      const int V = static_cast<int>(Rng() % (2 * Range)) - Range;
      B16[I] = static_cast<std::int16_t>(V);
      B8[I] = static_cast<std::uint8_t>(V + 128);
    }
    auto At = [&](int Frame, int Ch) -> int {
      const std::size_t I = static_cast<std::size_t>(Frame * Channels + Ch);
      return Bits8 ? B8[I] : B16[I];
    };
    const int Centre = Bits8 ? 128 : 0;
    std::int32_t Peak[2], First[2], Second[2];
    for (int Ch = 0; Ch < Channels; ++Ch) {
      // Best starts at 0 and only a strictly larger distance replaces it, so an earlier sample
      // wins ties and an all-centre channel peaks at 0. MinAt and MaxAt hold first occurrences,
      // and equal positions put the minimum first.
      int Best = 0, BestValue = 0, MinV = At(0, Ch), MaxV = At(0, Ch), MinAt = 0, MaxAt = 0;
      for (int K = 0; K < Frames; ++K) {
        const int V = At(K, Ch), Mag = std::abs(V - Centre);
        if (Mag > Best) Best = Mag, BestValue = V;
        if (V < MinV) MinV = V, MinAt = K;
        if (V > MaxV) MaxV = V, MaxAt = K;
      }
      Peak[Ch] = BestValue;
      First[Ch] = MaxAt < MinAt ? MaxV : MinV;
      Second[Ch] = MaxAt < MinAt ? MinV : MaxV;
    }
    const WAVEFORMATEX F = Pcm(Bits8 ? 8 : 16, static_cast<WORD>(Channels));
    const void* Data = Bits8 ? static_cast<const void*>(B8.data()) : B16.data();
    const std::int64_t Bytes = static_cast<std::int64_t>(B16.size()) * (Bits8 ? 1 : 2);
    std::int32_t LP, RP, L1, L2, R1, R2;
    FindPcmPeaks(&F, Data, Bytes, LP, RP);
    FindPcmMinMax(&F, Data, Bytes, L1, L2, R1, R2);
    // In mono the right-channel outputs are compared with channel 0.
    const int R = Stereo ? 1 : 0;
    EXPECT_EQ(LP, Peak[0]) << "round " << Round;
    EXPECT_EQ(RP, Peak[R]) << "round " << Round;
    EXPECT_EQ(L1, First[0]) << "round " << Round;
    EXPECT_EQ(L2, Second[0]) << "round " << Round;
    EXPECT_EQ(R1, First[R]) << "round " << Round;
    EXPECT_EQ(R2, Second[R]) << "round " << Round;
  }
}

// As the reference, each sample is multiplied in 64 bits by its channel's gain, shifted right by
// 14 and clamped. Gains such as 1 << 20 and 65536 give products beyond 32 bits.
TEST(PcmVolume, LongStereoBuffersAgreeWithPerSampleScaling) {
  std::mt19937 Rng(11);
  const std::int32_t Gains[][2] = {{8192, 24576}, {0, -16384}, {65536, -65535}, {1 << 20, 3}, {16384, 20000}};
  for (const auto& G : Gains) {
    // The buffer holds 1001 frames plus one extra sample, which takes the left gain.
    std::vector<std::int16_t> D(1001 * 2 + 1);
    for (auto& S : D) S = static_cast<std::int16_t>(static_cast<int>(Rng() % 65536) - 32768);
    std::vector<std::int16_t> Expected(D);
    bool ExpectedSat = false;
    for (std::size_t I = 0; I < Expected.size(); ++I) {
      const std::int64_t V = (static_cast<std::int64_t>(I % 2 == 0 ? G[0] : G[1]) * Expected[I]) >> 14;
      const std::int64_t C = V < -32768 ? -32768 : (V > 32767 ? 32767 : V);
      ExpectedSat |= C != V;
      Expected[I] = static_cast<std::int16_t>(C);
    }
    const WAVEFORMATEX F = Pcm(16, 2);
    // The byte count is twice the sample count.
    EXPECT_EQ(ApplyPcmVolume(&F, D.data(), static_cast<std::int64_t>(D.size() * 2), G[0], G[1]), ExpectedSat);
    EXPECT_EQ(D, Expected) << "gains " << G[0] << "/" << G[1];
  }
}

}  // namespace
