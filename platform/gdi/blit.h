#pragma once
// Block transfers between device contexts: straight copies, stretches with nearest-pixel
// sampling, and pattern fills. Coordinates are logical (the window origin applies);
// nothing is written outside the destination's bitmap and clip, and source pixels outside
// the source bitmap leave their destination pixels as they were.
//
// Colours convert on the way: an 8-bit source shows through its colour table, and an
// 8-bit destination takes, for each colour, the nearest entry of its own table.

#include "platform/gdi/gdi_types.h"

// Raster operations served: SRCCOPY and SRCINVERT, and those without a source (see PatBlt).
// FALSE for a null context, an unserved operation, or a context holding no bitmap.
BOOL BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, DWORD Rop);
// Destination pixel i of a run of W samples source pixel (2i + 1) * WSrc / (2W) of the
// source run; a width or height of the opposite sign mirrors. SRCCOPY and SRCINVERT.
BOOL StretchBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, int WidthSrc,
                int HeightSrc, DWORD Rop);
// Like StretchBlt, from a DIB in memory: Info's header and colour table, Bits its pixel
// rows (1, 4, 8, 24 or 32 bits, BI_RGB; the caller vouches that Bits holds the whole
// image). As in GDI, YSrc of a bottom-up DIB counts from its bottom row. The result is
// the number of rows drawn, 0 on failure.
int StretchDIBits(HDC Dest, int X, int Y, int Width, int Height, int XSrc, int YSrc, int WidthSrc, int HeightSrc,
                  const void* Bits, const BITMAPINFO* Info, UINT Usage, DWORD Rop);
// BLACKNESS and WHITENESS write pixel bytes of all zeros and all ones, PATCOPY the
// brush's colour, PATINVERT the brush's colour XORed in, DSTINVERT every bit inverted. A
// null brush leaves the pattern operations without effect. Negative extents count
// leftwards and upwards.
BOOL PatBlt(HDC Dest, int X, int Y, int Width, int Height, DWORD Rop);
