#pragma once
// The arithmetic of the main window's automatic correction, apart from the window: band
// levels sampled from the output detector, held between two slider steps, and turned into
// slider positions once a second. Integer arithmetic, divisions truncating toward zero, as
// the correction has always stepped.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "app/logic/band_reach.h"

inline constexpr int kCorrectionBands = 31;
// The detector magnitude the correction counts as full scale (0 dB).
inline constexpr std::int32_t kCorrectionFullScale = 32768;
// The decibel value of silence, and where the running maxima start.
inline constexpr std::int32_t kCorrectionFloor = 99;

// A band held this many dB or more below full scale counts as silence.
inline constexpr std::int32_t kCorrectionSilence = 70;

// The levels the correction keeps; index k is slider band k (0 .. 30).
struct TCorrectionLevels {
  // The last sampled band level (a detector bin magnitude).
  std::array<std::int32_t, kCorrectionBands> Current{};
  // The largest sampled level since the last step; after a step the step's decibel value
  // until the next sample replaces it.
  std::array<std::int32_t, kCorrectionBands> Held{};
  // The largest level in negative whole decibels since the last reset.
  std::array<std::int32_t, kCorrectionBands> Maximum{};
  // The mean of Maximum at the last step.
  std::int32_t Average = 0;

  TCorrectionLevels() { Reset(); }
  // Back to the start: nothing held, every maximum at -99.
  void Reset();
  // One sample of band K: its level, a detector bin magnitude.
  void Sample(int K, std::int32_t Level);
  // Some band was sampled above the silence floor since the last step. Without that there
  // is nothing to correct, and the step waits.
  bool Heard() const;
};

// One sample of every band: the largest magnitude BinPeak(bin) gives within the band's
// reach, of Bins bins BinWidth Hz apart. The bands meet, so a tone between two centres
// counts in the band it is nearest to.
std::array<std::int32_t, kCorrectionBands> SampledBandLevels(std::span<const TBandReach, kCorrectionBands> Reach,
                                                             double BinWidth, std::int32_t Bins,
                                                             const std::function<std::int32_t(std::int32_t)>& BinPeak);

// The whole decibels Magnitude lies below full scale: the integer part of
// |20 log10(Magnitude / 32768)|; 99 for silence (0 or less); 0 at or above full scale, so
// a clipping band takes part in the step as the loudest one can.
std::int32_t DecibelsBelowFullScale(std::int32_t Magnitude);

// The divisor that turns band K's distance from the average (dB) into slider steps.
int CorrectionDivisor(int K, bool Logarithmic);

// One slider step: the held levels become decibels (18 dB quieter in the lowest nine bands
// when Logarithmic), the running maxima and their average follow, and each band gets
// (Average - Maximum) div divisor, kept within the sliders' -12 .. 12.
std::array<int, kCorrectionBands> CorrectionStep(TCorrectionLevels& Levels, bool Logarithmic);
