/*
 * Maps a band layout onto spectrum bins. BandReaches gives each band the span between geometric
 * midpoints with its neighbours, and ReachBins turns a span into the nearest bin indices.
 * SpanLevel sums the power of those bins and divides by WindowNoiseBins, the window's noise
 * bandwidth, to give a band level on the magnitude scale.
 */
#include "app/logic/band_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

void BandReaches(std::span<const int> Centres, std::span<TBandReach> Out) {
  // Only the shorter of the two spans is used; extra entries of Out are left untouched.
  const std::size_t n = std::min(Centres.size(), Out.size());
  if (n == 0) return;
  // Geometric midpoint: centres 100 and 400 meet at 200.
  auto mid = [&](std::size_t i) { return std::sqrt(static_cast<double>(Centres[i]) * Centres[i + 1]); };
  for (std::size_t i = 0; i < n; ++i) {
    const double c = Centres[i];
    if (n == 1) {
      Out[i] = {c, c};
    } else if (i == 0) {
      // The first band reaches as far below its centre, by ratio, as up to the midpoint: centre
      // 100 with midpoint 200 gives 50 .. 200.
      Out[i] = {c * c / mid(0), mid(0)};
    } else if (i + 1 == n) {
      Out[i] = {mid(i - 1), c * c / mid(i - 1)};
    } else {
      Out[i] = {mid(i - 1), mid(i)};
    }
  }
}

TBinSpan ReachBins(const TBandReach& Reach, double BinWidth, std::int32_t Bins) {
  if (!(BinWidth > 0) || Bins <= 0) return {};
  auto nearest = [&](double Frequency) {
    // Rounding to the nearest bin and then clamping keeps a reach past either end of the spectrum
    // on a valid index.
    return static_cast<std::int32_t>(std::clamp(std::lround(Frequency / BinWidth), 0L, static_cast<long>(Bins - 1)));
  };
  return {nearest(Reach.Lower), nearest(Reach.Upper)};
}

std::int32_t SpanLevel(std::span<const std::int32_t> Values, const TBinSpan& Span, double NoiseBins) {
  if (!(NoiseBins > 0)) return 0;
  // Clamping both ends to the spectrum keeps a span wider than Values from reading past it.
  const std::int32_t Last = std::min(Span.Last, static_cast<std::int32_t>(Values.size()) - 1);
  double Power = 0;
  for (std::int32_t j = std::max(Span.First, 0); j <= Last; ++j) {
    const double m = Values[static_cast<std::size_t>(j)];
    Power += m * m;
  }
  const double Level = std::sqrt(Power / NoiseBins);
  constexpr double Largest = std::numeric_limits<std::int32_t>::max();
  // The level is capped in floating point before the cast, so a huge level saturates instead of
  // overflowing.
  return static_cast<std::int32_t>(std::min(Level, Largest));
}

double WindowNoiseBins(TMMFFTWindow Window, std::int32_t Length) {
  if (Length < 1) return 0;
  // The analyzer asks at every trigger for the same window and length: the last answer is
  // kept, per thread, instead of summing the window anew.
  struct TLast {
    TMMFFTWindow Window{};
    std::int32_t Length = 0;
    double Bins = 0;
  };
  thread_local TLast Last;
  if (Last.Length == Length && Last.Window == Window) return Last.Bins;
  double Sum = 0, SumOfSquares = 0;
  for (std::int32_t i = 0; i < Length; ++i) {
    const double w = FftWindowValue(Window, i, Length);
    Sum += w;
    SumOfSquares += w * w;
  }
  // Rectangular window: every w is 1, so Length * Length / Length squared gives 1.
  Last = TLast{Window, Length, Sum > 0 ? Length * SumOfSquares / (Sum * Sum) : 0};
  return Last.Bins;
}
