#pragma once
// The logarithmic band layout shared by the equalizer's sliders and the analyzer's bars:
// centres from a first to a last frequency at an even number of bands per octave, each band's
// edges a fixed fraction of an octave around its centre, and how far each band reaches on the
// axis. A pure function of its inputs; the windows only write the result into their captions,
// filters and arrays.

#include <optional>
#include <vector>

#include "app/logic/band_reach.h"

struct TLogBand {
  // The exact centre in Hz, for the caption.
  long double Frequency = 0;
  // The centre in whole Hz: Frequency truncated, except that a centre that is a whole number
  // in exact arithmetic counts as that number (see LogBandLayout).
  int Centre = 0;
  // The band's edges in Hz: Centre shifted down and up by the half bandwidth, rounded half to
  // even.
  int Lower = 0;
  int Upper = 0;
  // From the midpoint with the centre below to the midpoint with the centre above.
  TBandReach Reach;
};

struct TLogBandLayout {
  // Bands per octave; the windows show its whole part ("1/3").
  long double BandsPerOctave = 0;
  std::vector<TLogBand> Bands;
};

// Count bands whose first centre is FStart and whose centre number Spans is FEnd, so
// BandsPerOctave = Spans / (log2 FEnd - log2 FStart); Count may run past FEnd (the analyzer
// lays out one band above it). The half bandwidth h in octaves is asinh(1 / (2x)) / ln 2 with
// x = BandsPerOctave + Widening: a larger Widening narrows the bands. Computed in extended
// precision. No layout (nullopt) for bounds that would divide by zero or take the logarithm
// of zero or less: FStart <= 0, FEnd <= FStart, Spans < 1, or x <= 0.
std::optional<TLogBandLayout> LogBandLayout(int FStart, int FEnd, int Spans, int Count, long double Widening);
