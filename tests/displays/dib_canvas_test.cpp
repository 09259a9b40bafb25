// Pixel tests of the DIB canvas: exact integer raster, clipping at the right and bottom
// edges, row padding left alone, palettes and animated entries.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "displays/dib_canvas.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/shapes.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

// A canvas of the given size and depth, cleared to 0 and ready to draw in colour 1 (8 bits)
// or white (24 bits).
class Canvas {
 public:
  // The depth is set before the bounds and before DIB_InitDrawing, because the canvas refuses a
  // new depth during a drawing pass; the pass opened here is closed by the destructor's
  // DIB_DoneDrawing.
  Canvas(int Width, int Height, int Bits = 8) : canvas_(nullptr) {
    canvas_.SetBitsPerPixel(Bits);
    canvas_.SetBounds(0, 0, Width, Height);
    canvas_.DIB_InitDrawing();
    canvas_.DIB_SetColor(0);
    canvas_.DIB_Clear();
    // Lit and Row count any non-zero pixel, so index 1 at 8 bits and white at 24 bits both read as
    // lit.
    canvas_.DIB_SetColor(Bits == 8 ? 1 : 0xFFFFFF);
  }
  ~Canvas() { canvas_.DIB_DoneDrawing(); }
  TMMDIBCanvas* operator->() { return &canvas_; }
  TMMDIBCanvas& operator*() { return canvas_; }

  // Every pixel that is not 0.
  Pixels Lit() {
    // DIB_GetPixel takes top-down coordinates, so the set holds the same (x, y) pairs the drawing
    // calls were given.
    Pixels lit;
    for (int y = 0; y < canvas_.GetHeight(); ++y)
      for (int x = 0; x < canvas_.GetWidth(); ++x)
        if (canvas_.DIB_GetPixel(x, y) != 0) lit.insert({x, y});
    return lit;
  }
  // Row Y as text: '#' lit, '.' not.
  std::string Row(int Y) {
    std::string s;
    for (int x = 0; x < canvas_.GetWidth(); ++x) s += canvas_.DIB_GetPixel(x, Y) != 0 ? '#' : '.';
    return s;
  }
  // True when every padding byte at the end of every row is still 0.
  bool PaddingClean() {
    // For example, width 10 at 8 bits uses 10 bytes of a 12-byte row, so bytes 10 and 11 of every
    // row are checked; the product is taken in 64 bits.
    const std::int64_t used = std::int64_t{canvas_.GetWidth()} * canvas_.GetBitsPerPixel() / 8;
    for (int y = 0; y < canvas_.GetHeight(); ++y)
      for (std::int64_t b = used; b < canvas_.RowBytes(); ++b)
        if (canvas_.DIBBits()[y * canvas_.RowBytes() + b] != 0) return false;
    return true;
  }

 private:
  TMMDIBCanvas canvas_;
};

// A slope of 1/2 gives one pixel per column from x 0 to 9: y rises every other column, and (10, 5)
// itself is not lit.
TEST(DibCanvas, LineFollowsBresenhamAndLeavesOutItsEndPoint) {
  Canvas c(100, 100);
  c->DIB_Line(0, 0, 10, 5);
  const Pixels expected{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 5}};
  EXPECT_EQ(expected, c.Lit());
}

// Swapping the ends must not change which end is dropped, so the omitted point follows the line's
// direction on screen rather than the argument order.
TEST(DibCanvas, LinesDrawTheSamePixelsWhicheverEndComesFirst) {
  for (auto [x1, y1, x2, y2] : std::vector<std::array<int, 4>>{{2, 9, 8, 1}, {1, 1, 1, 7}, {7, 3, 2, 3}}) {
    Canvas a(12, 12), b(12, 12);
    a->DIB_Line(x1, y1, x2, y2);
    b->DIB_Line(x2, y2, x1, y1);
    EXPECT_EQ(a.Lit(), b.Lit()) << x1 << "," << y1 << " - " << x2 << "," << y2;
  }
  Canvas v(12, 12);
  // Although (3, 8) is passed first, it is y 8 that is missing and y 2 that is drawn.
  v->DIB_Line(3, 8, 3, 2);  // a vertical run leaves out its lower end
  EXPECT_EQ((Pixels{{3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}}), v.Lit());
}

