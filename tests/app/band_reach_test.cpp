// How a band is read from a spectrum, on its own: the noise bandwidth of the transform's
// windows, against the textbook figures.
#include <gtest/gtest.h>

#include "app/logic/band_reach.h"

namespace {

TEST(WindowNoiseBins, TheWindowsSpreadNoiseOverTheirKnownWidths) {
  const struct {
    TMMFFTWindow Window;
    double Bins;
  } cases[] = {
      {TMMFFTWindow::fwRectangular, 1.0},
      {TMMFFTWindow::fwHanning, 1.5},
      {TMMFFTWindow::fwHamming, 1.3628},
      {TMMFFTWindow::fwBlackman, 1.7268},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.Bins, WindowNoiseBins(c.Window, 2048), 1e-4) << static_cast<int>(c.Window);
  EXPECT_EQ(0, WindowNoiseBins(TMMFFTWindow::fwBlackman, 0)) << "no transform";
}

}  // namespace
