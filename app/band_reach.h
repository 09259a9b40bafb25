#pragma once
// How far each band of a frequency layout reaches on the axis when levels are read from a
// spectrum: from the geometric midpoint between its centre and the centre below to the
// midpoint with the centre above. Neighbouring bands meet there, so a tone anywhere
// between two centres lands in one of them; the layout's own edges (the filters' and the
// captions' band widths) are narrower and leave gaps between the bands. The outer bands
// reach as far beyond their centre as toward their one neighbour.

#include <cstdint>
#include <span>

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
