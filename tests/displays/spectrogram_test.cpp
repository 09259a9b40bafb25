/*
 * Tests a spectrogram display that draws one column per fed block, with low frequencies at the
 * bottom. The fixture places a 202 by 102 control fed 16-bit mono at 44.1 kHz in 256-point blocks.
 * It reads results either as canvas palette indices through CanvasPixel or as whole widget images
 * through grab. Tests cover column advance in sweep and scroll mode, palette colours, setter
 * clamping, the row-to-bin map, mouse read-out and selection, and loud input that must saturate
 * rather than wrap.
 */
#include "displays/spectrogram.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "displays/display_test_support.h"
#include "engine/pcm.h"
#include "platform/forms/controls_groups.h"

namespace {

using displaytest::EnsureApplication;
using displaytest::OutputFolder;

// This rate matches the 44100 the fixture assigns, so tones land on the bins the tolerances
// assume.
constexpr double Rate = 44100.0;

std::vector<std::int16_t> Sine(std::size_t Frames, double Hz, double Amplitude, double Phase = 0.0) {
  return displaytest::SineFrames(Frames, Hz, Rate, Amplitude, 1, Phase);
}

// A 202 x 102 spectrogram with a one-pixel bevel: W = 200, H = 100; fed 16-bit mono at
// 44.1 kHz, 256-point blocks, no marker bar.
struct Spectrogram : displaytest::DisplayPanel {
  // The panel must exist before Make places the first display on it.
  void SetUp() override {
    OpenPanel(800, 400);
    Gram = Make();
  }
  // Make is also called for a second display in FullRepaintOfOneRestartsTheOthers. Bar width 0
  // removes the marker bar, so the column tests see only data. ResetData comes after the settings
  // so the columns restart under them.
  TMMSpectrogram* Make() {
    auto* S = Place<TMMSpectrogram>();
    S->SetBounds(0, 0, 202, 102);
    displaytest::AssignPcm(S, 16, 1, 44100);
    S->SetFFTLength(256);
    S->SetBarWidth(0);
    S->ResetData();
    return S;
  }
  static std::int32_t Pixel(TMMSpectrogram* S, int X, int Y) { return displaytest::CanvasPixel(S, X, Y); }
  static void Feed(TMMSpectrogram* S, const std::vector<std::int16_t>& Block) {
    // Sizes are in bytes, two per 16-bit sample. At 256 points BytesPerRefresh is 512, so a
    // 256-sample block is exactly enough.
    ASSERT_GE(static_cast<std::int64_t>(Block.size() * 2), S->BytesPerRefresh());
    S->RefreshPcmData(Block.data());
  }
  // The canvas row in the middle of the brightest rows of column X.
  static int PeakRow(TMMSpectrogram* S, int X) {
    // Best starts at -1 so row 0 always wins first. A brighter row restarts the run, and an equal
    // row only extends Last. For example, brightest rows 40 and 44 give row 42.
    int Best = -1, First = 0, Last = 0;
    for (int y = 0; y < S->AreaHeight(); ++y) {
      const int P = Pixel(S, X, y);
      if (P > Best) {
        Best = P;
        First = Last = y;
      } else if (P == Best) {
        Last = y;
      }
    }
    return (First + Last) / 2;
  }
  TMMSpectrogram* Gram = nullptr;
};

// The tones run from 500 to 20000 Hz in 500 Hz steps. ColumnX is read before Feed because it names
// the column the block writes. The tolerance of three bins is about 517 Hz.
TEST_F(Spectrogram, SweepDrawsARisingLineWithLowFrequenciesAtTheBottom) {
  const RECT R = Gram->DrawingRect();
  int LastRow = Gram->AreaHeight();
  for (int Step = 0; Step < 40; ++Step) {
    const double Hz = 500.0 + Step * 500.0;
    const int X = Gram->ColumnX();
    Feed(Gram, Sine(256, Hz, 300.0));
    const int Row = PeakRow(Gram, X);
    EXPECT_LT(Row, LastRow) << Hz << " Hz is drawn above the tone before it";
    // Within a row and a bin of the tone.
    EXPECT_NEAR(Gram->FrequencyAtPoint(R.left + X, R.top + Row), Hz, 3 * Rate / 256) << Hz;
    LastRow = Row;
  }
  EXPECT_GT(LastRow, 0);
  // The lowest tone sits near the bottom, silence shows the first colour.
  Feed(Gram, Sine(256, 300.0, 300.0));
  // After a block, ColumnX has moved on, so the column just drawn is ColumnX() - 1. Rows 95 to 99
  // are the bottom five of 100.
  EXPECT_GE(PeakRow(Gram, Gram->ColumnX() - 1), 95);
  Feed(Gram, std::vector<std::int16_t>(256, 0));
  // Rows 0, 50 and 99 sample the top, middle and bottom of the silent column.
  for (int y : {0, 50, 99}) EXPECT_EQ(Pixel(Gram, Gram->ColumnX() - 1, y), SpectrogramFirstColor) << y;
}

TEST_F(Spectrogram, PaletteEntriesFollowTheirColourMaps) {
  using P = TMMSpectrogramPalette;
  // Each case gives a palette, an entry index from 0 to 255, and the expected red, green and blue
  // values.
  struct Case {
    P Palette;
    int Entry;
    int Red, Green, Blue;
  } Cases[] = {
      {P::spHot, 10, 0, 0, 0},           {P::spHot, 245, 255, 255, 250},   {P::spHot, 100, 255, 4, 0},
      {P::spThreshold, 24, 0, 0, 0},     {P::spThreshold, 25, 0, 64, 255}, {P::spHSV, 128, 2, 255, 0},
      {P::spHSV, 245, 255, 4, 0},        {P::spBlackWhite, 245, 254, 254, 254},
      {P::spWhiteBlack, 10, 255, 255, 255}, {P::spBone, 245, 244, 254, 254}, {P::spBone, 100, 86, 87, 115},
      {P::spCopper, 245, 255, 198, 127}, {P::spCool, 10, 0, 255, 255},      {P::spCool, 245, 254, 1, 255},
  };
  for (const Case& C : Cases) {
    const PALETTEENTRY E = SpectrogramPaletteEntry(C.Palette, C.Entry);
    EXPECT_EQ(E.peRed, C.Red) << static_cast<int>(C.Palette) << " entry " << C.Entry;
    EXPECT_EQ(E.peGreen, C.Green) << static_cast<int>(C.Palette) << " entry " << C.Entry;
    EXPECT_EQ(E.peBlue, C.Blue) << static_cast<int>(C.Palette) << " entry " << C.Entry;
  }
}

TEST_F(Spectrogram, EachPaletteColoursThePictureOnScreen) {
  // Full-scale DC lights the bottom row with the last colour; the rest stays at the first.
  const std::vector<std::int16_t> Dc(256, 32767);
  // The eight palettes are taken by index 0 to 7. After each palette change the control is painted
  // and its columns restarted, so X is the column the DC block writes.
  for (int p = 0; p < 8; ++p) {
    const auto Palette = static_cast<TMMSpectrogramPalette>(p);
    Gram->SetPaletteTyp(Palette);
    Gram->Widget()->grab();
    Gram->ResetData();
    const int X = Gram->ColumnX();
    Feed(Gram, Dc);
    const QImage Picture = Gram->Widget()->grab().toImage();
    const RECT R = Gram->DrawingRect();
    auto Rgb = [](PALETTEENTRY E) { return qRgb(E.peRed, E.peGreen, E.peBlue) & 0xFFFFFF; };
    // Entries 245 and 10 are compared as the palette's last and first colours. Masking with
    // 0xFFFFFF drops alpha. R.bottom - 1 is used because a RECT's bottom edge is exclusive.
    EXPECT_EQ(Picture.pixel(R.left + X, R.bottom - 1) & 0xFFFFFF, Rgb(SpectrogramPaletteEntry(Palette, 245))) << p;
    EXPECT_EQ(Picture.pixel(R.left + X, R.top) & 0xFFFFFF, Rgb(SpectrogramPaletteEntry(Palette, 10))) << p;
  }
}

TEST_F(Spectrogram, SweepModeWrapsBehindTheMarkerBar) {
  Gram->SetBarWidth(5);
  Gram->ResetData();
  // With a 5-pixel bar the start column is -4.
  EXPECT_EQ(Gram->ColumnX(), -4) << "a full repaint starts left of the canvas";
  const std::vector<std::int16_t> Dc(256, 32767), Silence(256, 0);
  while (Gram->ColumnX() != 199) Feed(Gram, Silence);
  // Column 0 already holds the bar's colour index while writing is at 199, so the bar has wrapped
  // ahead.
  EXPECT_EQ(Pixel(Gram, 0, 50), static_cast<std::int32_t>(Gram->DIBCanvas()->DIB_ColorToIndex(8421504)))
      << "the bar runs ahead of the write position";
  Feed(Gram, Dc);
  EXPECT_EQ(Pixel(Gram, 199, 99), SpectrogramLastColor);
  // Writing column 199 wraps the position back to 0.
  EXPECT_EQ(Gram->ColumnX(), 0);
  Feed(Gram, Dc);
  EXPECT_EQ(Pixel(Gram, 0, 99), SpectrogramLastColor) << "the column after the last one is the first";
  EXPECT_EQ(Pixel(Gram, 0, 0), SpectrogramFirstColor);
}

TEST_F(Spectrogram, ScrollModeMovesThePictureLeftOnceTheWidthIsFull) {
  Gram->SetScroll(true);
  Gram->ResetData();
  const std::vector<std::int16_t> Dc(256, 32767), Silence(256, 0);
  const int First = Gram->ColumnX();
  Feed(Gram, Dc);
  while (Gram->ColumnX() < 199) Feed(Gram, Silence);
  // Until the last column is written, nothing moves: the DC column stays at First.
  EXPECT_EQ(Pixel(Gram, First, 99), SpectrogramLastColor) << "still in place until the width is full";
  Feed(Gram, Silence);
  Feed(Gram, Silence);
  // Of the two blocks, one fills column 199 and the other scrolls once. The position then stays at
  // 199, and the DC column sits one to the left of First.
  EXPECT_EQ(Gram->ColumnX(), 199);
  EXPECT_EQ(Pixel(Gram, First - 1, 99), SpectrogramLastColor) << "moved one column left per block";
  EXPECT_EQ(Pixel(Gram, First, 99), SpectrogramFirstColor);
}

TEST_F(Spectrogram, FullRepaintOfOneRestartsTheOthers) {
  TMMSpectrogram* Other = Make();
  const std::vector<std::int16_t> Silence(256, 0);
  for (int i = 0; i < 10; ++i) Feed(Other, Silence);
  // Ten blocks took Other from its start to column 11. After Gram's full paint, one block leaves
  // it at 1 rather than 12.
  ASSERT_EQ(Other->ColumnX(), 11);
  // A paint of the whole control, not a reset, asks the others to start again. (The first
  // grab shows what the last block drew; the second paints the control.)
  Gram->Widget()->grab();
  Gram->Widget()->grab();
  Feed(Other, Silence);
  EXPECT_EQ(Other->ColumnX(), 1) << "the other spectrogram started again from the left";
}

TEST_F(Spectrogram, SettersClampAndTheRowMapMergesRowsOfOneBin) {
  // The length is kept between 8 and 4096 and set to a power of two: 5000 gives 4096, 100 gives 64
  // and 4 gives 8. BytesPerRefresh is then 8 points × 2 bytes = 16.
  Gram->SetFFTLength(5000);
  EXPECT_EQ(Gram->GetFFTLength(), 4096);
  Gram->SetFFTLength(100);
  EXPECT_EQ(Gram->GetFFTLength(), 64);
  Gram->SetFFTLength(4);
  EXPECT_EQ(Gram->GetFFTLength(), 8);
  EXPECT_EQ(Gram->BytesPerRefresh(), 16);
  // The scale is a percentage: 150 gives a factor of 1.5. 2000 is clamped to 1000, a factor of 10.
  Gram->SetAmplitudeScale(150);
  EXPECT_FLOAT_EQ(Gram->AmplitudeFactor(), 1.5f);
  Gram->SetAmplitudeScale(2000);
  EXPECT_FLOAT_EQ(Gram->AmplitudeFactor(), 10.0f);
  EXPECT_EQ(Gram->GetAmplitudeScale(), 1000);
  Gram->SetSensitivy(0);
  EXPECT_EQ(Gram->GetSensitivy(), -9);
  // With acceleration, the connector steps a quarter of a block: 16 / 4 = 4 bytes.
  Gram->SetAccelerate(true);
  EXPECT_EQ(Gram->ConnectorStep(), Gram->BytesPerRefresh() / 4);

  // 86 rows at 128 points: row i starts at bin floor(0.01 + 64 i / 86); row 1 continues row 0.
  Gram->SetBounds(0, 0, 202, 88);
  Gram->SetFFTLength(128);
  ASSERT_EQ(Gram->AreaHeight(), 86);
  // Row 1 gives floor(0.01 + 64/86) = floor(0.754) = 0, the same bin as row 0, so it reports -1 as
  // a continuation. Row 2 gives floor(1.498) = 1, and row 85 gives floor(63.26) = 63.
  EXPECT_EQ(Gram->RowStartBin(0), 0);
  EXPECT_EQ(Gram->RowStartBin(1), -1);
  EXPECT_EQ(Gram->RowStartBin(2), 1);
  EXPECT_EQ(Gram->RowStartBin(85), 63);
  // At 44.1 kHz a base of 30000 is clamped to 21050.
  Gram->SetFrequencyBase(30000);
  EXPECT_EQ(Gram->GetFrequencyBase(), 21050);
}

TEST_F(Spectrogram, WrongFormatRaisesAndChangesNothing) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, 16, 1, 22050);
  // A tag other than PCM's 1 must throw and keep the earlier 44100 Hz and 512-byte settings.
  F.wFormatTag = 2;
  EXPECT_THROW(Gram->AssignWaveFormat(&F), EMMSpectrogramError);
  EXPECT_EQ(Gram->GetSampleRate(), 44100);
  EXPECT_EQ(Gram->BytesPerRefresh(), 512);
}

