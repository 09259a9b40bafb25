/*
 * Exercises the oscilloscope widget on a panel. PCM blocks go in through RefreshPcmData, and each
 * check reads the resulting canvas pixel or grabbed image. A fixture builds a 24-bit 200 x 200
 * scope that takes 16-bit mono. Tests vary the drawing kind, effect, scales, scroll mode and
 * selection, and drive the mouse through UserMouseDown, UserMouseMove and UserMouseUp. Canvas
 * read-backs are compared as TColor values, while grabbed images are compared as RGB.
 */
#include "displays/oscope.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "displays/display_test_support.h"
#include "engine/pcm.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/graphics.h"

namespace {

using displaytest::EnsureApplication;
using displaytest::OutputFolder;

// TColor values in blue-green-red order: 16776960 is 0xFFFF00, aqua; 255 is red; 8421504 is mid
// grey.
constexpr TColor Aqua = 16776960, Red = 255, Grey = 8421504, Black = 0;

// A 24-bit 200 x 200 oscilloscope with a one-pixel bevel: N = H = 198, C = 99; fed 16-bit
// mono.
struct Oscope : displaytest::DisplayPanel {
  void SetUp() override {
    OpenPanel(1200, 400);
    Scope = MakeScope();
  }
  // Builds one scope; it is called twice where two scopes have to exist side by side.
  TMMOscope* MakeScope() {
    auto* S = Place<TMMOscope>();
    S->SetBitsPerPixel(24);
    S->SetBounds(0, 0, 200, 200);
    S->SetBitLength(TMMBits::b16Bit);
    return S;
  }
  // Feeds one block in which every frame holds Value.
  static void Feed(TMMOscope* S, std::int16_t Value) {
    // BytesPerRefresh / 2 samples fill exactly one block at 16 bits.
    std::vector<std::int16_t> Block(static_cast<std::size_t>(S->BytesPerRefresh() / 2), Value);
    S->RefreshPcmData(Block.data());
  }
  static std::int32_t Pixel(TMMOscope* S, int X, int Y) { return displaytest::CanvasPixel(S, X, Y); }
  TMMOscope* Scope = nullptr;
};

// Point count and area height are the size less the bevel, 198, and 16-bit stereo needs 198 x 4 =
// 792 bytes. Steps above 9 are cut to 9. The amplitude scale takes 64 pixels of width and the time
// scale 40 of height, which starts the drawing area at x = 33.
TEST_F(Oscope, AreaAndBlockFollowTheSize) {
  EXPECT_EQ(Scope->PointCount(), 198);
  EXPECT_EQ(Scope->AreaHeight(), 198);
  displaytest::AssignPcm(Scope, 16, 2, 44100);
  EXPECT_EQ(Scope->BytesPerRefresh(), 792);
  EXPECT_EQ(Scope->ConnectorBlockSize(), 792);
  Scope->SetSteps(20);
  EXPECT_EQ(Scope->GetSteps(), 9);
  Scope->SetDrawAmpScale(true);
  Scope->SetDrawTimeScale(true);
  EXPECT_EQ(Scope->PointCount(), 200 - 64 - 2);
  EXPECT_EQ(Scope->AreaHeight(), 200 - 40 - 2);
  EXPECT_EQ(Scope->DrawingRect().left, 33);
}

// 16384 gives M = (16384 + 32767) x 198 div 65535 = 148, so row 197 - 148 = 49. -16384 gives M 49,
// so row 148.
TEST_F(Oscope, KnownWaveformLandsOnItsRows) {
  // Four frames high, four low: rows 49 and 148.
  std::vector<std::int16_t> Block(198);
  for (int i = 0; i < 198; ++i) Block[i] = (i / 4) % 2 == 0 ? 16384 : -16384;
  // 396 bytes are the 198 frames.
  Scope->RefreshPcmData(Block.data(), 396);
  for (int x : {0, 3, 8, 192}) {
    EXPECT_EQ(Pixel(Scope, x, 49), Aqua) << x;
    EXPECT_EQ(Pixel(Scope, x, 148), Black) << x;
  }
  for (int x : {4, 7, 12, 196}) {
    EXPECT_EQ(Pixel(Scope, x, 148), Aqua) << x;
    EXPECT_EQ(Pixel(Scope, x, 49), Black) << x;
  }
  // Connected lines join the two levels with a vertical step.
  Scope->SetKind(TMMOscopeKind::okConLines);
  Scope->RefreshPcmData(Block.data(), 396);
  EXPECT_TRUE(Pixel(Scope, 3, 100) == Aqua || Pixel(Scope, 4, 100) == Aqua);
  EXPECT_EQ(Pixel(Scope, 2, 100), Black);
  EXPECT_EQ(Pixel(Scope, 5, 100), Black);
}

// Every probe is in column 50, and all frames are alike. Vertical lines run from the value's row
// to the centre row 99; 30000 lands on row 8, and the peak effect colours rows 8 to 12 red. The
// split effect colours the part above the centre red. Mirrored lines reach as far below the centre
// as above it. Spikes rise from the bottom row 197: 16384 gives 16384 x 198 div 32767 = 99, so the
// top is at row 98.
TEST_F(Oscope, KindsAndEffectsColourTheirColumns) {
  struct Probe {
    int Row;
    TColor Color;
  };
  struct Case {
    TMMOscopeKind Kind;
    TMMOscopeEffect Effect;
    std::int16_t Value;
    std::vector<Probe> Probes;
  } Cases[] = {
      {TMMOscopeKind::okVertLines, TMMOscopeEffect::efNone, 16384, {{48, Black}, {49, Aqua}, {98, Aqua}, {99, Aqua}, {100, Black}}},
      {TMMOscopeKind::okVertLines, TMMOscopeEffect::efPeak, 30000, {{8, Red}, {12, Red}, {13, Aqua}, {99, Aqua}}},
      {TMMOscopeKind::okVertLines, TMMOscopeEffect::efSplit, 16384, {{49, Red}, {98, Red}, {99, Aqua}}},
      {TMMOscopeKind::okMirLines, TMMOscopeEffect::efNone, 16384, {{48, Black}, {49, Aqua}, {147, Aqua}, {148, Black}}},
      {TMMOscopeKind::okSpikes, TMMOscopeEffect::efNone, 16384, {{97, Black}, {98, Aqua}, {197, Aqua}}},
      {TMMOscopeKind::okSpikes, TMMOscopeEffect::efSplit, 30000, {{15, Black}, {16, Red}, {98, Red}, {99, Aqua}, {197, Aqua}}},
      {TMMOscopeKind::okDots, TMMOscopeEffect::efPeak, 30000, {{8, Red}, {9, Black}}},
      {TMMOscopeKind::okDots, TMMOscopeEffect::efPeak, 0, {{99, Aqua}}},
  };
  for (const Case& C : Cases) {
    Scope->SetKind(C.Kind);
    Scope->SetEffect(C.Effect);
    Feed(Scope, C.Value);
    for (const Probe& P : C.Probes)
      EXPECT_EQ(Pixel(Scope, 50, P.Row), P.Color)
          << "kind " << int(C.Kind) << " effect " << int(C.Effect) << " value " << C.Value << " row " << P.Row;
  }
}

// With OnDrawLine set, the scope hands the drawing rectangle and the points to the handler while
// the canvas is drawing. It paints no dots of its own, even with the grid on.
TEST_F(Oscope, DrawLineHandlerReplacesTheBuiltInDrawing) {
  RECT Area{};
  std::int16_t Seen = 0;
  Scope->OnDrawLine = [&](TObject*, TMMDIBCanvas* DIB, RECT R, const std::int16_t* Data) {
    EXPECT_TRUE(DIB->Drawing());
    Area = R;
    Seen = Data[7];
  };
  Scope->SetDrawGrid(true);
  Feed(Scope, 16384);
  EXPECT_EQ(Area.right, 198);
  EXPECT_EQ(Area.bottom, 198);
  EXPECT_EQ(Seen, 16384);
  EXPECT_EQ(Pixel(Scope, 50, 49), Black) << "no dots of its own";
}

// One event is raised per point. Full-scale 32767 clips in all 198 points, -32768 in none, and
// gain 8 pushes 32767 past the top in each point.
TEST_F(Oscope, OverflowsFirePerPoint) {
  int Pcm = 0, Gain = 0;
  Scope->OnPcmOverflow = [&](TObject*) { ++Pcm; };
  Scope->OnGainOverflow = [&](TObject*) { ++Gain; };
  Feed(Scope, -32768);
  EXPECT_EQ(Pcm, 0) << "only the top clips";
  Feed(Scope, 32767);
  EXPECT_EQ(Pcm, 198);
  EXPECT_EQ(Gain, 0);
  Scope->SetGain(8);
  Feed(Scope, 32767);
  EXPECT_EQ(Gain, 198);
}

// A disabled scope shows only a grey line on the centre row, from x 5 to x 192, and fed data is
// not drawn.
TEST_F(Oscope, DisabledShowsTheGreyLineOnly) {
  Scope->SetEnabled(false);
  Scope->ResetData();
  EXPECT_EQ(Pixel(Scope, 4, 99), Black);
  EXPECT_EQ(Pixel(Scope, 5, 99), Grey);
  EXPECT_EQ(Pixel(Scope, 192, 99), Grey);
  EXPECT_EQ(Pixel(Scope, 193, 99), Black);
  Feed(Scope, 16384);
  EXPECT_EQ(Pixel(Scope, 50, 49), Black) << "no data drawn while disabled";
}

// A width of 1002 gives 1000 points. Connected lines fill ValueArray: OnArrayNew fires once, and
// OnArrayFull fires once for each further point, 999 times. 16384 is stored as about 0.5.
TEST_F(Oscope, WideAreaFillsItsValueArrayWithoutOverrun) {
  Scope->SetBounds(0, 0, 1002, 100);
  ASSERT_EQ(Scope->PointCount(), 1000);
  int New = 0, Full = 0;
  Scope->OnArrayNew = [&](TObject*) { ++New; };
  Scope->OnArrayFull = [&](TObject*) { ++Full; };
  Scope->SetKind(TMMOscopeKind::okConLines);
  Feed(Scope, 16384);
  EXPECT_EQ(New, 1);
  EXPECT_EQ(Full, 999);
  EXPECT_TRUE(Scope->ValueArrayFilled);
  ASSERT_GE(Scope->ValueArray.size(), 1000u);
  EXPECT_NEAR(static_cast<double>(Scope->ValueArray[999]), 0.5, 0.02);
}

// In scroll mode each block of 4 frames adds a column. The first five columns go under the grey
// bar, so only the fifth fed block shows at x 0. Once the width is filled, the next block is drawn
// at the right and the picture shifts one column left.
TEST_F(Oscope, ScrollModeAddsColumnsBehindTheBarThenMovesLeft) {
  Scope->SetScroll(true);
  Scope->SetFFTLength(4);
  Scope->ResetData();
  // The full repaint itself writes the first column, left of the canvas.
  for (int i = 0; i < 4; ++i) Feed(Scope, 16384);
  EXPECT_EQ(Pixel(Scope, 0, 49), Grey) << "the first five columns fall under the bar";
  Feed(Scope, 16384);
  EXPECT_EQ(Pixel(Scope, 0, 49), Aqua);
  EXPECT_EQ(Pixel(Scope, 0, 50), Black);
  for (int i = 0; i < 192; ++i) Feed(Scope, 0);
  EXPECT_EQ(Pixel(Scope, 0, 49), Aqua) << "still in place until the width is full";
  Feed(Scope, 16384);
  EXPECT_EQ(Pixel(Scope, 192, 49), Aqua);
  EXPECT_EQ(Pixel(Scope, 191, 99), Aqua);
  EXPECT_EQ(Pixel(Scope, 0, 49), Black) << "the picture moved one column left";
}

// A ResetData on one scrolling scope makes the other scope's next column start again at the left.
TEST_F(Oscope, FullRepaintOfOneScrollingScopeRestartsTheOthers) {
  TMMOscope* Other = MakeScope();
  for (TMMOscope* S : {Scope, Other}) {
    S->SetScroll(true);
    S->SetFFTLength(4);
    S->ResetData();
  }
  for (int i = 0; i < 8; ++i) Feed(Other, 16384);
  ASSERT_EQ(Pixel(Other, 1, 49), Aqua);
  Scope->ResetData();
  Feed(Other, 0);
  EXPECT_NE(Pixel(Other, 1, 49), Aqua) << "the other scope started again from the left";
}

// SetSelection orders its ends, turns an empty selection into -1 and -1, and cuts the end to the
// point count. Selected columns are drawn red.
TEST_F(Oscope, SelectionIsOrderedLimitedAndDrawn) {
  Scope->SetSelection(120, 40, false);
  EXPECT_EQ(Scope->SelectionStart(), 40);
  EXPECT_EQ(Scope->SelectionEnd(), 120);
  Feed(Scope, 0);
  EXPECT_EQ(Pixel(Scope, 60, 20), Red);
  EXPECT_EQ(Pixel(Scope, 30, 20), Black);
  Scope->SetSelection(10, 10, false);
  EXPECT_EQ(Scope->SelectionStart(), -1);
  EXPECT_EQ(Scope->SelectionEnd(), -1);
  Scope->SetSelection(50, 900, false);
  EXPECT_EQ(Scope->SelectionEnd(), 198);
}

TEST_F(Oscope, RightButtonMarksMovesAndClearsTheSelection) {
  // With the amplitude scale the area starts 33 pixels in: the selection follows the
  // mouse there, not 32 points off.
  Scope->SetDrawAmpScale(true);
  Scope->UseSelection = true;
  std::vector<std::pair<int, int>> Ends;
  Scope->OnSelectEnd = [&](TObject*, std::int32_t Min, std::int32_t Max) { Ends.emplace_back(Min, Max); };
  const int L = Scope->DrawingRect().left;
  ASSERT_EQ(L, 33);
  // The mouse x less the drawing area's left edge gives the point index.
  Scope->UserMouseDown(TMouseButton::mbRight, 0, L + 20, 50);
  Scope->UserMouseMove(0, L + 60, 50);
  Scope->UserMouseUp(TMouseButton::mbRight, 0, L + 60, 50);
  EXPECT_EQ(Scope->SelectionStart(), 20);
  EXPECT_EQ(Scope->SelectionEnd(), 60);
  // Grab inside and move it by 10; a move stops at the right edge.
  Scope->UserMouseDown(TMouseButton::mbRight, 0, L + 40, 50);
  Scope->UserMouseMove(0, L + 50, 50);
  EXPECT_EQ(Scope->SelectionStart(), 30);
  EXPECT_EQ(Scope->SelectionEnd(), 70);
  // Dragging far to the right stops the end at PointCount - 1, and the width of 40 is kept.
  Scope->UserMouseMove(0, L + 500, 50);
  Scope->UserMouseUp(TMouseButton::mbRight, 0, L + 500, 50);
  EXPECT_EQ(Scope->SelectionEnd(), Scope->PointCount() - 1);
  EXPECT_EQ(Scope->SelectionEnd() - Scope->SelectionStart(), 40);
  // A press near the left end takes hold of it.
  const int Start = Scope->SelectionStart();
  Scope->UserMouseDown(TMouseButton::mbRight, 0, L + Start + 1, 50);
  Scope->UserMouseMove(0, L + Start - 30, 50);
  Scope->UserMouseUp(TMouseButton::mbRight, 0, L + Start - 30, 50);
  EXPECT_EQ(Scope->SelectionStart(), Start - 30);
  // A click without moving leaves no selection.
  Scope->UserMouseDown(TMouseButton::mbRight, 0, L + 5, 50);
  Scope->UserMouseUp(TMouseButton::mbRight, 0, L + 5, 50);
  EXPECT_EQ(Scope->SelectionStart(), -1);
  ASSERT_FALSE(Ends.empty());
  // Clearing by a click still reports through OnSelectEnd, with -1 and -1.
  EXPECT_EQ(Ends.back(), std::make_pair(-1, -1));
}

// A left press shows a white read-out box with a black frame below the mouse, and fed blocks are
// ignored while it is shown. Near the bottom the box moves above the mouse: with the mouse at y
// 190 its frame sits at 189 + 15 - 40 = 164. Releasing restores every pixel saved under the boxes.
TEST_F(Oscope, LeftButtonReadOutLeavesThePictureAsItWas) {
  std::vector<std::int16_t> Ramp(198);
  // The ramp gives each column a different value, so a missed restore would show in the byte
  // comparison.
  for (int i = 0; i < 198; ++i) Ramp[i] = static_cast<std::int16_t>(i * 300 - 30000);
  Scope->SetKind(TMMOscopeKind::okConLines);
  Scope->RefreshPcmData(Ramp.data(), 396);
  auto Bits = [this] {
    TMMDIBCanvas* C = Scope->DIBCanvas();
    return std::vector<BYTE>(C->DIBBits(), C->DIBBits() + C->RowBytes() * C->GetHeight());
  };
  const std::vector<BYTE> Before = Bits();
  const std::int32_t Under = Pixel(Scope, 100, 65);
  Scope->UserMouseDown(TMouseButton::mbLeft, 0, 100, 50);
  EXPECT_EQ(Pixel(Scope, 99, 64), Black) << "the box's frame";
  EXPECT_EQ(Pixel(Scope, 100, 65), 16777215) << "inside the white box";
  Feed(Scope, 0);
  EXPECT_EQ(Scope->ScopeData()[10], Ramp[10]) << "no new block during the read-out";
  Scope->UserMouseMove(0, 30, 190);  // near the bottom: the box goes above the mouse
  EXPECT_EQ(Pixel(Scope, 100, 65), Under) << "the first box taken away";
  EXPECT_EQ(Pixel(Scope, 29, 189 + 15 - 40), Black);
  Scope->UserMouseUp(TMouseButton::mbLeft, 0, 30, 190);
  EXPECT_TRUE(Bits() == Before) << "every pixel under the boxes restored";
  Feed(Scope, 0);
  EXPECT_EQ(Scope->ScopeData()[10], 0);
}

// ValueAtPoint gives 1 on the top row and 0 on the bevel.
TEST_F(Oscope, ReadOutMapsPointsToTimeAndValue) {
  displaytest::AssignPcm(Scope, 16, 1, 44100);
  // 198 frames at 44.1 kHz: 4 ms across the width.
  EXPECT_NEAR(Scope->TimeAtPoint(198, 50), 4.0, 0.05);
  EXPECT_NEAR(Scope->ValueAtPoint(50, 1), 1.0, 0.01) << "the top row";
  EXPECT_EQ(Scope->ValueAtPoint(0, 50), 0.0f) << "on the bevel";
}

// Frame 11 of a 1 kHz tone at 44.1 kHz is 11 / 44.1 = 0.249 of a cycle, the crest. The grab
// includes the bevel, so the pixel is read at (1 + 11, 1 + 26).
TEST_F(Oscope, FedToneIsGrabbedToPng) {
  Scope->SetKind(TMMOscopeKind::okConLines);
  Scope->SetDrawGrid(true);
  const std::vector<std::int16_t> Tone = displaytest::SineFrames(198, 1000.0, 44100.0, 24000.0);
  Scope->RefreshPcmData(Tone.data(), 396);
  const QImage Picture = Scope->Widget()->grab().toImage();
  ASSERT_EQ(Picture.size(), QSize(200, 200));
  // Frame 11 is the crest: m = (24000 + 32767) x 198 div 65535 = 171, row 26.
  EXPECT_EQ(Picture.pixel(1 + 11, 1 + 26) & 0xFFFFFF, 0x00FFFFu);
  EXPECT_TRUE(Picture.save(QString::fromStdString((OutputFolder() / "oscope-tone.png").string())));

  // A wider scope gets both scales, drawn in white on a black panel. One grab paints the scales,
  // the fed block then redraws only inside them, and the left axis shows at x 28.
  Scope->SetBounds(0, 0, 300, 200);
  Scope->SetDrawAmpScale(true);
  Scope->SetDrawTimeScale(true);
  Scope->SetRoleColor(TMMOscope::crScaleText, 16777215);
  Scope->SetRoleColor(TMMOscope::crScaleLine, 16777215);
  Panel->SetColor(clBlack);
  const std::vector<std::int16_t> Longer =
      displaytest::SineFrames(static_cast<std::size_t>(Scope->PointCount()), 1000.0, 44100.0, 24000.0);
  // A paint draws the scales; the fed block then redraws only the area inside them.
  Scope->Widget()->grab();
  Scope->RefreshPcmData(Longer.data(), static_cast<std::int64_t>(Longer.size() * 2));
  const QImage Fed = Scope->Widget()->grab().toImage();
  ASSERT_EQ(Fed.size(), QSize(300, 200));
  EXPECT_EQ(Fed.pixel(28, 10) & 0xFFFFFF, 0xFFFFFFu) << "the left scale's axis";
  EXPECT_TRUE(Fed.save(QString::fromStdString((OutputFolder() / "oscope-tone-scales.png").string())));
}

}  // namespace
