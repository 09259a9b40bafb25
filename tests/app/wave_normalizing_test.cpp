// The normaliser's arithmetic: which formats it takes, how it measures a peak (8-bit
// samples around 128), the gain and its label, and the scaling with rounding half to even
// and clamping.
#include "app/logic/wave_normalizing.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Fills the header as a PCM writer would: block align is bytes per sample times channels, so
// 16-bit stereo gives 4 bytes and 176400 bytes a second.
WAVEFORMATEX Format(WORD Tag, WORD Bits, WORD Channels) {
  WAVEFORMATEX F{};
  F.wFormatTag = Tag;
  F.nChannels = Channels;
  F.nSamplesPerSec = 44100;
  F.wBitsPerSample = Bits;
  F.nBlockAlign = static_cast<WORD>(Bits / 8 * Channels);
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  return F;
}

// Tags 1, 3 and 6 are the WAVE format codes for PCM, IEEE float and A-law. An empty refusal means
// the format is taken.
TEST(WaveNormalizing, OnlyPcmOfEightAndSixteenBitsIsTaken) {
  EXPECT_EQ("", NormalizeFormatRefusal(Format(1, 16, 2)));
  EXPECT_EQ("", NormalizeFormatRefusal(Format(1, 8, 1)));
  EXPECT_EQ("24-bit files can't be normalized", NormalizeFormatRefusal(Format(1, 24, 2)));
  EXPECT_EQ("32-bit files can't be normalized", NormalizeFormatRefusal(Format(1, 32, 1)));
  EXPECT_EQ("32-bit float files can't be normalized", NormalizeFormatRefusal(Format(3, 32, 2)));
  EXPECT_EQ("A-law files can't be normalized", NormalizeFormatRefusal(Format(6, 8, 1)));
}

// 8-bit samples are unsigned around 128, and the peak is the signed distance of largest size: in
// {128, 0, 200} the 0 gives -128, which beats the 200's +72. On a tie the first one met wins, and
// in stereo the right byte is met first, so left -30 and right +30 give 30.
TEST(WaveNormalizing, EightBitPeaksAreMeasuredAroundTheirCentre) {
  const WAVEFORMATEX Mono8 = Format(1, 8, 1);
  const WAVEFORMATEX Stereo8 = Format(1, 8, 2);
  const struct {
    const char* Name;
    const WAVEFORMATEX* F;
    std::vector<std::uint8_t> Data;
    std::int32_t Peak;
  } Cases[] = {
      {"silence", &Mono8, {128, 128, 128}, 0},
      {"the lowest value is the largest", &Mono8, {128, 0, 200}, -128},
      {"above the centre", &Mono8, {100, 190, 128}, 62},
      {"below the centre", &Mono8, {60, 190, 128}, -68},
      {"a tie keeps the first", &Mono8, {160, 96}, 32},
      {"the right channel before the left on a tie", &Stereo8, {98, 158, 128, 128}, 30},
      {"the larger channel", &Stereo8, {28, 158, 128, 128}, -100},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(C.Peak, UpdatePeak(*C.F, C.Data.data(), static_cast<std::int64_t>(C.Data.size()), 0)) << C.Name;
  // A later block replaces the peak only with a strictly larger one.
  const std::vector<std::uint8_t> Later = {228};
  // 228 is +100, no larger in size than -100, so the earlier peak stays; 229 gives +101 and
  // replaces it.
  EXPECT_EQ(-100, UpdatePeak(Mono8, Later.data(), 1, -100));
  EXPECT_EQ(101, UpdatePeak(Mono8, std::vector<std::uint8_t>{229}.data(), 1, -100));
}

TEST(WaveNormalizing, SixteenBitPeaksKeepTheirSign) {
  const WAVEFORMATEX Stereo16 = Format(1, 16, 2);
  const std::vector<std::int16_t> Data = {100, -200, -32768, 5, 300, 32767};
  // The length is in bytes: 12 covers all six samples, where -32768 outweighs 32767, and 4 covers
  // only 100 and -200.
  EXPECT_EQ(-32768, UpdatePeak(Stereo16, Data.data(), 12, 0));
  EXPECT_EQ(-200, UpdatePeak(Stereo16, Data.data(), 4, 0));
}

// The gain is FullScale(bits) over the peak, shown as 20 log10 of it: 32767/16384 is about 2, so
// +6.02 dB. 8-bit uses 127, so a peak of 64 gives 127/64 and +5.95 dB.
TEST(WaveNormalizing, TheGainTakesThePeakToFullScaleAndIsShownInDecibels) {
  EXPECT_EQ("+6.02 dB", GainText(NormalizeGain(16384, 16)));
  EXPECT_EQ("+90.31 dB", GainText(NormalizeGain(1, 16)));
  EXPECT_EQ("+5.95 dB", GainText(NormalizeGain(64, 8)));
  EXPECT_EQ("+15.00 dB", GainText(NormalizeGain(5827, 16))) << "a linear factor of 5.62";
  EXPECT_EQ("+0.00 dB", GainText(NormalizeGain(32767, 16)));
  EXPECT_EQ(127, FullScale(8));
  EXPECT_EQ(32767, FullScale(16));
}

TEST(WaveNormalizing, SamplesAreRoundedHalfToEvenAndClamped) {
  const struct {
    std::int16_t In;
    long double Gain;
    std::int16_t Out;
  } Cases16[] = {
      {3, 1.5L, 4},          {5, 1.5L, 8},           {-3, 1.5L, -4},         {-5, 1.5L, -8},
      {1, 2.5L, 2},          {-1, 2.5L, -2},         {7, 1.5L, 10},          {20000, 2.5L, 32767},
      {-20000, 2.5L, -32768}, {8192, 32767.0L / 16384, 16384}, {-8192, 32767.0L / 16384, -16384},
  };
  for (const auto& C : Cases16) EXPECT_EQ(C.Out, ScaleSample16(C.In, C.Gain)) << C.In << " x " << double(C.Gain);
  const struct {
    std::uint8_t In;
    long double Gain;
    std::uint8_t Out;
  } Cases8[] = {
      {128, 3.0L, 128}, {131, 1.5L, 132}, {133, 1.5L, 136}, {125, 1.5L, 124},
      {123, 1.5L, 120}, {228, 2.0L, 255}, {20, 2.0L, 0},    {64, 127.0L / 64, 1},
  };
  // 8-bit samples are scaled about 128 and clamped to 0..255: 131 is +3, times 1.5 is 4.5, rounded
  // to 4, so 132. 228 is +100, and doubled it goes past +127, so it gives 255.
  for (const auto& C : Cases8) EXPECT_EQ(C.Out, ScaleSample8(C.In, C.Gain)) << int(C.In) << " x " << double(C.Gain);

  // A block of 16-bit data, little-endian, scaled in place.
  std::vector<std::int16_t> Block = {3, -3, 30000, -1};
  // The 8 bytes are the four samples, and -1 x 1.5 = -1.5 rounds to the even -2.
  ScalePcm(Format(1, 16, 2), Block.data(), 8, 1.5L);
  EXPECT_EQ((std::vector<std::int16_t>{4, -4, 32767, -2}), Block);
}

}  // namespace
