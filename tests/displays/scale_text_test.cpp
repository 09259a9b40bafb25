// Scale labels: where each alignment puts the text relative to its anchor.

#include <gtest/gtest.h>

#include <algorithm>

#include "displays/scale_text.h"
#include "platform/forms/driver/form_driver.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shapes.h"

namespace {

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// Draws one label white on black and returns the box of its inked pixels.
Ink Label(int X, int Y, int Align) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 200, -200, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawScaleText(dc, X, Y, "20 kHz", "ARIAL", 10, Align);
  Ink ink;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (GetPixel(dc, x, y) != 0) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ink;
}

TEST(ScaleText, AlignmentsPlaceTheTextAroundItsAnchor) {
  formstest::FormsTestEnvironment env;
  const Ink left = Label(100, 100, 0);
  ASSERT_GE(left.right, 0) << "nothing drawn";
  EXPECT_GE(left.left, 100);
  EXPECT_LE(left.top, 100);
  EXPECT_GE(left.bottom, 100);  // vertically around the anchor
  EXPECT_LE(left.bottom - left.top, 12);

  const Ink right = Label(100, 100, 1);
  EXPECT_LT(right.right, 100);
  EXPECT_EQ(left.right - left.left, right.right - right.left);

  // Turned: reads upwards, centred on X, ending at Y.
  const Ink turned = Label(100, 50, 2);
  EXPECT_GE(turned.top, 50);
  EXPECT_LE(turned.left, 100);
  EXPECT_GE(turned.right, 100);
  EXPECT_EQ(left.right - left.left, turned.bottom - turned.top);
  EXPECT_EQ(left.bottom - left.top, turned.right - turned.left);
}

}  // namespace