// Each line is drawn on its own fresh canvas; coordinates near the int limits check that clipping
// keeps every pixel inside 10 x 6 and none in the row padding.
TEST(DibCanvas, LinesAtAndBeyondTheEdgesStayInsideTheBitmap) {
  // Width 10 at 8 bits leaves two padding bytes per row: a pixel at x = 10 would land there.
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {10, 0, 10, 6},                   // the column just right of the bitmap
      {0, 6, 10, 6},                    // the row just below it
      {0, 0, 10, 6},                    // corner to the far corner
      {10, 6, 0, 0},                    // the same, starting outside
      {-1000000, -600000, 1000000, 600000},  // far beyond both ends
      {5, 3, 2000000000, 3},            // a row to almost the end of int
      {9, -2000000000, 9, 2000000000},  // a column through the whole range
      {-5, 20, 20, -5},
  };
  for (const Case& k : cases) {
    Canvas c(10, 6);
    c->DIB_Line(k.x1, k.y1, k.x2, k.y2);
    for (auto [x, y] : c.Lit()) EXPECT_TRUE(x >= 0 && x < 10 && y >= 0 && y < 6);
    EXPECT_TRUE(c.PaddingClean()) << k.x1 << "," << k.y1 << " - " << k.x2 << "," << k.y2;
  }
  // The clipped far line must still draw its visible part, not be rejected whole.
  Canvas d(10, 6);
  d->DIB_Line(-1000000, -600000, 1000000, 600000);
  EXPECT_FALSE(d.Lit().empty());  // the part that crosses the bitmap is drawn
}

TEST(DibCanvas, RunsAndPatterns) {
  struct Case {
    const char* name;
    std::function<void(TMMDIBCanvas&)> draw;
    const char* row;
  };
  // HLine and its patterns run from the smaller x up to, but not including, the larger one; dashes
  // are four on and four off, dots are one on and Gap off with gaps of 0 and 1 both giving every
  // other pixel, and the pattern is counted from x1 even off the canvas, as in -2, 1, 4, 7, 10,
  // 13.
  const Case cases[] = {
      {"run backwards", [](TMMDIBCanvas& c) { c.DIB_HLine(10, 5, 0); }, ".....#####......"},
      {"empty run", [](TMMDIBCanvas& c) { c.DIB_HLine(5, 5, 0); }, "................"},
      {"cut at the right edge", [](TMMDIBCanvas& c) { c.DIB_HLine(12, 99, 0); }, "............####"},
      {"dashed", [](TMMDIBCanvas& c) { c.DIB_HLineDashed(0, 10, 0); }, "####....##......"},
      {"dashed, too short", [](TMMDIBCanvas& c) { c.DIB_HLineDashed(0, 3, 0); }, "................"},
      {"dotted gap 0", [](TMMDIBCanvas& c) { c.DIB_HLineDotted(0, 9, 0, 0); }, "#.#.#.#.#......."},
      {"dotted gap 1", [](TMMDIBCanvas& c) { c.DIB_HLineDotted(0, 9, 0, 1); }, "#.#.#.#.#......."},
      {"dotted gap 2 from the left", [](TMMDIBCanvas& c) { c.DIB_HLineDotted(-2, 16, 0, 2); }, ".#..#..#..#..#.."},
      {"single point", [](TMMDIBCanvas& c) { c.DIB_Line(3, 0, 3, 0); }, "................"},
  };
  for (const Case& k : cases) {
    Canvas c(16, 2);
    k.draw(*c);
    // Row 1 must stay blank, so no run spills into the next row.
    EXPECT_EQ(k.row, c.Row(0)) << k.name;
    EXPECT_EQ("................", c.Row(1)) << k.name;
  }
  Canvas outside(16, 2);
  // Row 2 and column 16 lie just outside a 16 x 2 canvas, so nothing may be lit.
  outside->DIB_HLine(0, 16, 2);
  outside->DIB_VLine(16, 0, 2);
  EXPECT_TRUE(outside.Lit().empty());
  EXPECT_TRUE(outside.PaddingClean());
}

