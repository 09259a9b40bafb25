/*
 * Checks block copies between Surface bitmaps: cuts at every edge, copies of a bitmap onto itself,
 * true colour reduced to the 8-bit table, 8-bit pixels shown through a 32-bit screen image, and
 * nearest-pixel stretching. Each test paints letter pictures and copies with BitBlt, StretchBlt or
 * StretchDIBits. It then compares the destination's picture, raw bytes or QImage with what is
 * expected. Pixels that no call touches are expected black.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "gdi_fixtures.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_image.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"

using gditest::Surface;
using Picture = std::vector<std::string>;

namespace {

// The 3 by 3 source of every CopyCase, top row first, painted onto a fresh bitmap for each case.
const Picture kSource = {"RGB", "YW.", "BRG"};

struct CopyCase {
  const char* name;
  int x, y, width, height, xSrc, ySrc;
  Picture expected;
};

class CopyBetweenDepths : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(CopyBetweenDepths, PlacesAndCutsBlocks) {
  // Destinations are 4 by 4. At (2,2) only source rows and columns 0..1 fit. Reading from (-1,-1)
  // leaves destination row 0 and column 0 untouched and puts source (0,0) at (1,1). At (-1,-2)
  // only source row 2, columns 1..2, lands, at the top left.
  const CopyCase cases[] = {
      {"Whole", 0, 0, 3, 3, 0, 0, {"RGB.", "YW..", "BRG.", "...."}},
      {"PastRightAndBottomEdges", 2, 2, 10, 10, 0, 0, {"....", "....", "..RG", "..YW"}},
      {"SourceStartingOutside", 0, 0, 3, 3, -1, -1, {"....", ".RG.", ".YW.", "...."}},
      {"NegativeDestination", -1, -2, 3, 3, 0, 0, {"RG..", "....", "....", "...."}},
      {"NoWidth", 0, 0, 0, 3, 0, 0, {"....", "....", "....", "...."}},
  };
  // Source and destination depths in bits per pixel.
  const auto [srcBits, dstBits] = GetParam();
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface src(3, 3, srcBits);
    src.Paint(kSource);
    Surface dst(4, 4, dstBits);
    // Expected to succeed even for NoWidth, which draws nothing.
    EXPECT_EQ(BitBlt(dst.dc(), c.x, c.y, c.width, c.height, src.dc(), c.xSrc, c.ySrc, SRCCOPY), TRUE_);
    EXPECT_EQ(dst.Picture(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, CopyBetweenDepths,
                         ::testing::Values(std::pair{8, 8}, std::pair{8, 24}, std::pair{8, 32}, std::pair{24, 8},
                                           std::pair{24, 24}, std::pair{32, 8}, std::pair{32, 24}));

TEST(Blit, OverlappingCopyWithinOneBitmapReadsTheOldPixels) {
  const Picture start = {"RGBYW", "GBYWR", "BYWRG", "YWRGB"};
  for (DWORD rop : {SRCCOPY, SRCINVERT}) {
    for (int dx = -2; dx <= 2; ++dx) {
      for (int dy = -2; dy <= 2; ++dy) {
        SCOPED_TRACE("rop " + std::to_string(rop) + " shift " + std::to_string(dx) + "," + std::to_string(dy));
        Surface s(5, 4, 24);
        s.Paint(start);
        Surface reference(5, 4, 24);
        reference.Paint(start);
        Surface copy(5, 4, 24);
        // reference is shifted from a separate copy, so it shows a copy that reads only old
        // pixels. s is then shifted onto itself and must match, for every shift of up to two
        // pixels each way, both plain and XOR.
        BitBlt(copy.dc(), 0, 0, 5, 4, reference.dc(), 0, 0, SRCCOPY);
        BitBlt(reference.dc(), dx, dy, 5, 4, copy.dc(), 0, 0, rop);
        BitBlt(s.dc(), dx, dy, 5, 4, s.dc(), 0, 0, rop);
        EXPECT_EQ(s.Picture(), reference.Picture());
      }
    }
  }
}

TEST(Blit, TrueColourIntoEightBitsTakesTheNearestTableEntry) {
  Surface src(2, 1, 24);
  SetPixel(src.dc(), 0, 0, RGB(250, 10, 5));
  SetPixel(src.dc(), 1, 0, RGB(20, 20, 200));
  Surface dst(2, 1, 8);
  BitBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, SRCCOPY);
  // (250,10,5) is nearest Info's entry 2, (255,0,0), at squared distance 25+100+25 = 150;
  // (20,20,200) is nearest entry 4, blue.
  EXPECT_EQ(dst.bitmap()->Bits()[0], 2);  // red
  EXPECT_EQ(dst.bitmap()->Bits()[1], 4);  // blue
}

TEST(Blit, EightBitsShowOnTheScreenImageThroughTheColourTableRightWayUp) {
  Surface canvas(3, 2, 8);
  canvas.Paint({"R..", "..B"});
  BITMAPINFO screenInfo = gditest::Info(3, 2, 32);
  // A negative height makes the screen top-down while the canvas is bottom-up; both images must
  // still show the canvas's top row first.
  screenInfo.bmiHeader.biHeight = -2;
  Surface screen(screenInfo);
  BitBlt(screen.dc(), 0, 0, 3, 2, canvas.dc(), 0, 0, SRCCOPY);
  const QImage image = DibImage(screen.bitmap());
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(2, 1), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
  // The same picture converted from the bottom-up canvas itself.
  EXPECT_EQ(DibImage(canvas.bitmap()), image);
}

TEST(Blit, SourceInvertXorsIntoTheDestination) {
  Surface src(2, 1, 24);
  src.Paint({"RW"});
  Surface dst(2, 1, 24);
  dst.Paint({"YW"});
  BitBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, SRCINVERT);
  // R xor Y is (255,0,0) xor (255,255,0) = (0,255,0), which is G; W xor W is black.
  EXPECT_EQ(dst.Picture(), (Picture{"G."}));
}

TEST(Stretch, NearestPixelEnlargesShrinksAndMirrors) {
  struct Case {
    const char* name;
    int width, height, xSrc, ySrc, widthSrc, heightSrc;
    Picture expected;
  };
  const Picture source = {"RGBY", "W.RG", "BYW.", "GRGB"};
  // Halve reads columns and rows 1 and 3; width -4 from column 4 reads columns 3, 2, 1, 0;
  // OneToThree repeats source (1,0).
  const Case cases[] = {
      {"Double", 4, 4, 0, 0, 2, 2, {"RRGG", "RRGG", "WW..", "WW.."}},
      {"HalveTakesOddColumnsAndRows", 2, 2, 0, 0, 4, 4, {".G", "RB", "....", "...."}},
      {"MirrorByNegativeSourceWidth", 4, 1, 4, 0, -4, 1, {"YBGR", "....", "....", "...."}},
      {"OneToThree", 3, 1, 1, 0, 1, 1, {"GGG", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface src(4, 4, 24);
    src.Paint(source);
    Surface dst(4, 4, 8);
    SetStretchBltMode(dst.dc(), COLORONCOLOR);
    StretchBlt(dst.dc(), 0, 0, c.width, c.height, src.dc(), c.xSrc, c.ySrc, c.widthSrc, c.heightSrc, SRCCOPY);
    Picture expected = c.expected;
    // The 8-bit destination is 4 wide, so each expected row is padded with black to its full
    // width.
    for (std::string& row : expected) row.resize(4, '.');
    EXPECT_EQ(dst.Picture(), expected);
  }
}

TEST(Stretch, PackedBottomUpDibCountsSourceRowsFromTheBottom) {
  // Three rows of one pixel, stored bottom row first: blue, green, red (top).
  BITMAPINFO info = gditest::Info(1, 3, 8);
  // Each row is one table index padded to four bytes: 4 blue, 3 green, 2 red.
  const BYTE bits[12] = {4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
  Surface dst(2, 2, 24);
  // Source rows 0..1 from the bottom are blue and green; drawn upright: green above blue.
  EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 2, 2, 0, 0, 1, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(dst.Picture(), (Picture{"GG", "BB"}));
  // The whole DIB into one row picks its middle row.
  Surface row(1, 1, 24);
  // Three rows shrunk to one take the middle row, index 1, which is green.
  StretchDIBits(row.dc(), 0, 0, 1, 1, 0, 0, 1, 3, bits, &info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(row.Picture(), (Picture{"G"}));
}

TEST(Stretch, RefusesUnservedSources) {
  BITMAPINFO info = gditest::Info(1, 1, 8);
  const BYTE bits[4] = {};
  Surface dst(1, 1, 24);
  // A null bits pointer, DIB_PAL_COLORS and RLE8 compression each make StretchDIBits return 0.
  EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 0, 1, 1, nullptr, &info, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits, &info, DIB_PAL_COLORS, SRCCOPY), 0);
  info.bmiHeader.biCompression = BI_RLE8;
  EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0);
}

}  // namespace
