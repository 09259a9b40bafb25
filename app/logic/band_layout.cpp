#include "app/logic/band_layout.h"

#include <cmath>

namespace {

// How close to a whole number a centre must come to count as it, relative to the centre: the
// repeated multiplications leave a centre that is whole in exact arithmetic (FStart, FEnd,
// each octave of a whole number of bands) a hair below it, and truncation would then give the
// number below.
constexpr long double kWholeCentreTolerance = 1e-12L;

int CentreInHz(long double Frequency) {
  const long double Whole = std::nearbyint(Frequency);
  return static_cast<int>(std::fabs(Frequency - Whole) <= Frequency * kWholeCentreTolerance ? Whole : Frequency);
}

}  // namespace

std::optional<TLogBandLayout> LogBandLayout(int FStart, int FEnd, int Spans, int Count, long double Widening) {
  if (FStart <= 0 || FEnd <= FStart || Spans < 1 || Count < 0) return std::nullopt;
  const long double N = Spans / (std::log2(static_cast<long double>(FEnd)) - std::log2(static_cast<long double>(FStart)));
  const long double x = N + Widening;
  if (!(x > 0)) return std::nullopt;
  const long double h = std::log2((std::sqrt(4 * x * x + 1) + 1) / (2 * x));
  const long double Step = std::exp2(1 / N);

  TLogBandLayout Layout;
  Layout.BandsPerOctave = N;
  Layout.Bands.resize(static_cast<std::size_t>(Count));
  std::vector<int> Centres(Layout.Bands.size());
  long double f = FStart / Step;
  for (std::size_t k = 0; k < Layout.Bands.size(); ++k) {
    f *= Step;
    TLogBand& Band = Layout.Bands[k];
    Band.Frequency = f;
    Band.Centre = Centres[k] = CentreInHz(f);
    Band.Lower = static_cast<int>(std::nearbyint(Band.Centre * std::exp2(-h)));
    Band.Upper = static_cast<int>(std::nearbyint(Band.Centre * std::exp2(h)));
  }
  std::vector<TBandReach> Reaches(Centres.size());
  BandReaches(Centres, Reaches);
  for (std::size_t k = 0; k < Reaches.size(); ++k) Layout.Bands[k].Reach = Reaches[k];
  return Layout;
}
