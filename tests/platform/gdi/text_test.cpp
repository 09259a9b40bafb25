/*
 * Checks the GDI text layer built on Qt: which installed family each face name resolves to, where
 * DrawText and TextOut put ink under each format flag, how lines break, and that drawing the same
 * text again reproduces the first drawing. Each test makes a Surface, selects a font through the
 * SelectedFont guard, sets colour and background mode, draws, and then reads the Surface's
 * character picture, where '.' is a black pixel and letters stand for the colours the tests set.
 * Ink reduces that picture to the bounding box of all non-black pixels, so placement checks can
 * compare it with the target rectangle.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <algorithm>
#include <cstdio>
#include <string>

#include "gdi_fixtures.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/text_out.h"

using gditest::Surface;

namespace {

// A font selected into a context for as long as it lives.
class SelectedFont {
 public:
  // Keeps the object that was selected before, so the destructor can put it back before deleting
  // the font.
  SelectedFont(HDC DC, const char* Face, LONG Height) : dc_(DC) {
    LOGFONT lf{};
    lf.lfHeight = Height;
    lf.lfWeight = FW_NORMAL;
    // snprintf cuts the face to fit lfFaceName and always ends it with a terminator, so a long
    // name cannot run past the fixed array.
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", Face);
    font_ = CreateFontIndirect(&lf);
    old_ = SelectObject(dc_, font_);
  }
  // Copying is removed because two copies would each restore the old object and delete the same
  // font.
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;
  ~SelectedFont() {
    // Restoring comes first so the font is no longer selected in the context when it is deleted.
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

class Text : public ::testing::Test {
 protected:
  // QFontInfo and the surfaces need a Qt GUI application, so one is made once for the whole suite.
  static void SetUpTestSuite() { gditest::EnsureGuiApplication(); }

  // The box holding every pixel that is not black; empty when there is none.
  static RECT Ink(const Surface& s) {
    // The box starts inverted, so the first inked pixel sets all four edges. Right and bottom are
    // exclusive: a single inked pixel at x 3, y 2 gives {3, 2, 4, 3}.
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    const auto picture = s.Picture();
    for (int y = 0; y < static_cast<int>(picture.size()); ++y)
      for (int x = 0; x < static_cast<int>(picture[y].size()); ++x)
        if (picture[y][x] != '.') box = RECT{std::min(box.left, LONG(x)), std::min(box.top, LONG(y)),
                                             std::max(box.right, LONG(x + 1)), std::max(box.bottom, LONG(y + 1))};
    // When nothing is inked, right stays below left and the result is the all-zero box, which
    // callers detect through right == 0 or right <= left.
    return box.right < box.left ? RECT{0, 0, 0, 0} : box;
  }
};

// Upper-case "ARIAL" and an unknown face both end up in the sans family, so the lookup ignores
// case and has a fallback.
TEST_F(Text, FacesMapToFontsTheSystemHas) {
  struct Case {
    const char* face;
    const char* family;
  };
  for (const Case c : {Case{"MS Sans Serif", "DejaVu Sans"}, Case{"Small Fonts", "DejaVu Sans"},
                       Case{"ARIAL", "DejaVu Sans"}, Case{"Courier New", "DejaVu Sans Mono"},
                       Case{"Times New Roman", "DejaVu Serif"}, Case{"No Such Face", "DejaVu Sans"}}) {
    SCOPED_TRACE(c.face);
    EXPECT_EQ(FontFamilyFor(c.face), c.family);
    LOGFONT lf{};
    lf.lfHeight = FontHeightFromPoints(8);
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", c.face);
    GdiFont font(lf);
    // QFontInfo reports the family Qt actually matched, so this checks that the mapped family is
    // installed, not only that the mapping returns it.
    EXPECT_EQ(QFontInfo(font.QtFont()).family().toStdString(), c.family);
  }
  // These pin the point-to-height conversion. A negative lfHeight asks for the character height
  // rather than the cell height.
  EXPECT_EQ(FontHeightFromPoints(8), -11);
  EXPECT_EQ(FontHeightFromPoints(7), -9);
}

TEST_F(Text, DrawTextLandsInsideItsRectangleAtEachDepth) {
  struct Case {
    const char* name;
    UINT format;
    RECT rect;
  };
  // The last rectangle is 10 by 6 pixels, smaller than the text, so the bounds checks can only
  // pass if drawing is clipped to it.
  const Case cases[] = {
      {"Left", DT_LEFT | DT_SINGLELINE, {5, 4, 70, 24}},
      {"CentredBothWays", DT_CENTER | DT_VCENTER | DT_SINGLELINE, {10, 2, 90, 38}},
      {"Right", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, {0, 0, 95, 38}},
      {"ClippedWhereTooSmall", DT_LEFT | DT_SINGLELINE, {20, 10, 30, 16}},
  };
  // The same cases run on 8-bit and 24-bit surfaces.
  for (int bits : {8, 24}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bits));
      Surface s(100, 40, bits);
      SelectedFont font(s.dc(), "MS Sans Serif", FontHeightFromPoints(8));
      SetTextColor(s.dc(), RGB(255, 255, 255));
      // TRANSPARENT leaves the background alone, so only glyph pixels count as ink. With OPAQUE
      // the filled cell would be inked too.
      SetBkMode(s.dc(), TRANSPARENT);
      // DrawText takes the rectangle through a pointer, so it gets a copy and c.rect stays intact
      // for the bounds checks.
      RECT r = c.rect;
      EXPECT_GT(DrawText(s.dc(), "Hg 42", &r, c.format), 0);
      const RECT ink = Ink(s);
      // ASSERT ends this case when nothing was drawn, so the bounds checks never run against the
      // all-zero box.
      ASSERT_GT(ink.right, ink.left) << "nothing drawn";
      EXPECT_GE(ink.left, c.rect.left);
      EXPECT_GE(ink.top, c.rect.top);
      EXPECT_LE(ink.right, c.rect.right);
      EXPECT_LE(ink.bottom, c.rect.bottom);
    }
  }
}

TEST_F(Text, PlacementFollowsTheFormat) {
  Surface s(100, 40, 24);
  SelectedFont font(s.dc(), "MS Sans Serif", FontHeightFromPoints(8));
  SetTextColor(s.dc(), RGB(255, 0, 0));
  SetBkMode(s.dc(), TRANSPARENT);
  SIZE extent{};
  ASSERT_EQ(GetTextExtentPoint32(s.dc(), "Level", &extent), TRUE_);
  RECT calc{0, 0, 0, 0};
  DrawText(s.dc(), "Level", &calc, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(calc.right, extent.cx);
  EXPECT_EQ(calc.bottom, extent.cy);
  EXPECT_EQ(Ink(s).right, 0) << "DT_CALCRECT drew";

  RECT r{0, 0, 100, 40};
  DrawText(s.dc(), "Level", &r, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  const RECT ink = Ink(s);
  // Text aligned to the right and bottom of a 100 by 40 box starts no further left than 100 minus
  // its width. For a width of 25, ink.left must be at least 75.
  EXPECT_GE(ink.left, 100 - extent.cx);
  EXPECT_GE(ink.top, 40 - extent.cy);
}

TEST_F(Text, OpaqueBackgroundFillsTheCellAndPrefixesVanish) {
  Surface s(80, 20, 8);
  SelectedFont font(s.dc(), "Small Fonts", FontHeightFromPoints(7));
  SetTextColor(s.dc(), RGB(255, 255, 255));
  SetBkColor(s.dc(), RGB(0, 0, 255));
  SetBkMode(s.dc(), OPAQUE);
  SIZE extent{};
  GetTextExtentPoint32(s.dc(), "Go", &extent);
  EXPECT_EQ(TextOut(s.dc(), 3, 2, "Go"), TRUE_);
  const auto picture = s.Picture();
  // Corners of the text cell show the blue background, because OPAQUE fills the whole cell and not
  // only the glyphs.
  EXPECT_EQ(picture[2][3], 'B');
  EXPECT_EQ(picture[2 + extent.cy - 1][3 + extent.cx - 1], 'B');
  // One pixel past the cell, below and to the right, stays black. For an extent of {12, 11} drawn
  // at (3, 2), the cell covers x 3..14 and y 2..12, so rows 13 and columns 15 onward are
  // untouched.
  EXPECT_EQ(picture[2 + extent.cy][3], '.');
  EXPECT_EQ(picture[2][3 + extent.cx], '.');

  RECT a{0, 0, 0, 0};
  RECT b{0, 0, 0, 0};
  // With prefix handling, '&' marks the next letter as a mnemonic and takes no width, so "&Go"
  // measures like "Go". With DT_NOPREFIX the '&' is counted as a character and the text is wider.
  DrawText(s.dc(), "&Go", &a, DT_SINGLELINE | DT_CALCRECT);
  DrawText(s.dc(), "&Go", &b, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(a.right, extent.cx);
  EXPECT_GT(b.right, extent.cx);
}

TEST_F(Text, LinesBreakAtLineBreaksAndSpaces) {
  Surface s(60, 60, 24);
  SelectedFont font(s.dc(), "MS Sans Serif", FontHeightFromPoints(8));
  TEXTMETRIC tm{};
  ASSERT_EQ(GetTextMetrics(s.dc(), &tm), TRUE_);
  RECT two{0, 0, 200, 0};
  // With DT_CALCRECT the return value is the height of the laid-out text, so the newline gives two
  // line heights.
  EXPECT_EQ(DrawText(s.dc(), "one\ntwo", &two, DT_CALCRECT), 2 * tm.tmHeight);
  RECT wrapped{0, 0, 30, 0};
  // A 30-pixel width leaves room for only one word per line, so three words give three lines.
  EXPECT_EQ(DrawText(s.dc(), "aaa bbb ccc", &wrapped, DT_CALCRECT | DT_WORDBREAK), 3 * tm.tmHeight);
  RECT single{0, 0, 30, 0};
  // DT_SINGLELINE treats the newline as an ordinary character, so the result is one line height.
  EXPECT_EQ(DrawText(s.dc(), "aaa bbb\nccc", &single, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
}

TEST_F(Text, ARepeatedTextIsItsFirstDrawingRecolouredMovedAndCut) {
  auto Draw = [](Surface& S, const char* Face, LONG Height, COLORREF Color, RECT Box) {
    SelectedFont font(S.dc(), Face, Height);
    SetTextColor(S.dc(), Color);
    SetBkMode(S.dc(), TRANSPARENT);
    DrawText(S.dc(), "Hz 42", &Box, DT_LEFT | DT_SINGLELINE);
  };
  Surface first(60, 20, 24);
  Draw(first, "MS Sans Serif", FontHeightFromPoints(8), RGB(255, 255, 255), RECT{2, 3, 60, 20});
  const auto shown = first.Picture();
  ASSERT_GT(Ink(first).right, 0);

  Surface other(60, 20, 24);
  Draw(other, "Courier New", FontHeightFromPoints(10), RGB(255, 255, 255), RECT{2, 3, 60, 20});
  // A different font must give different pixels, so the match checked below cannot come from every
  // font drawing alike.
  EXPECT_NE(other.Picture(), shown) << "another font drew the first font's pixels";

  // Again in the first font: in red, on an 8-bit bitmap, 3 right and 2 up, cut at x = 20.
  Surface again(60, 20, 8);
  // The box moves from {2, 3} to {5, 1}, which is 3 right and 2 up, and its right edge at 20 clips
  // the text.
  Draw(again, "MS Sans Serif", FontHeightFromPoints(8), RGB(255, 0, 0), RECT{5, 1, 20, 20});
  const auto picture = again.Picture();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      // sx and sy map a pixel of the new drawing back to its source in the first one. For example,
      // x 8, y 1 reads shown[3][5].
      const int sx = x - 3, sy = y + 2;
      // A pixel should be red only inside the clip, with a source inside the first surface that
      // was white. Rows with sy of 20 or more and columns with sx below 0 have no source.
      const bool inked = x < 20 && sx >= 0 && sy < 20 && shown[sy][sx] == 'W';
      ASSERT_EQ(picture[y][x], inked ? 'R' : '.') << "x=" << x << " y=" << y;
    }
}

}  // namespace
