#include "displays/spectrum.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <vector>

#include "displays/display_test_support.h"
#include "engine/pcm.h"
#include "engine/tick_timer.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/graphics.h"

namespace {

using displaytest::EnsureApplication;
using displaytest::OutputFolder;

constexpr TColor Lime = 0x00FF00, Yellow = 0x00FFFF, Red = 0x0000FF;
constexpr TColor DarkGreen = 0x008000, Olive = 0x008080, Maroon = 0x000080, Navy = 0x800000;

// Reaches the bar records of the analysis.
class ProbeSpectrum : public TMMSpectrum {
 public:
  using TMMSpectrum::TMMSpectrum;
  using TMMSpectrumAnalysis::Bars;
  using TMMSpectrumAnalysis::CalcBars;
  using TMMSpectrumAnalysis::ClearLargest;
  using TMMSpectrumAnalysis::LargestHeight;
};

// A 24-bit spectrum on a panel in custom band mode (32 bins the test writes), the tick
// stepped by hand. The drawing area is the control less a one-pixel bevel.
struct SpectrumView : displaytest::DisplayPanel {
  void SetUp() override {
    OpenPanel(400, 300, true);
    Spec = Place<ProbeSpectrum>();
    Spec->SetBitsPerPixel(24);
    Spec->SetFFTLength(64);
    Spec->SetBar1Color(Lime);
    Spec->SetBar2Color(Yellow);
    Spec->SetBar3Color(Red);
    Spec->SetInactive1Color(DarkGreen);
    Spec->SetInactive2Color(Olive);
    Spec->SetInactive3Color(Maroon);
  }
  // Drawing area W x H.
  void Size(int W, int H) { Spec->SetBounds(0, 0, W + 2, H + 2); }
  // Bin j's value, then a full repaint.
  void Show(std::vector<std::int32_t> Bins) {
    std::fill(Spec->Values.begin(), Spec->Values.end(), 0);
    std::copy(Bins.begin(), Bins.end(), Spec->Values.begin());
    Spec->Widget()->grab();
  }
  std::int32_t Pixel(int X, int Y) { return displaytest::CanvasPixel(Spec, X, Y); }
  std::vector<BYTE> CanvasBits() {
    TMMDIBCanvas* C = Spec->DIBCanvas();
    return {C->DIBBits(), C->DIBBits() + C->RowBytes() * C->GetHeight()};
  }
  ProbeSpectrum* Spec = nullptr;
};

// --- Spot kinds -----------------------------------------------------------------------

TEST_F(SpectrumView, FullBarHasThreeColourZonesAndUnlitSpotsAbove) {
  Size(20, 20);  // spot height 1, spacing 1: ten spots
  ASSERT_EQ(Spec->SpotCount(), 10);
  EXPECT_EQ(Spec->Threshold1(), 5);
  EXPECT_EQ(Spec->Threshold2(), 8);  // 8.5 rounds to even
  Show({1 << 24, 0});
  // Spot k's row is 19 - 2 (k - 1); bar 0 is column 0, bar 1 column 1.
  const TColor Expected[] = {Lime, Lime, Lime, Lime, Lime, Yellow, Yellow, Yellow, Red, Red};
  const TColor Unlit[] = {DarkGreen, DarkGreen, DarkGreen, DarkGreen, DarkGreen, Olive, Olive, Olive, Maroon, Maroon};
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(Pixel(0, 19 - 2 * (k - 1)), static_cast<std::int32_t>(Expected[k - 1])) << "spot " << k;
    EXPECT_EQ(Pixel(1, 19 - 2 * (k - 1)), static_cast<std::int32_t>(Unlit[k - 1])) << "spot " << k;
    EXPECT_EQ(Pixel(0, 18 - 2 * (k - 1)), static_cast<std::int32_t>(clBlack)) << "gap above spot " << k;
  }
}

