// The band layout of the equalizer's sliders and the analyzer's bars, on its own: the tables
// the window tests check, without a program.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "app/logic/band_layout.h"
#include "app/support/band_layout_cases.h"

namespace {

using namespace apptest;

// Thirty-one sliders; each call below passes kSliderBands - 1 as the number of steps between the
// first and the last band and kSliderBands as the number of bands wanted.
constexpr int kSliderBands = 31;

TEST(LogBandLayout, EachEqualizerEntryPlacesItsThirtyOneBands) {
  for (const TLayoutCase& C : kLayouts) {
    SCOPED_TRACE(C.Entry ? C.Entry : "Zoom Equalizer");
    // Thirty steps between FStart and FEnd with thirty-one bands asked for, and the case's own Q.
    const auto Layout = LogBandLayout(C.FStart, C.FEnd, kSliderBands - 1, kSliderBands, C.Q);
    ASSERT_TRUE(Layout);
    // The octave is compared as text, so a BandsPerOctave of 3 must read "1/3"; the cast to long
    // long drops any fraction.
    EXPECT_EQ(C.Octave, "1/" + std::to_string(static_cast<long long>(Layout->BandsPerOctave)));
    ASSERT_EQ(static_cast<std::size_t>(kSliderBands), Layout->Bands.size());
    for (int k = 0; k < kSliderBands; ++k) {
      SCOPED_TRACE("band " + std::to_string(k));
      const TLogBand& Band = Layout->Bands[static_cast<std::size_t>(k)];
      // Only the caption is rounded; Centre, Lower and Upper are compared with EXPECT_EQ, so the
      // table must hold them exactly as computed.
      EXPECT_EQ(C.Caption[k], std::lround(Band.Frequency));
      EXPECT_EQ(C.Centre[k], Band.Centre);
      EXPECT_EQ(C.Lower[k], Band.Lower);
      EXPECT_EQ(C.Upper[k], Band.Upper);
    }
  }
}

TEST(LogBandLayout, TheAnalyzerHasOneBandAboveTheLast) {
  const TAnalyzerLayoutCase& C = kAnalyzerLayout;
  // Same thirty steps, but one band more than the sliders, and Q derived from the case's width
  // divided by ten.
  const auto Layout = LogBandLayout(C.FStart, C.FEnd, kSliderBands - 1, kSliderBands + 1, C.Width / 10.0L);
  ASSERT_TRUE(Layout);
  ASSERT_EQ(C.Centre.size(), Layout->Bands.size());
  for (std::size_t i = 0; i < C.Centre.size(); ++i) {
    SCOPED_TRACE("band " + std::to_string(i));
    EXPECT_EQ(C.Centre[i], Layout->Bands[i].Centre);
    EXPECT_EQ(C.Lower[i], Layout->Bands[i].Lower);
    EXPECT_EQ(C.Upper[i], Layout->Bands[i].Upper);
  }
}

// Neighbours meet halfway between their centres on the octave scale, so the reaches cover
// the axis without a gap; the outer bands reach as far out as in.
TEST(LogBandLayout, TheBandsReachToTheMidpointsBetweenTheirCentres) {
  for (const TLayoutCase& C : kLayouts) {
    SCOPED_TRACE(C.Entry ? C.Entry : "Zoom Equalizer");
    const auto Layout = LogBandLayout(C.FStart, C.FEnd, kSliderBands - 1, kSliderBands, C.Q);
    ASSERT_TRUE(Layout);
    const auto& b = Layout->Bands;
    for (std::size_t k = 0; k + 1 < b.size(); ++k) {
      // The midpoint on the octave scale is the geometric mean of the centres, e.g. centres 1000
      // and 2000 meet at about 1414.2.
      const double Midpoint = std::sqrt(static_cast<double>(b[k].Centre) * b[k + 1].Centre);
      EXPECT_DOUBLE_EQ(Midpoint, b[k].Reach.Upper) << "band " << k;
      EXPECT_DOUBLE_EQ(Midpoint, b[k + 1].Reach.Lower) << "band " << k + 1;
    }
    // Equal ratios up and down mean the outer band reaches the same fraction of an octave on each
    // side.
    EXPECT_DOUBLE_EQ(b.front().Reach.Upper / b.front().Centre, b.front().Centre / b.front().Reach.Lower);
    EXPECT_DOUBLE_EQ(b.back().Reach.Upper / b.back().Centre, b.back().Centre / b.back().Reach.Lower);
  }
}

TEST(LogBandLayout, BoundsWithoutALayoutAreRefused) {
  for (const auto& [FStart, FEnd, Q] : kRefusedLayouts)
    EXPECT_FALSE(LogBandLayout(FStart, FEnd, kSliderBands - 1, kSliderBands, Q)) << FStart << ", " << FEnd << ", " << Q;
  // A step count of zero is refused even with bounds that otherwise lay out.
  EXPECT_FALSE(LogBandLayout(20, 20000, 0, kSliderBands, 6)) << "no step between the first and the last band";
}

}  // namespace
