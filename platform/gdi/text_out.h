#pragma once
// Text drawn into bitmaps in the selected font and text colour, rasterised by Qt Gui
// without antialiasing: each pixel is either the text colour or left alone. With the
// OPAQUE background mode the text's cells are first filled with the background colour.
//
// Texts are UTF-8. Drawing needs a QGuiApplication; without one nothing is drawn, the
// calls fail and extents are 0. Any thread may draw, on its own device context.
//
// A line is shaped, measured and rasterised once per font record and text; later calls
// copy the kept pixels in the colour and place they ask for.

#include <string_view>

#include "platform/gdi/gdi_types.h"

struct TEXTMETRIC {
  LONG tmHeight;  // ascent + descent: the height of one line's cell
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
};

BOOL GetTextMetrics(HDC DC, TEXTMETRIC* Metrics);
// Width (the advance) and cell height of one line of Text.
BOOL GetTextExtentPoint32(HDC DC, std::string_view Text, SIZE* Size);
// One line of text whose cell's top-left corner is (X, Y).
BOOL TextOut(HDC DC, int X, int Y, std::string_view Text);

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// Text laid out in Rect: lines split at line breaks (one line with DT_SINGLELINE), and at
// spaces where a line would pass the right edge with DT_WORDBREAK; each line placed left,
// centred or right; with DT_SINGLELINE the line placed at the top, centred or at the
// bottom. "&x" shows x and "&&" shows "&" unless DT_NOPREFIX. Clipped to Rect unless
// DT_NOCLIP. DT_CALCRECT draws nothing and sets Rect's right and bottom to the text's
// extent. The result is the height of the text, 0 on failure.
int DrawText(HDC DC, std::string_view Text, RECT* Rect, UINT Format);