TEST_F(SpectrumView, HeldPeakShowsAsManySpotsAsItHas) {
  Size(20, 20);
  Spec->SetNumPeaks(5);
  Spec->SetDrawInactive(false);
  // A bar of two spots, then silence: the mark of the held peak covers spots 2 and 1 only.
  int v = 1;
  for (;; ++v) {
    Spec->Values[0] = v;
    Spec->CalcBars();
    if (Spec->Bars()[0].Height.load() >= 3) break;  // Round(3 / 2 + 0.5) = 2 spots
  }
  Show({v});
  ASSERT_EQ(Spec->Bars()[0].Peak.load(), 2);
  Show({0});
  EXPECT_EQ(Pixel(0, 19), static_cast<std::int32_t>(Lime));
  EXPECT_EQ(Pixel(0, 17), static_cast<std::int32_t>(Lime));
  EXPECT_EQ(Pixel(0, 15), static_cast<std::int32_t>(clBlack));

  // Peaks only: the spot of the value alone.
  Spec->SetKind(TMMSpectrumKind::skPeaks);
  Spec->SetNumPeaks(0);
  Show({1 << 24});
  EXPECT_EQ(Pixel(0, 1), static_cast<std::int32_t>(Red));
  EXPECT_EQ(Pixel(0, 19), static_cast<std::int32_t>(clBlack));
}

// --- Dots, centred lines, lines -------------------------------------------------------

TEST_F(SpectrumView, DisabledDotsUseTheFirstInactiveColour) {
  Size(20, 40);
  Spec->SetKind(TMMSpectrumKind::skDots);
  Show({1 << 24, 0});
  EXPECT_EQ(Pixel(0, 0), static_cast<std::int32_t>(Red));  // the top row is above Point2
  EXPECT_EQ(Pixel(1, 39), static_cast<std::int32_t>(Lime));
  Spec->SetEnabled(false);
  Show({1 << 24, 0});
  EXPECT_EQ(Pixel(0, 0), static_cast<std::int32_t>(DarkGreen));
  EXPECT_EQ(Pixel(1, 39), static_cast<std::int32_t>(DarkGreen));
}

TEST_F(SpectrumView, CentredLinesNestTheColourBands) {
  Size(20, 40);
  Spec->SetKind(TMMSpectrumKind::skVLines);
  Spec->SetSpace(0);
  Show({1 << 24});
  // h = 39: rows 0..39; c3 on the outer ends, c2 around the inner c1 part.
  EXPECT_EQ(Pixel(0, 0), static_cast<std::int32_t>(Red));
  EXPECT_EQ(Pixel(0, 39), static_cast<std::int32_t>(Red));
  EXPECT_EQ(Pixel(0, 5), static_cast<std::int32_t>(Yellow));
  EXPECT_EQ(Pixel(0, 20), static_cast<std::int32_t>(Lime));
}

TEST_F(SpectrumView, EightBitLinesTakeTheLevelColourOfTheirHeight) {
  Spec->SetBitsPerPixel(8);
  Size(32, 40);
  Spec->SetKind(TMMSpectrumKind::skLines);
  Spec->SetNumPeaks(0);
  Show({1 << 24, 1 << 24, 1 << 24});
  TMMDIBCanvas* C = Spec->DIBCanvas();
  // The line runs along row 0 over the loud bars, falls through the three zones over columns 2 and 3
  // and goes on along the bottom row.
  EXPECT_EQ(Pixel(0, 0), static_cast<std::int32_t>(C->DIB_ColorToIndex(Red)));
  EXPECT_EQ(Pixel(2, 3), static_cast<std::int32_t>(C->DIB_ColorToIndex(Red)));
  EXPECT_EQ(Pixel(2, 10), static_cast<std::int32_t>(C->DIB_ColorToIndex(Yellow)));
  EXPECT_EQ(Pixel(3, 30), static_cast<std::int32_t>(C->DIB_ColorToIndex(Lime)));
  EXPECT_EQ(Pixel(20, 39), static_cast<std::int32_t>(C->DIB_ColorToIndex(Lime)));
}

