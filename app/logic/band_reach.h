#pragma once
// How far each band of a frequency layout reaches on the axis when levels are read from a
// spectrum: from the geometric midpoint between its centre and the centre below to the
// midpoint with the centre above. Neighbouring bands meet there, so a tone anywhere
// between two centres lands in one of them; the layout's own edges (the filters' and the
// captions' band widths) are narrower and leave gaps between the bands. The outer bands
// reach as far beyond their centre as toward their one neighbour.
// A band's level is the power of the spectrum's bins within its reach (SpanLevel).

#include <cstdint>
#include <span>

#include "engine/fft.h"

struct TBandReach {
  double Lower = 0;  // Hz
  double Upper = 0;  // Hz
};

// One reach per centre; Centres rise. Out holds as many entries as Centres.
void BandReaches(std::span<const int> Centres, std::span<TBandReach> Out);

// The bins First .. Last (inclusive) of a spectrum whose bins lie BinWidth Hz apart that are
// nearest to a frequency of Reach, within 0 .. Bins - 1: a tone inside the reach has its
// nearest bin among them. Empty (Last < First) without a bin width.
struct TBinSpan {
  std::int32_t First = 0;
  std::int32_t Last = -1;
};
TBinSpan ReachBins(const TBandReach& Reach, double BinWidth, std::int32_t Bins);

// The level of the bins of Span in a spectrum of magnitudes (Values, one per bin), as a
// magnitude on the same scale: the root of their summed power divided by NoiseBins, the noise
// bandwidth of the transform's window in bins. The window spreads a sine over a few bins;
// their power divided by the noise bandwidth is the power of the sine's peak bin when the
// sine sits on a bin, and between two bins a little more than the peak bin, which the window
// lowers there. Noise adds its power over every bin of the span, so a band reads the noise
// of its width: pink noise, whose bins hold 3 dB less per octave up while bands of equal
// octave width hold more bins, reads the same in each. 0 for an empty span or without a
// noise bandwidth; saturates at the largest std::int32_t.
std::int32_t SpanLevel(std::span<const std::int32_t> Values, const TBinSpan& Span, double NoiseBins);

// The noise bandwidth in bins of Window over a transform of Length points:
// Length * sum(w^2) / (sum w)^2. 1 for the rectangular window; 0 for a length below 1.
double WindowNoiseBins(TMMFFTWindow Window, std::int32_t Length);