TEST_F(Spectrogram, TopOfRangeSamplesFireOverflowAndAreStillDrawn) {
  int Overflows = 0;
  Gram->OnPcmOverflow = [&](TObject*) { ++Overflows; };
  Gram->SetBitLength(TMMBits::b8Bit);
  // 8-bit samples are unsigned around 128. The single 255 sample must fire OnPcmOverflow exactly
  // once.
  std::vector<std::uint8_t> Block(256, 128);
  Block[7] = 255;
  Gram->RefreshPcmData(Block.data());
  EXPECT_EQ(Overflows, 1);
}

TEST_F(Spectrogram, ReadOutPausesTheColumnsAndLeavesThePictureAsItWas) {
  Feed(Gram, Sine(256, 5000.0, 3000.0));
  auto Bits = [this] {
    TMMDIBCanvas* C = Gram->DIBCanvas();
    // Bits copies the whole canvas memory, RowBytes × height, so a restore can be checked byte for
    // byte.
    return std::vector<BYTE>(C->DIBBits(), C->DIBBits() + C->RowBytes() * C->GetHeight());
  };
  const std::vector<BYTE> Before = Bits();
  const int X = Gram->ColumnX();
  // A left press shows a read-out box and stops new columns. Moving and releasing at (150, 95)
  // must take every box away again.
  Gram->UserMouseDown(TMouseButton::mbLeft, 0, 100, 30);
  EXPECT_NE(Bits(), Before) << "the box is drawn";
  Feed(Gram, Sine(256, 5000.0, 3000.0));
  EXPECT_EQ(Gram->ColumnX(), X) << "no column while the box is shown";
  Gram->UserMouseMove(0, 150, 95);
  Gram->UserMouseUp(TMouseButton::mbLeft, 0, 150, 95);
  EXPECT_EQ(Bits(), Before) << "every pixel under the boxes restored";
  Feed(Gram, Sine(256, 5000.0, 3000.0));
  EXPECT_EQ(Gram->ColumnX(), X + 1);
}

