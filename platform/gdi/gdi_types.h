#pragma once
// The records, handles and constants of the graphics device interface as the drawing
// code speaks them. Handles point at objects of this layer; a null handle is 0 as in
// the original interface.

#include <cstddef>

#include "platform/gdi/dib_format.h"
#include "platform/win/types.h"

// $00BBGGRR, or $01000000 + index for an explicit palette index.
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE R, BYTE G, BYTE B) { return DWORD{R} | (DWORD{G} << 8) | (DWORD{B} << 16); }
constexpr BYTE GetRValue(COLORREF C) { return static_cast<BYTE>(C & 0xFF); }
constexpr BYTE GetGValue(COLORREF C) { return static_cast<BYTE>((C >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF C) { return static_cast<BYTE>((C >> 16) & 0xFF); }
constexpr COLORREF PALETTEINDEX(WORD Index) { return 0x01000000u | Index; }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
// Right and bottom are exclusive.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

#pragma pack(push, 1)
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
// The header and colour table of a DIB; the table always has room for 256 entries.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[256];
};
#pragma pack(pop)
static_assert(sizeof(PALETTEENTRY) == 4);
static_assert(sizeof(BITMAPINFO) == 40 + 4 * 256);

// A logical palette with room for 256 entries; palNumEntries says how many count.
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[256];
};

// Palette entry flags.
constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

// Colour-table usage of the DIB functions; only RGB colour tables are served.
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// Raster operations.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;

// Stretch modes: every one of them picks the nearest source pixel.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// Device capability indices.
constexpr int BITSPIXEL = 12;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int RC_PALETTE = 0x0100;

// Background modes of text.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

class GdiObject;
class DibSection;
class GdiPalette;
class GdiPen;
class GdiBrush;
class GdiFont;
class DeviceContext;
using HGDIOBJ = GdiObject*;
using HBITMAP = DibSection*;
using HPALETTE = GdiPalette*;
using HPEN = GdiPen*;
using HBRUSH = GdiBrush*;
using HFONT = GdiFont*;
using HDC = DeviceContext*;
