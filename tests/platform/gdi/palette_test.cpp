/*
 * Checks colour tables and logical palettes. It covers the nearest-entry search and its ties,
 * answers that follow changed entries, and creation limits. It also covers animation of reserved
 * entries only, and an 8-bit bitmap whose shown colour follows its table while its pixel index
 * stays. Nearness is the least squared RGB distance, and the lowest index wins ties.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <functional>

#include "gdi_fixtures.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_image.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"

using gditest::Surface;

namespace {

TEST(NearestColour, LeastSquaredDistanceLowestIndexOnTies) {
  // RGBQUAD is blue, green, red, so entries 1, 2 and 4 are reds.
  const RGBQUAD table[] = {
      {0, 0, 0, 0},        // 0 black
      {0, 0, 200, 0},      // 1 red 200
      {0, 0, 100, 0},      // 2 red 100
      {0, 100, 0, 0},      // 3 green 100
      {0, 0, 200, 0},      // 4 red 200 again
  };
  struct Case {
    COLORREF color;
    UINT index;
  };
  // (150,0,0) is 2500 from both red 200 and red 100, and the tie goes to entry 1; at 149 entry 2
  // is nearer, 2401 against 2601. (50,0,0) and (50,50,0) tie with black, so both give 0. Entry 4
  // repeats entry 1 and never wins.
  for (const Case c : {Case{RGB(0, 0, 0), 0}, Case{RGB(200, 0, 0), 1}, Case{RGB(160, 0, 0), 1},
                       Case{RGB(150, 0, 0), 1}, Case{RGB(149, 0, 0), 2}, Case{RGB(50, 0, 0), 0},
                       Case{RGB(51, 0, 0), 2}, Case{RGB(50, 50, 0), 0}, Case{RGB(0, 60, 0), 3}}) {
    EXPECT_EQ(NearestColorIndex(table, 5, c.color), c.index) << std::hex << c.color;
  }
}

TEST(NearestColour, PaletteSearchAndExplicitIndex) {
  HPALETTE palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  // With a null buffer and a count of 0, only the number of entries is returned.
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 20u);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(250, 5, 5)), 13u);  // (255, 0, 0)
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(190, 190, 190)), 7u);  // silver
  // A PALETTEINDEX colour gives its own index without a search.
  EXPECT_EQ(GetNearestPaletteIndex(palette, PALETTEINDEX(5)), 5u);
  EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0), CLR_INVALID);
}

// The nearest entry of a colour is remembered per palette; a change of the entries, by
// writing or by animating them, must show in the next answer.
TEST(NearestColour, AnswersFollowChangedEntries) {
  struct Case {
    const char* name;
    std::function<void(HPALETTE, const PALETTEENTRY&)> change;
  } cases[] = {
      {"written", [](HPALETTE p, const PALETTEENTRY& e) { EXPECT_EQ(SetPaletteEntries(p, 3, 1, &e), 1u); }},
      {"animated", [](HPALETTE p, const PALETTEENTRY& e) { EXPECT_EQ(AnimatePalette(p, 3, 1, &e), TRUE_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LOGPALETTE lp{};
    lp.palVersion = 0x300;
    lp.palNumEntries = 4;
    lp.palPalEntry[0] = {0, 0, 0, 0};
    lp.palPalEntry[1] = {200, 0, 0, 0};
    lp.palPalEntry[2] = {0, 200, 0, 0};
    // PALETTEENTRY is red, green, blue, flags; entry 3 is PC_RESERVED so AnimatePalette may change
    // it.
    lp.palPalEntry[3] = {0, 0, 200, PC_RESERVED};
    HPALETTE p = CreatePalette(&lp);
    const COLORREF orange = RGB(250, 120, 0);
    // Orange (250,120,0) is nearest red 200: 2500+14400 = 16900, against 69000 for green 200 and
    // 76900 for black.
    EXPECT_EQ(GetNearestPaletteIndex(p, orange), 1u);
    EXPECT_EQ(GetNearestPaletteIndex(p, orange), 1u) << "asked again";
    c.change(p, PALETTEENTRY{250, 120, 0, PC_RESERVED});
    EXPECT_EQ(GetNearestPaletteIndex(p, orange), 3u);
    // With blue replaced, (0,0,190) is nearest black at 36100.
    EXPECT_EQ(GetNearestPaletteIndex(p, RGB(0, 0, 190)), 0u) << "blue left the palette";
    DeleteObject(p);
  }
}

TEST(Palette, CreationChecksVersionAndCount) {
  LOGPALETTE lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  HPALETTE p = CreatePalette(&lp);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPaletteEntries(p, 0, 0, nullptr), 256u);
  PALETTEENTRY out[4];
  // A read starting at 254 gets only the last 2 of the 256 entries.
  EXPECT_EQ(GetPaletteEntries(p, 254, 4, out), 2u);
  EXPECT_EQ(DeleteObject(p), TRUE_);
  lp.palNumEntries = 257;
  // Counts above 256 or of 0 are refused with null, and so is version 0x200.
  EXPECT_EQ(CreatePalette(&lp), nullptr);
  lp.palNumEntries = 0;
  EXPECT_EQ(CreatePalette(&lp), nullptr);
  lp.palNumEntries = 1;
  lp.palVersion = 0x200;
  EXPECT_EQ(CreatePalette(&lp), nullptr);
}

TEST(Palette, AnimationChangesOnlyReservedEntries) {
  LOGPALETTE lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 3;
  lp.palPalEntry[0] = {1, 1, 1, 0};
  lp.palPalEntry[1] = {2, 2, 2, PC_RESERVED};
  lp.palPalEntry[2] = {3, 3, 3, PC_NOCOLLAPSE};
  HPALETTE p = CreatePalette(&lp);
  const PALETTEENTRY fresh[3] = {{9, 9, 9, 0}, {8, 8, 8, 0}, {7, 7, 7, 0}};
  // All three entries are offered. Only entry 1, flagged PC_RESERVED, takes its new colour, and it
  // keeps that flag though the offered flag is 0.
  EXPECT_EQ(AnimatePalette(p, 0, 3, fresh), TRUE_);
  PALETTEENTRY now[3];
  GetPaletteEntries(p, 0, 3, now);
  EXPECT_EQ(now[0].peRed, 1);
  EXPECT_EQ(now[1].peRed, 8);
  EXPECT_EQ(now[1].peFlags, PC_RESERVED);
  EXPECT_EQ(now[2].peRed, 3);
  EXPECT_EQ(AnimatePalette(p, 3, 1, fresh), FALSE_);
  DeleteObject(p);
}

TEST(Palette, AnimatingAnEightBitBitmapChangesWhatItShowsNotItsPixels) {
  // The bitmap's last entry is animated: reserved in the palette, shown by the table.
  Surface canvas(2, 1, 8);
  LOGPALETTE lp{};
  lp.palVersion = 0x300;
  lp.palNumEntries = 256;
  RGBQUAD table[256];
  ASSERT_EQ(GetDIBColorTable(canvas.dc(), 0, 256, table), 256u);
  for (int i = 0; i < 256; ++i)
    lp.palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, BYTE(i == 255 ? PC_RESERVED : 0)};
  HPALETTE palette = CreatePalette(&lp);
  SelectPalette(canvas.dc(), palette, FALSE_);
  EXPECT_EQ(RealizePalette(canvas.dc()), 256u);
  // PALETTEINDEX writes the index itself: byte 255 at pixel 0, and 2, red, at pixel 1.
  SetPixel(canvas.dc(), 0, 0, PALETTEINDEX(255));
  SetPixel(canvas.dc(), 1, 0, PALETTEINDEX(2));

  BITMAPINFO screenInfo = gditest::Info(2, 1, 32);
  screenInfo.bmiHeader.biHeight = -1;
  Surface screen(screenInfo);
  auto shown = [&] {
    BitBlt(screen.dc(), 0, 0, 2, 1, canvas.dc(), 0, 0, SRCCOPY);
    // copy() makes a deep copy, so the image kept in after stays as it was when shown() returned.
    return DibImage(screen.bitmap()).copy();
  };
  EXPECT_EQ(shown().pixel(0, 0), qRgb(255, 255, 255));

  const PALETTEENTRY lime{0, 255, 0, PC_RESERVED};
  ASSERT_EQ(AnimatePalette(palette, 255, 1, &lime), TRUE_);
  const RGBQUAD limeQuad{0, 255, 0, 0};
  // Entry 255 changes in both the palette and the bitmap's table; the screen then shows lime while
  // the stored byte stays 255.
  ASSERT_EQ(SetDIBColorTable(canvas.dc(), 255, 1, &limeQuad), 1u);
  const QImage after = shown();
  EXPECT_EQ(after.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(after.pixel(1, 0), qRgb(255, 0, 0));
  EXPECT_EQ(canvas.bitmap()->Bits()[0], 255);

  // The table cannot be written past its end, nor on a context without a bitmap.
  EXPECT_EQ(SetDIBColorTable(canvas.dc(), 255, 5, table), 1u);
  HDC empty = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDIBColorTable(empty, 0, 256, table), 0u);
  DeleteDC(empty);
  // The default palette is selected back, so the created palette is no longer in the context when
  // it is deleted.
  SelectPalette(canvas.dc(), static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE_);
  EXPECT_EQ(DeleteObject(palette), TRUE_);
}

TEST(Palette, ScreensAreTrueColourWithoutSystemPalette) {
  EXPECT_EQ(GetDeviceCaps(nullptr, RASTERCAPS) & RC_PALETTE, 0);
  PALETTEENTRY entries[20];
  EXPECT_EQ(GetSystemPaletteEntries(nullptr, 0, 20, entries), 0u);
}

}  // namespace