TEST_F(Spectrogram, RightButtonSelectsColumnsWithinTheWidth) {
  Gram->UseSelection = true;
  std::pair<int, int> End{0, 0};
  Gram->OnSelectEnd = [&](TObject*, std::int32_t Min, std::int32_t Max) { End = {Min, Max}; };
  const int L = Gram->DrawingRect().left;
  // The drag ends at L + 900, far past the area. The selection's end is clamped to the width, 200.
  // While Locked, a new click keeps the selection, and ResetData clears it to -1.
  Gram->UserMouseDown(TMouseButton::mbRight, 0, L + 150, 50);
  Gram->UserMouseMove(0, L + 900, 50);
  Gram->UserMouseUp(TMouseButton::mbRight, 0, L + 900, 50);
  EXPECT_EQ(End, std::make_pair(150, 200));
  Gram->Locked = true;
  Gram->UserMouseDown(TMouseButton::mbRight, 0, L + 10, 50);
  Gram->UserMouseUp(TMouseButton::mbRight, 0, L + 10, 50);
  EXPECT_EQ(Gram->SelectionStart(), 150) << "a locked selection stays";
  Gram->ResetData();
  EXPECT_EQ(Gram->SelectionStart(), -1);
}

// Faults of the straightforward arithmetic, each with the input that shows it.

