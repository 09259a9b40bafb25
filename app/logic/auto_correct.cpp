/*
 * Turns sampled band levels into equalizer slider positions. Sample keeps each band's latest level
 * and its running peak in Held, and Heard checks that some held peak is above the silence floor.
 * CorrectionStep converts the held peaks to negative decibels, folds them into per-band running
 * maxima and their mean, and maps each band's distance from that mean to a slider step.
 * SampledBandLevels supplies one sample per band as the largest bin peak within the band's reach.
 */
#include "app/logic/auto_correct.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSliderLimit = 12;
// Bands counted this much quieter in the "Logarithmic" steps, and how many of them.
constexpr std::int32_t kLowBandShift = 18;
constexpr int kLowBands = 9;

}  // namespace

void TCorrectionLevels::Reset() {
  Current.fill(0);
  Held.fill(0);
  // Starting the maxima at -99, the quietest value a step can produce, lets the first step's held
  // levels replace them.
  Maximum.fill(-kCorrectionFloor);
  Average = 0;
}

void TCorrectionLevels::Sample(int K, std::int32_t Level) {
  if (K < 0 || K >= kCorrectionBands) return;
  Current[K] = Level;
  // After a step Held holds zero or negative decibels, so any positive new sample replaces it.
  Held[K] = std::max(Held[K], Current[K]);
}

bool TCorrectionLevels::Heard() const {
  // The H > 0 test leaves out bands never sampled and the decibel values a step leaves in Held, so
  // Heard stays false until new samples arrive.
  return std::any_of(Held.begin(), Held.end(),
                     [](std::int32_t H) { return H > 0 && DecibelsBelowFullScale(H) < kCorrectionSilence; });
}

std::array<std::int32_t, kCorrectionBands> SampledBandLevels(std::span<const TBandReach, kCorrectionBands> Reach,
                                                             double BinWidth, std::int32_t Bins,
                                                             const std::function<std::int32_t(std::int32_t)>& BinPeak) {
  std::array<std::int32_t, kCorrectionBands> Levels{};
  for (int k = 0; k < kCorrectionBands; ++k) {
    const TBinSpan s = ReachBins(Reach[k], BinWidth, Bins);
    // A span with Last < First leaves the band at 0.
    for (std::int32_t j = s.First; j <= s.Last; ++j) Levels[k] = std::max(Levels[k], BinPeak(j));
  }
  return Levels;
}

std::int32_t DecibelsBelowFullScale(std::int32_t Magnitude) {
  if (Magnitude <= 0) return kCorrectionFloor;
  if (Magnitude >= kCorrectionFullScale) return 0;
  // Example: 16384 is half of full scale, 20 log10 0.5 = -6.02, giving 6.
  const double Db = std::fabs(20 * std::log10(static_cast<double>(Magnitude) / kCorrectionFullScale));
  return std::min(static_cast<std::int32_t>(Db), kCorrectionFloor);
}

int CorrectionDivisor(int K, bool Logarithmic) {
  // K is the slider index (0 .. 30): sliders 1-7, 8-24, 25-28 and 29-31.
  if (K < 7) return 5;
  if (K < 24) return Logarithmic ? 6 : 4;
  if (K < 28) return 5;
  // Slider indices 28 and up divide by 12, the largest divisor, so they move least.
  return 12;
}

std::array<int, kCorrectionBands> CorrectionStep(TCorrectionLevels& Levels, bool Logarithmic) {
  // Held becomes negative decibels, so louder is larger: 16384 becomes -6 and 0 becomes -99.
  for (std::int32_t& H : Levels.Held) H = -DecibelsBelowFullScale(H);
  std::int32_t Sum = 0;
  for (int k = 0; k < kCorrectionBands; ++k) {
    if (Logarithmic && k < kLowBands) Levels.Held[k] -= kLowBandShift;
    Levels.Maximum[k] = std::max(Levels.Maximum[k], Levels.Held[k]);
    Sum += Levels.Maximum[k];
  }
  // Integer division truncates toward zero: a sum of -100 gives -3.
  Levels.Average = Sum / kCorrectionBands;
  std::array<int, kCorrectionBands> Positions{};
  // Example: Average -20 and Maximum -32 in band 10 with Logarithmic give 12 / 6 = 2; a band
  // louder than the average gets a negative position.
  for (int k = 0; k < kCorrectionBands; ++k)
    Positions[k] = std::clamp((Levels.Average - Levels.Maximum[k]) / CorrectionDivisor(k, Logarithmic), -kSliderLimit,
                              kSliderLimit);
  return Positions;
}
