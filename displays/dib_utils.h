#pragma once
// Helpers over DIB headers and packed DIBs: sizes, colour tables, the palette that keeps
// the 20 static system colours, and drawing a packed DIB into a rectangle.

#include <cstdint>
#include <memory>

#include "platform/gdi/gdi_types.h"

// A 12-byte header of the older layout.
#pragma pack(push, 1)
struct BITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPCOREHEADER) == 12);

bool IsWin3DIB(const BITMAPINFOHEADER* Header);
LONG DibWidth(const BITMAPINFOHEADER* Header);
LONG DibHeight(const BITMAPINFOHEADER* Header);
// The bit count of an info header or of a core header.
WORD DibBitCount(const BITMAPINFOHEADER* Header);
// Header address + header size.
const RGBQUAD* DibColorTable(const BITMAPINFOHEADER* Header);
// After the colour table (or after the three masks of BI_BITFIELDS).
const BYTE* DibBits(const BITMAPINFOHEADER* Header);

// A top-down 32-bit DIB section of Width x Height pixels for drawing off screen; null when
// it cannot be made.
HBITMAP CreateTopDownDIB32(int Width, int Height);

// 256 entries, zeroed but for the static colours in 0..9 and 246..255.
std::unique_ptr<LOGPALETTE> CreateIdentityPalette();

// A header with a 256-entry colour table, followed by the pixel rows when WithBits. Width
// and Height at least 1; Bits above 8 become 24; the header height is Height x
// Orientation. Used entries carry the 16 VGA colours, repeated.
struct TDIBHeader {
  BITMAPINFO Info;
  std::unique_ptr<BYTE[]> Bits;  // null without bits
};
std::unique_ptr<TDIBHeader> AllocDIBHeader(int Bits, int Orientation, LONG Width, bool WithBits, LONG Height);

// A palette of the DIB's colour table; a 3-3-2 colour cube for a 24-bit DIB; else null.
HPALETTE CreateDIBPalette(const BITMAPINFO* Info);
// Stretches the whole DIB (Info with Bits) into Rect on DC through its palette.
void DrawDIB(const BITMAPINFO* Info, const void* Bits, HDC DC, const RECT& Rect);