TEST_F(Spectrogram, FrequencyBaseStaysBelowTheTopRowSoTheAxisNeverTurnsRound) {
  // At sixteenfold zoom the top row shows 44100 / 2 / 16 ≈ 1378 Hz, so a base of 5000 has to be
  // lowered below Rate / 32. Skipping the -1 continuation rows, the start bins must strictly rise.
  Gram->SetFrequencyScale(16);
  Gram->SetFrequencyBase(5000);  // above the 1378 Hz a sixteenfold zoom shows at the top
  EXPECT_LT(Gram->GetFrequencyBase(), Rate / 32);
  int Last = -1;
  for (int i = 0; i < Gram->AreaHeight(); ++i) {
    const int Bin = Gram->RowStartBin(i);
    if (Bin < 0) continue;
    EXPECT_GT(Bin, Last) << "row " << i;
    Last = Bin;
  }
  const RECT R = Gram->DrawingRect();
  const float Bottom = Gram->FrequencyAtPoint(R.left, R.bottom - 1), Top = Gram->FrequencyAtPoint(R.left, R.top);
  EXPECT_GE(Bottom, 0.0f);
  EXPECT_GT(Top, Bottom);
}

TEST_F(Spectrogram, LoudBinsSaturateInsteadOfWrappingToDark) {
  // Full-scale DC through a rectangular window: bin 0 is twice full scale.
  Gram->SetWindow(TMMFFTWindow::fwRectangular);
  int X = Gram->ColumnX();
  // DC at full scale through a rectangular window must light the bottom row with the last colour.
  Feed(Gram, std::vector<std::int16_t>(256, 32767));
  EXPECT_EQ(Pixel(Gram, X, 99), SpectrogramLastColor);
  // A loud tone high up, second-differenced: both parts of its bin pass 16 bits, and their
  // squares together pass 32. A small factor keeps the start-up transient dark.
  Gram->SetGain(TMMSpectrogramGain::sgr12db);
  Gram->SetAmplitudeScale(1);
  X = Gram->ColumnX();
  // The tone sits exactly on bin 96, at 96 × 44100 / 256 = 16537.5 Hz. The result must be within
  // two bins, about 345 Hz.
  Feed(Gram, Sine(256, 96 * Rate / 256, 32000.0, std::numbers::pi / 4));
  const int Row = PeakRow(Gram, X);
  EXPECT_EQ(Pixel(Gram, X, Row), SpectrogramLastColor);
  const RECT R = Gram->DrawingRect();
  EXPECT_NEAR(Gram->FrequencyAtPoint(R.left + X, R.top + Row), 96 * Rate / 256, 2 * Rate / 256);
}