TEST(DibCanvas, ColumnsPatternsAndRectangles) {
  Canvas c(4, 12);
  // The dashed column gives y 0 to 3 and 8 to 10; y 11 is the omitted end.
  c->DIB_VLineDashed(0, 0, 11);
  // Drawn from 11 up to 0, the dots still fall at 0, 3, 6 and 9, counted from the upper end.
  c->DIB_VLineDotted(1, 11, 0, 2);
  // Only rows 1 to 3 of columns 2 and 3 may be lit, so the second corner is exclusive on both
  // axes.
  c->DIB_Rectangle(2, 1, 4, 4);
  std::string col0, col1;
  for (int y = 0; y < 12; ++y) {
    col0 += c->DIB_GetPixel(0, y) ? '#' : '.';
    col1 += c->DIB_GetPixel(1, y) ? '#' : '.';
  }
  EXPECT_EQ("####....###.", col0);
  EXPECT_EQ("#..#..#..#..", col1);
  EXPECT_EQ("..", c.Row(0).substr(2));
  EXPECT_EQ("##", c.Row(1).substr(2));
  EXPECT_EQ("##", c.Row(2).substr(2));
  EXPECT_EQ("##", c.Row(3).substr(2));
  EXPECT_EQ("..", c.Row(4).substr(2));
}

TEST(DibCanvas, FillsAreCutAtTheRightAndBottomEdges) {
  Canvas c(10, 6);
  // RECT is left, top, right, bottom; clipping to 10 x 6 leaves columns 7 to 9 of rows 4 and 5,
  // six pixels.
  c->DIB_FillRect(RECT{7, 4, 50, 50});
  Pixels expected;
  for (int y = 4; y < 6; ++y)
    for (int x = 7; x < 10; ++x) expected.insert({x, y});
  EXPECT_EQ(expected, c.Lit());
  EXPECT_TRUE(c.PaddingClean());

  Canvas e(10, 6);
  e->DIB_FillRect(RECT{5, 2, 3, 4});  // negative width: nothing
  // Even x and y from 0 to 4 give 3 x 3 = 9 dots.
  e->DIB_FillRectDotted(RECT{0, 0, 5, 5}, true);
  EXPECT_EQ(9u, e.Lit().size());
  for (auto [x, y] : e.Lit()) EXPECT_TRUE(x % 2 == 0 && y % 2 == 0 && x < 5 && y < 5);

  Canvas x(10, 6);
  x->DIB_FillRect(RECT{0, 0, 4, 1});
  // XOR over columns 2 to 5 clears the two already lit (2 and 3) and lights 4 and 5.
  x->DIB_XorRect(RECT{2, 0, 6, 1});
  EXPECT_EQ("##..##....", x.Row(0));
}

TEST(DibCanvas, TwentyFourBitPixelsReadBackAsColours) {
  Canvas c(8, 4, 24);
  c->DIB_SetTColor(0x00123456);
  c->DIB_HLine(0, 8, 3);
  c->DIB_SetPixel(7, 0, 0x00ABCDEF);
  EXPECT_EQ(0x00123456, c->DIB_GetPixel(0, 3));
  EXPECT_EQ(0x00123456, c->DIB_GetPixel(7, 3));
  EXPECT_EQ(0x00ABCDEF, c->DIB_GetPixel(7, 0));
  // Any coordinate outside the bitmap reads as -1 rather than a colour.
  EXPECT_EQ(-1, c->DIB_GetPixel(8, 0));
  EXPECT_EQ(-1, c->DIB_GetPixel(0, 4));
  EXPECT_EQ(-1, c->DIB_GetPixel(-1, 0));
  // Memory order: bottom-up rows, blue first.
  const BYTE* bottom = c->DIBBits();
  // Bytes run 0x12, 0x34, 0x56: in the value's 0x00BBGGRR layout this is blue first, and the first
  // row in memory is logical row 3.
  EXPECT_EQ(0x12, bottom[0]);
  EXPECT_EQ(0x34, bottom[1]);
  EXPECT_EQ(0x56, bottom[2]);
  EXPECT_TRUE(c.PaddingClean());
}

TEST(DibCanvas, OverlappingCopiesWithinTheCanvas) {
  Canvas c(6, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) c->DIB_SetPixel(x, y, static_cast<std::uint32_t>(10 * y + x));
  // Shift the whole picture one right and one down, as a scrolling display does.
  c->DIB_CopyDIBBits(c->DIBBits(), 1, 1, 6, 6, 0, 0);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) EXPECT_EQ(10 * (y - 1) + (x - 1), c->DIB_GetPixel(x, y)) << x << "," << y;
  EXPECT_EQ(0, c->DIB_GetPixel(0, 0));
  // And back up-left.
  c->DIB_CopyDIBBits(c->DIBBits(), 0, 0, 5, 5, 1, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(10 * y + x, c->DIB_GetPixel(x, y));
  EXPECT_TRUE(c.PaddingClean());
  // A destination at x 7 lies wholly right of a 6-wide canvas, so nothing is written and the
  // padding stays untouched.
  c->DIB_CopyDIBBits(c->DIBBits(), 7, 0, 3, 3, 0, 0);  // wholly outside
  EXPECT_TRUE(c.PaddingClean());
}