TEST_F(SpectrumView, ScrollMovesThePictureDownTwoRowsPerBlock) {
  Size(64, 60);
  Spec->SetKind(TMMSpectrumKind::skScroll);
  Spec->SetLogAmp(true);
  displaytest::AssignPcm(Spec, 16, 1, 11025);
  const std::vector<std::int16_t> Tone = displaytest::SineFrames(64, 8, 64, 30000);
  Spec->RefreshPcmData(Tone.data());
  // Bin 8 is columns 16 and 17; its loud line sits on the top row at the bar's centre.
  ASSERT_EQ(Spec->FirstBins()[16], 8);
  EXPECT_EQ(Pixel(17, 0), static_cast<std::int32_t>(Lime));
  Spec->RefreshPcmData(Tone.data());
  EXPECT_EQ(Pixel(17, 0), static_cast<std::int32_t>(Lime));
  EXPECT_EQ(Pixel(17, 1), static_cast<std::int32_t>(clBlack));
  EXPECT_EQ(Pixel(17, 2), static_cast<std::int32_t>(Lime));
}

// --- Grid and scales ------------------------------------------------------------------

TEST_F(SpectrumView, GridOfAFiftyRowAreaHasFiveIntervals) {
  Size(100, 50);
  Spec->SetLogAmp(true);
  Spec->SetGridColor(Navy);
  Spec->SetDrawGrid(true);
  Spec->SetDrawInactive(false);
  std::vector<std::int32_t> Rows;
  for (const auto& Tick : Spec->AmpScaleTicks()) Rows.push_back(Tick.Pos);
  EXPECT_EQ(Rows, (std::vector<std::int32_t>{0, 9, 19, 29, 39, 49}));
  Show({});
  EXPECT_EQ(Pixel(4, 9), static_cast<std::int32_t>(Navy));
  EXPECT_EQ(Pixel(4, 10), static_cast<std::int32_t>(clBlack));
}

TEST_F(SpectrumView, WideAreaGetsSixteenFrequencyDivisions) {
  Size(300, 50);
  auto Ticks = Spec->FreqScaleTicks();
  ASSERT_EQ(Ticks.size(), 17u);
  EXPECT_EQ(Ticks.front().Label, "0");
  EXPECT_EQ(Ticks.back().Pos, 299);
  EXPECT_EQ(Ticks.back().Label, "5513");  // 11025 / 2
  Spec->CustomLabels = true;
  for (int i = 0; i < 33; ++i) Spec->LabelFreqs[i] = 100 * (i + 1);
  Ticks = Spec->FreqScaleTicks();
  ASSERT_EQ(Ticks.size(), 17u);
  EXPECT_EQ(Ticks.back().Label, "1700");
}

// --- Loudest frequency and read-out -----------------------------------------------------

TEST_F(SpectrumView, PeakTextNeedsABarTallerThanFivePixels) {
  Size(64, 40);
  Spec->SetDisplayPeak(true);
  int v = 1;
  for (;; ++v) {
    Spec->Values[3] = v;
    Spec->ClearLargest();
    Spec->CalcBars();
    if (Spec->LargestHeight() >= 6) break;
  }
  Spec->Values[3] = v - 1;
  Spec->ClearLargest();
  Spec->CalcBars();
  ASSERT_EQ(Spec->LargestHeight(), 5);
  EXPECT_EQ(Spec->PeakText(), "");
  Spec->Values[3] = v;
  Spec->ClearLargest();
  Spec->CalcBars();
  // Bin 3 of 64 at 11025 Hz, shown at the middle of the bin.
  EXPECT_EQ(Spec->PeakText(), "602.9 Hz");
  Spec->CustomPeakFreq = true;
  Spec->PeakFreq = 1000;
  EXPECT_EQ(Spec->PeakText(), "1000.0 Hz");
}