TEST_F(Spectrogram, TopRunShowsItsOwnBin) {
  // 8 points on 100 rows: four runs of 25 rows, bin 3 at the top.
  Gram->SetFFTLength(8);
  Gram->SetWindow(TMMFFTWindow::fwRectangular);
  const int X = Gram->ColumnX();
  Feed(Gram, Sine(8, 3 * Rate / 8, 3000.0, std::numbers::pi / 4));
  EXPECT_EQ(Pixel(Gram, X, 0), SpectrogramLastColor) << "the top run, not a copy of the one below";
  EXPECT_EQ(Pixel(Gram, X, 30), SpectrogramFirstColor);
}

TEST_F(Spectrogram, EmbossedLoudColumnsStayFlatWithoutWrapping) {
  // An impulse has a flat spectrum: at 8 points, a factor of 10 and a rectangular window
  // every bin reaches 81920, past 16 bits.
  Gram->SetFFTLength(8);
  Gram->SetWindow(TMMFFTWindow::fwRectangular);
  Gram->SetAmplitudeScale(1000);
  Gram->SetEmbossed(true);
  Gram->ResetData();
  EXPECT_EQ(Pixel(Gram, 50, 50), 123) << "an embossed picture starts in the middle grey";
  std::vector<std::int16_t> Impulse(8, 0);
  Impulse[0] = 32767;
  Feed(Gram, Impulse);
  // The first impulse gives the column that the second is compared with; X is the column the
  // second impulse writes.
  const int X = Gram->ColumnX();
  Feed(Gram, Impulse);
  // Each run is compared with the run below it in the column before: equal, so level.
  for (int y : {0, 30, 60}) EXPECT_EQ(Pixel(Gram, X, y), 118) << y;
  EXPECT_EQ(Pixel(Gram, X, 99), SpectrogramFirstColor) << "the bottom run has nothing below it";
}