TEST(DibCanvas, FilledEllipseIsSymmetricAndReachesItsRadii) {
  Canvas c(21, 15);
  // Centre (10, 7) with radii 6 and 4 spans x 4 to 16 and y 3 to 11; mirror images are (20 - x, y)
  // and (x, 14 - y).
  c->DIB_FillEllipse(10, 7, 6, 4);
  const Pixels lit = c.Lit();
  for (auto [x, y] : lit) {
    EXPECT_TRUE(lit.count({20 - x, y}) && lit.count({x, 14 - y}));
    EXPECT_TRUE(x >= 4 && x <= 16 && y >= 3 && y <= 11);
  }
  EXPECT_TRUE(lit.count({4, 7}) && lit.count({16, 7}) && lit.count({10, 3}) && lit.count({10, 11}));
  Canvas edge(10, 10);
  edge->DIB_FillEllipse(9, 9, 8, 8);  // mostly beyond the right and bottom edges
  EXPECT_TRUE(edge.PaddingClean());
}

TEST(DibCanvas, ZeroWidthDrawsNothingAndTheHeaderKeepsOnePixel) {
  // With no depth set the canvas is at 8 bits.
  TMMDIBCanvas c(nullptr);
  c.SetBounds(0, 0, 0, 5);
  c.DIB_InitDrawing();
  c.DIB_SetColor(7);
  c.DIB_HLine(-5, 5, 2);
  c.DIB_FillRect(RECT{0, 0, 5, 5});
  EXPECT_EQ(-1, c.DIB_GetPixel(0, 2));
  // Nothing drawn may land in the single pixel the header keeps.
  EXPECT_EQ(0, c.DIBBits()[2 * c.RowBytes()]);
  c.DIB_DoneDrawing();
  // One 8-bit pixel padded to a whole row gives 4 bytes.
  EXPECT_EQ(4, c.RowBytes());
}

// A new depth the canvas refuses with Text, keeping its 8 bits.
void ExpectDepthRefused(TMMDIBCanvas& c, int Bits, const char* Text) {
  try {
    c.SetBitsPerPixel(Bits);
    // FAIL() returns from this function, so the depth check below runs only after the call has
    // thrown.
    FAIL() << Bits << " bits taken";
  } catch (const EMMDIBError& e) {
    EXPECT_STREQ(Text, e.what());
  }
  EXPECT_EQ(8, c.GetBitsPerPixel());
}

TEST(DibCanvas, DepthsOtherThan8And24AreRefused) {
  TMMDIBCanvas c(nullptr);
  ExpectDepthRefused(c, 16, "Bitlength not supported yet");
}

TEST(DibCanvas, TheDibCannotBeRebuiltDuringAPass) {
  TMMDIBGraphicControl* none = nullptr;
  TMMDIBCanvas c(none);
  c.DIB_InitDrawing();
  ExpectDepthRefused(c, 24, "TMMDIBCanvas: Attempt to create new DIB while initialized for drawing");
  c.DIB_DoneDrawing();
  // Once the pass has ended the same depth is accepted.
  c.SetBitsPerPixel(24);
  EXPECT_EQ(24, c.GetBitsPerPixel());
}

TEST(DibCanvas, EightBitColoursAreTheNearestStaticEntries) {
  TMMDIBCanvas c(nullptr);
  // Entries 10..245 stay black; the static colours sit at 0..9 and 246..255.
  EXPECT_EQ(249u, c.DIB_ColorToIndex(clRed));
  EXPECT_EQ(255u, c.DIB_ColorToIndex(clWhite));
  EXPECT_EQ(7u, c.DIB_ColorToIndex(clSilver));
  EXPECT_EQ(7u, c.DIB_ColorToIndex(RGB(190, 190, 190)));
  c.DIB_SetTColor(clRed);
  // The index 249 (0xF9) is repeated in all four bytes of the colour word.
  EXPECT_EQ(0xF9F9F9F9u, c.DIB_Color());

  // A caller's palette supplies entries 10..246.
  LOGPALETTE pal{};
  pal.palVersion = 0x300;
  pal.palNumEntries = 256;
  pal.palPalEntry[100] = PALETTEENTRY{1, 2, 3, 0};
  c.SetLogPalette(&pal);
  // The zero-initialised palette leaves every other supplied entry black, so only entry 100
  // matches (1, 2, 3) exactly.
  EXPECT_EQ(100u, c.DIB_ColorToIndex(static_cast<TColor>(RGB(1, 2, 3))));
  RGBQUAD q{};
  ASSERT_EQ(1u, GetDIBColorTable(c.Handle(), 100, 1, &q));
  EXPECT_EQ(3, q.rgbBlue);
  EXPECT_EQ(4, q.rgbReserved);
}

