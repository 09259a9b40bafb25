/*
 * Tests PCM to PCM conversion: bit-exact round trips when the rate stays the same, rounding and
 * saturation from 16 to 8 bits, and the frequency and level of a resampled sine. Every conversion
 * goes through the shared Convert helper in pieces that are not frame multiples, so carry-over
 * between calls is part of each check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "acm_fixtures.h"

using namespace acmtest;

namespace {

TEST(AcmPcm, RoundTripsWithoutRateChangeAreBitExact) {
  struct Case {
    std::string Name;
    Bytes Start;
    Bytes Via;
  };
  const Case Cases[] = {
      {"8 mono via 16 stereo", Format(1, 22050, 1, 8), Format(1, 22050, 2, 16)},
      {"8 stereo via 16 stereo", Format(1, 44100, 2, 8), Format(1, 44100, 2, 16)},
      {"16 mono via 16 stereo", Format(1, 48000, 1, 16), Format(1, 48000, 2, 16)},
      {"16 mono via 16 mono", Format(1, 8000, 1, 16), Format(1, 8000, 1, 16)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Every byte value, then a full-scale tone: extremes included.
    Bytes Input(512);
    // Because 7 is odd, I * 7 takes every byte value once in each run of 256, and I / 256 shifts
    // the second run by one.
    for (std::size_t I = 0; I < Input.size(); ++I) Input[I] = static_cast<BYTE>(I * 7 + I / 256);
    const Bytes Tone = Tones(C.Start, 3000, 1000, 5000, 0.7, 0.3);
    Input.insert(Input.end(), Tone.begin(), Tone.end());
    // Trims to whole frames of the start format so the round trip can return every byte.
    Input.resize(Input.size() / Wfx(C.Start)->nBlockAlign * Wfx(C.Start)->nBlockAlign);
    const Bytes There = Convert(C.Start, C.Via, Input, 777).Output;
    EXPECT_EQ(Convert(C.Via, C.Start, There, 555).Output, Input);
  }
}

TEST(AcmPcm, SixteenToEightBitsRoundsAndSaturates) {
  const Bytes Input16 = [] {
    const std::int16_t S[] = {0, 127, 128, -128, -129, 32767, -32768, 256};
    Bytes B(sizeof S);
    std::memcpy(B.data(), S, sizeof S);
    return B;
  }();
  const Bytes Out = Convert(Format(1, 8000, 1, 16), Format(1, 8000, 1, 8), Input16, 16).Output;
  // The expected values follow (s + 128) >> 8, offset by 128 and clamped: 127 gives 128, 128 gives
  // 129, -129 gives 127, and 32767 gives 128 + 128 = 256, which is clamped to 255.
  EXPECT_EQ(Out, (Bytes{128, 128, 129, 128, 127, 255, 0, 129}));
}

// The frequency from the zero crossings and the level as RMS, over the middle of the
// signal so the resampler's edges do not count.
struct Tone {
  double Frequency;
  double Rms;
};
Tone Measure(const std::vector<std::int16_t>& S, double Rate) {
  // Skips the outer tenth at each end. From is at least 1 for ten or more samples, so S[I - 1]
  // stays in range.
  const std::size_t From = S.size() / 10, To = S.size() - S.size() / 10;
  std::size_t First = 0, Last = 0, Crossings = 0;
  double Sum = 0;
  for (std::size_t I = From; I < To; ++I) {
    Sum += double(S[I]) * S[I];
    if (S[I - 1] < 0 && S[I] >= 0) {
      if (Crossings == 0) First = I;
      Last = I;
      ++Crossings;
    }
  }
  // Rising crossings Crossings apart span Crossings - 1 periods over Last - First samples.
  // Example: 11 crossings 480 samples apart at 48000 Hz give 10 * 48000 / 480 = 1000 Hz.
  return {(Crossings - 1) * Rate / double(Last - First), std::sqrt(Sum / double(To - From))};
}

TEST(AcmPcm, ResampledSineKeepsFrequencyWithinOnePermilleAndLevelWithinATenthOfADecibel) {
  struct Case {
    DWORD From, To;
    DWORD Flags;
  };
  const Case Cases[] = {{44100, 48000, 0},
                        {48000, 44100, 0},
                        {44100, 22050, 0},
                        {8000, 44100, 0},
                        {44100, 48000, ACM_STREAMOPENF_NONREALTIME},
                        {96000, 8000, ACM_STREAMOPENF_NONREALTIME}};
  const double Frequency = 997;
  const double Amplitude = 0.5;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.From) + " -> " + std::to_string(C.To) + (C.Flags ? " high quality" : ""));
    const Bytes Source = Format(1, C.From, 1, 16);
    // One second of a single 997 Hz tone at half scale. The second tone's amplitude is zero.
    const Bytes Input = Tones(Source, C.From, Frequency, 0, Amplitude, 0);
    const Converted R = Convert(Source, Format(1, C.To, 1, 16), Input, 4096, C.Flags);
    const Tone T = Measure(Samples16(R.Output), C.To);
    EXPECT_NEAR(T.Frequency, Frequency, Frequency * 0.001);
    // A sine's RMS is its peak over the square root of 2: 0.5 * 32767 / 1.414, about 11585.
    const double Expected = Amplitude * 32767 / std::sqrt(2.0);
    EXPECT_NEAR(20 * std::log10(T.Rms / Expected), 0.0, 0.1);
  }
}

}  // namespace