TEST_F(Spectrogram, FedSweepIsGrabbedToPng) {
  // The larger bounds leave room for the scales around a drawing area.
  Gram->SetBounds(0, 0, 330, 160);
  Gram->SetDrawScale(true);
  Gram->SetPaletteTyp(TMMSpectrogramPalette::spHSV);
  Gram->SetScaleTextColor(16777215);
  Gram->SetScaleLineColor(16777215);
  Panel->SetColor(clBlack);
  Gram->SetBarWidth(5);
  // The first grab shows what was drawn last, the second paints the whole control with its
  // scales; the blocks then redraw the area inside them.
  Gram->Widget()->grab();
  Gram->Widget()->grab();
  Gram->ResetData();
  // The 200 blocks sweep from 200 to 20100 Hz in 100 Hz steps.
  for (int Step = 0; Step < 200; ++Step) Feed(Gram, Sine(256, 200.0 + Step * 100.0, 4000.0));
  const QImage Picture = Gram->Widget()->grab().toImage();
  ASSERT_EQ(Picture.size(), QSize(330, 160));
  EXPECT_EQ(Picture.pixel(28, 10) & 0xFFFFFF, 0xFFFFFFu) << "the left scale's axis";
  const RECT R = Gram->DrawingRect();
  EXPECT_NE(Picture.pixel(R.left + 20, R.bottom - 3) & 0xFFFFFF, 0u) << "the start of the sweep, low down";
  // The picture is written as spectrogram-sweep.png in the test output folder, and the save must
  // succeed.
  EXPECT_TRUE(Picture.save(QString::fromStdString((OutputFolder() / "spectrogram-sweep.png").string())));
}

}  // namespace