TEST(DibCanvas, AnimatedEntries) {
  TMMDIBCanvas c(nullptr);
  EXPECT_THROW(c.SetAnimatedColors(237), EMMDIBError);
  // The animated entries sit just below 247: with four, index i maps to 243 + i.
  c.SetAnimatedColors(4);
  EXPECT_EQ(4, c.GetAnimatedColors());
  EXPECT_EQ(243, c.AnimatedColorIndex(0));
  EXPECT_EQ(246, c.AnimatedColorIndex(3));
  // The reserved colours are all different from each other and from every other entry.
  RGBQUAD table[256];
  ASSERT_EQ(256u, GetDIBColorTable(c.Handle(), 0, 256, table));
  // Only red, green and blue are compared; the reserved byte is ignored.
  auto key = [](const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); };
  for (int i = 243; i <= 246; ++i) {
    for (int j = 0; j < 256; ++j) {
      if (j == i) continue;
      EXPECT_NE(key(table[i]), key(table[j])) << i << " " << j;
    }
  }

  try {
    c.SetAnimatedColor(4, clRed);
    FAIL();
  } catch (const EMMDIBError& e) {
    EXPECT_STREQ("Invalidate animated color index", e.what());
  }

  // Outside a bracket a new animated colour reaches the colour table at once.
  c.SetAnimatedColor(0, clLime);
  ASSERT_EQ(1u, GetDIBColorTable(c.Handle(), 243, 1, table));
  EXPECT_EQ(255, table[0].rgbGreen);

  // Inside a bracket nothing shows until the outermost end.
  c.BeginAnimate();
  c.BeginAnimate();
  c.SetAnimatedColor(1, clBlue);
  c.EndAnimate();
  ASSERT_EQ(1u, GetDIBColorTable(c.Handle(), 244, 1, table));
  EXPECT_NE(255, table[0].rgbBlue);
  c.EndAnimate();
  ASSERT_EQ(2u, GetDIBColorTable(c.Handle(), 243, 2, table));
  EXPECT_EQ(255, table[0].rgbGreen);  // kept through the bracket
  EXPECT_EQ(255, table[1].rgbBlue);
  PALETTEENTRY e{};
  ASSERT_EQ(1u, GetPaletteEntries(c.Palette(), 244, 1, &e));
  EXPECT_EQ(255, e.peBlue);
  // The logical palette marks animated entries PC_RESERVED.
  EXPECT_EQ(PC_RESERVED, e.peFlags);
}

TEST(DibCanvas, ClearCoversTheWholeBitmapAndTheScreenCopyShowsIt) {
  Canvas c(5, 3, 24);
  c->DIB_SetTColor(clYellow);
  c->DIB_Clear();
  c->DIB_SetTColor(clBlue);
  c->DIB_SetPixel(4, 2, static_cast<std::uint32_t>(clBlue));
  // The pass is ended before the copy to another DC and reopened at the end, so the destructor's
  // DIB_DoneDrawing still has a pass to close.
  c->DIB_DoneDrawing();
  HDC screen = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  // A top-down 8 x 4 32-bit target whose untouched pixels read 0.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HGDIOBJ old = SelectObject(screen, bitmap);
  // Here the RECT is left, top, width, height: the 5 x 3 canvas lands at x 2 to 6 and y 1 to 3, so
  // pixel (4, 2) appears at (6, 3).
  c->DIB_BitBlt(screen, RECT{2, 1, 5, 3}, 0, 0);
  EXPECT_EQ(static_cast<COLORREF>(clYellow), GetPixel(screen, 2, 1));
  EXPECT_EQ(static_cast<COLORREF>(clBlue), GetPixel(screen, 6, 3));
  EXPECT_EQ(0u, GetPixel(screen, 7, 3));
  EXPECT_EQ(0u, GetPixel(screen, 1, 1));
  SelectObject(screen, old);
  DeleteObject(bitmap);
  DeleteDC(screen);
  c->DIB_InitDrawing();
}

}  // namespace
