/*
 * Checks single drawing calls pixel for pixel at 8, 24 and 32 bits, along with the memory layout
 * of DIB sections and refused headers. It also checks how contexts treat selected objects and a
 * missing bitmap. Each PrimitiveCase draws on a fresh black Surface and compares its letter
 * picture. The expected pictures leave out a rectangle's right and bottom edges and a line's last
 * point.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gdi_fixtures.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"

using gditest::ColorOfLetter;
using gditest::Surface;
using Picture = std::vector<std::string>;

namespace {

// Selects a pen and brush for one drawing and frees them afterwards.
void WithPenAndBrush(HDC DC, HPEN Pen, HBRUSH Brush, const std::function<void()>& Draw) {
  // The old pen and brush go back in before the new ones are deleted, so neither is left selected.
  HGDIOBJ oldPen = SelectObject(DC, Pen);
  HGDIOBJ oldBrush = SelectObject(DC, Brush);
  Draw();
  SelectObject(DC, oldPen);
  SelectObject(DC, oldBrush);
  DeleteObject(Pen);
  DeleteObject(Brush);
}

void Fill(HDC DC, RECT R, COLORREF Color) {
  HBRUSH b = CreateSolidBrush(Color);
  FillRect(DC, &R, b);
  DeleteObject(b);
}

struct PrimitiveCase {
  const char* name;
  int width;
  int height;
  std::function<void(HDC)> draw;
  Picture expected;
};

std::vector<PrimitiveCase> Primitives() {
  const COLORREF red = ColorOfLetter('R');
  const COLORREF white = ColorOfLetter('W');
  return {
      {"FillRectLeavesOutRightColumnAndBottomRow", 6, 4,
       [=](HDC dc) { Fill(dc, RECT{1, 1, 4, 3}, red); },
       {"......", ".RRR..", ".RRR..", "......"}},
      {"FillRectOfNoWidthDrawsNothing", 4, 2,
       [=](HDC dc) { Fill(dc, RECT{2, 0, 2, 2}, red); },
       {"....", "...."}},
      {"FillRectPastTheEdgesIsCut", 4, 3,
       [=](HDC dc) { Fill(dc, RECT{2, 1, 400, 300}, red); },
       {"....", "..RR", "..RR"}},
      {"RectangleOutlineWithPenInsideWithBrush", 6, 5,
       [=](HDC dc) {
         // The pen draws the edge cells 0..4 by 0..3, one less than the given right and bottom,
         // and the brush fills within them.
         WithPenAndBrush(dc, CreatePen(PS_SOLID, 1, red), CreateSolidBrush(white), [&] { Rectangle(dc, 0, 0, 5, 4); });
       },
       {"RRRRR.", "RWWWR.", "RWWWR.", "RRRRR.", "......"}},
      {"RectangleWithNullPenFillsOneLessEachWay", 5, 4,
       [=](HDC dc) {
         // With no pen, the fill covers 0..2 by 0..1: one less each way than the outlined
         // rectangle.
         WithPenAndBrush(dc, CreatePen(PS_NULL, 1, red), CreateSolidBrush(white), [&] { Rectangle(dc, 0, 0, 4, 3); });
       },
       {"WWW..", "WWW..", ".....", "....."}},
      {"LineLeavesOutItsEndPoint", 7, 3,
       [=](HDC dc) {
         WithPenAndBrush(dc, CreatePen(PS_SOLID, 1, red), CreateSolidBrush(white), [&] {
           MoveToEx(dc, 0, 0, nullptr);
           // From (0,0) to (6,2) the line steps down at columns 2 and 5, and (6,2) itself stays
           // black.
           LineTo(dc, 6, 2);
         });
       },
       {"RR.....", "..RRR..", ".....R."}},
      {"LineDrawnBackwardsCoversItsOwnStart", 7, 1,
       [=](HDC dc) {
         WithPenAndBrush(dc, CreatePen(PS_SOLID, 1, red), CreateSolidBrush(white), [&] {
           MoveToEx(dc, 5, 0, nullptr);
           // Drawn right to left, pixels 5 down to 2 are set and the end point 1 is left out.
           LineTo(dc, 1, 0);
         });
       },
       {"..RRRR."}},
      {"LineFromFarOutsideDrawsOnlyInside", 4, 4,
       [=](HDC dc) {
         WithPenAndBrush(dc, CreatePen(PS_SOLID, 1, red), CreateSolidBrush(white), [&] {
           // The ends differ by 4000000000 in each direction, more than an int holds; only the
           // diagonal inside the bitmap is expected.
           MoveToEx(dc, -2000000000, -2000000000, nullptr);
           LineTo(dc, 2000000000, 2000000000);
         });
       },
       {"R...", ".R..", "..R.", "...R"}},
      {"PolylineLeavesOutOnlyTheLastPoint", 5, 3,
       [=](HDC dc) {
         WithPenAndBrush(dc, CreatePen(PS_SOLID, 1, red), CreateSolidBrush(white), [&] {
           const POINT points[] = {{0, 0}, {4, 0}, {4, 2}};
           // The corner (4,0) is drawn once, and only the last point (4,2) is left out.
           Polyline(dc, points, 3);
         });
       },
       {"RRRRR", "....R", "....."}},
      {"EllipseInscribedInItsBox", 6, 6,
       [=](HDC dc) {
         WithPenAndBrush(dc, CreatePen(PS_SOLID, 1, red), CreateSolidBrush(white), [&] { Ellipse(dc, 0, 0, 5, 5); });
       },
       {".RRR..", "RWWWR.", "RWWWR.", "RWWWR.", ".RRR..", "......"}},
      {"PatBltPatternAndBlackness", 5, 2,
       [=](HDC dc) {
         HBRUSH b = CreateSolidBrush(red);
         HGDIOBJ old = SelectObject(dc, b);
         PatBlt(dc, 0, 0, 5, 2, PATCOPY);
         // A width of -3 and a height of -1 from (4,2) cover columns 1..3 of row 1.
         PatBlt(dc, 4, 2, -3, -1, BLACKNESS);
         SelectObject(dc, old);
         DeleteObject(b);
       },
       {"RRRRR", "R...R"}},
      {"ClipAndWindowOriginMoveTheDrawing", 5, 4,
       [=](HDC dc) {
         // Logical (0,0) becomes pixel (1,1). The logical clip box 0..3 by 0..2 therefore covers
         // pixels 1..3 by 1..2, and the huge fill is cut to it.
         SetWindowOrgEx(dc, -1, -1, nullptr);
         IntersectClipRect(dc, 0, 0, 3, 2);
         Fill(dc, RECT{-5, -5, 50, 50}, red);
       },
       {".....", ".RRR.", ".RRR.", "....."}},
  };
}

class PrimitivePictures : public ::testing::TestWithParam<int> {};

TEST_P(PrimitivePictures, MatchPixelForPixel) {
  for (const PrimitiveCase& c : Primitives()) {
    SCOPED_TRACE(c.name);
    Surface s(c.width, c.height, GetParam());
    c.draw(s.dc());
    EXPECT_EQ(s.Picture(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, PrimitivePictures, ::testing::Values(8, 24, 32));

TEST(BitmapLayout, RowsAreBottomUpAndPaddedToFourBytes) {
  struct Layout {
    int width;
    int bits;
    std::int64_t rowBytes;
  };
  // Row bytes round width times bytes per pixel up to a multiple of four. For example, 5 pixels at
  // 8 bits gives 8, 15 bytes at 24 bits gives 16, and 9 bytes gives 12.
  for (const Layout l : {Layout{5, 8, 8}, Layout{8, 8, 8}, Layout{5, 24, 16}, Layout{3, 24, 12}, Layout{1, 24, 4}}) {
    SCOPED_TRACE(std::to_string(l.width) + " x " + std::to_string(l.bits));
    Surface s(l.width, 3, l.bits);
    ASSERT_EQ(s.bitmap()->RowBytes(), l.rowBytes);
    SetPixel(s.dc(), 0, 0, ColorOfLetter('R'));
    const BYTE* bits = s.bitmap()->Bits();
    // The top row is the last in memory.
    const BYTE* top = bits + 2 * l.rowBytes;
    if (l.bits == 8) {
      // Red is table entry 2.
      EXPECT_EQ(top[0], 2);
    } else {
      // 24-bit pixels are stored blue, green, red.
      EXPECT_EQ(top[0], 0);  // blue
      EXPECT_EQ(top[1], 0);  // green
      EXPECT_EQ(top[2], 255);  // red
    }
    // Filling everything writes no padding byte.
    PatBlt(s.dc(), 0, 0, l.width, 3, WHITENESS);
    // WHITENESS writes 0xFF to every used byte, which at 8 bits is entry 255, white in Info's
    // table; padding bytes must stay 0.
    const std::int64_t used = l.width * (l.bits / 8);
    for (int row = 0; row < 3; ++row)
      for (std::int64_t b = 0; b < l.rowBytes; ++b)
        EXPECT_EQ(bits[row * l.rowBytes + b], b < used ? 0xFF : 0) << "row " << row << " byte " << b;
  }
}

TEST(BitmapLayout, NegativeHeightIsTopDown) {
  BITMAPINFO info = gditest::Info(4, 2, 8);
  info.bmiHeader.biHeight = -2;
  Surface s(info);
  SetPixel(s.dc(), 1, 0, ColorOfLetter('G'));
  // With a top-down layout, pixel (1,0) is byte 1, and green is entry 3.
  EXPECT_EQ(s.bitmap()->Bits()[1], 3);
}

TEST(BitmapLayout, PixelsOutsideReportInvalid) {
  Surface s(3, 2, 24);
  EXPECT_EQ(SetPixel(s.dc(), 3, 0, ColorOfLetter('R')), CLR_INVALID);
  EXPECT_EQ(GetPixel(s.dc(), 0, 2), CLR_INVALID);
  EXPECT_EQ(GetPixel(s.dc(), -1, 0), CLR_INVALID);
  // Inside the bitmap SetPixel returns the colour it set, and at 24 bits that colour reads back
  // exactly.
  EXPECT_EQ(SetPixel(s.dc(), 2, 1, RGB(10, 20, 30)), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(s.dc(), 2, 1), RGB(10, 20, 30));
}

TEST(BitmapLayout, RefusedHeaders) {
  auto refused = [](auto Change) {
    BITMAPINFO info = gditest::Info(4, 4, 8);
    Change(info.bmiHeader);
    // bits starts non-null so the check sees a refusal write null into it.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const bool ok = b == nullptr && bits == nullptr;
    DeleteObject(b);
    return ok;
  };
  EXPECT_TRUE(refused([](BITMAPINFOHEADER& h) { h.biBitCount = 16; }));
  EXPECT_TRUE(refused([](BITMAPINFOHEADER& h) { h.biWidth = 0; }));
  EXPECT_TRUE(refused([](BITMAPINFOHEADER& h) { h.biHeight = 0; }));
  EXPECT_TRUE(refused([](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; }));
  EXPECT_TRUE(refused([](BITMAPINFOHEADER& h) {
    // A 2^30 by 2^30 bitmap is refused as well.
    h.biWidth = 1 << 30;
    h.biHeight = 1 << 30;
  }));
}

TEST(ContextObjects, ASelectedBitmapIsNeitherDeletedNorSelectedTwice) {
  Surface s(2, 2, 8);
  // A bitmap still selected into its Surface is not deleted. It also cannot be selected into a
  // second context, where SelectObject returns null.
  EXPECT_EQ(DeleteObject(s.bitmap()), FALSE_);
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, s.bitmap()), nullptr);
  DeleteDC(other);
  // Stock objects are not deleted either.
  EXPECT_EQ(DeleteObject(GetStockObject(BLACK_BRUSH)), FALSE_);
}

TEST(ContextObjects, ANewContextDrawsNowhere) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(1, 2, 3)), CLR_INVALID);
  // A context with no bitmap reports success for PatBlt while drawing nothing, and its clip box is
  // empty.
  EXPECT_EQ(PatBlt(dc, 0, 0, 10, 10, WHITENESS), TRUE_);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
  DeleteDC(dc);
}

}  // namespace