TEST_F(SpectrumView, ReadOutLeavesNoTraceInTheCanvas) {
  Size(200, 60);
  Show({1 << 24, 1 << 20, 1 << 16});
  const RECT R = Spec->DrawRect();
  EXPECT_DOUBLE_EQ(Spec->XToFreq(R.left), 0.0);
  EXPECT_NEAR(Spec->XToFreq(R.right - 1), 5512.5, 1e-6);
  EXPECT_DOUBLE_EQ(Spec->YToLevel(R.top), 1.0);

  const auto Before = CanvasBits();
  Spec->UserMouseDown(TMouseButton::mbLeft, 0, 20, 10);
  ASSERT_TRUE(Spec->InInfo());
  Spec->UserMouseMove(0, 60, 20);
  EXPECT_NE(CanvasBits(), Before);  // the box is drawn
  EXPECT_EQ(Pixel(60 - 1, 20 - 1 + 15), static_cast<std::int32_t>(clBlack));  // its outline
  Spec->UserMouseMove(0, 500, 500);  // kept inside the drawing area
  // New data waits while the read-out shows.
  Show({0});
  Spec->UserMouseUp(TMouseButton::mbLeft, 0, 500, 500);
  EXPECT_FALSE(Spec->InInfo());
  Spec->Widget()->grab();
}

TEST_F(SpectrumView, ReadOutRestoresThePixelsUnderTheBox) {
  Size(200, 60);
  Show({1 << 24, 1 << 20, 1 << 16});
  const auto Before = CanvasBits();
  Spec->UserMouseDown(TMouseButton::mbLeft, 0, 20, 10);
  Spec->UserMouseMove(0, 60, 20);
  Spec->UserMouseMove(0, 150, 50);
  Spec->UserMouseUp(TMouseButton::mbLeft, 0, 150, 50);
  EXPECT_EQ(CanvasBits(), Before);
  // Hiding ends a read-out whose release never came.
  Spec->UserMouseDown(TMouseButton::mbLeft, 0, 20, 10);
  Spec->SetVisible(false);
  EXPECT_FALSE(Spec->InInfo());
  EXPECT_EQ(CanvasBits(), Before);
}

// --- Fed through the connector entries -------------------------------------------------

TEST_F(SpectrumView, FedToneIsGrabbedToPng) {
  Spec->SetBounds(0, 0, 360, 200);
  Spec->SetDrawAmpScale(true);
  Spec->SetDrawFreqScale(true);
  Spec->SetDrawGrid(true);
  Spec->SetDisplayPeak(true);
  Spec->SetLogAmp(true);
  Spec->SetFFTLength(128);
  Spec->SetSpotHeight(2);
  displaytest::AssignPcm(Spec, 16, 2, 44100);
  Spec->SetChannel(TMMChannel::chLeft);
  const std::int32_t Block = Spec->ConnectorBlockSize();
  ASSERT_EQ(Block, 128 * 4);
  Spec->Widget()->grab();  // the whole control once; each block then redraws the drawing area
  const double Amp = 32767.0 * std::pow(10.0, -6.0 / 20.0);  // -6 dB at bin 12 (4134 Hz)
  const std::vector<std::int16_t> Tone = displaytest::SineFrames(static_cast<std::size_t>(Block / 4), 12, 128, Amp, 2);
  Spec->RefreshPcmData(Tone.data());
  const QImage Picture = Spec->Widget()->grab().toImage();
  ASSERT_EQ(Picture.size(), QSize(360, 200));
  const RECT R = Spec->DrawRect();
  // The tone's column is lit, a quiet one shows only unlit spots.
  int ToneColumn = -1;
  for (int i = 0; i < R.right - R.left; ++i) {
    if (Spec->FirstBins()[i] == 12) ToneColumn = i;
  }
  ASSERT_GE(ToneColumn, 0);
  auto Count = [&](int Column, QRgb Color) {
    int n = 0;
    for (int y = R.top; y < R.bottom; ++y) n += (Picture.pixel(R.left + Column, y) & 0xFFFFFF) == Color;
    return n;
  };
  EXPECT_GT(Count(ToneColumn, 0x00FF00u), 10);
  EXPECT_EQ(Count(2, 0x00FF00u), 0);
  EXPECT_GT(Count(2, 0x008000u), 10);
  EXPECT_TRUE(Picture.save(QString::fromStdString((OutputFolder() / "spectrum-tone.png").string())));
}

}  // namespace
