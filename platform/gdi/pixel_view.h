#pragma once
// A read-only view of DIB pixels in memory, whichever object owns them: a bitmap of this
// layer, or a packed DIB handed in by a caller.

#include <cstdint>

#include "platform/gdi/gdi_types.h"

class DibSection;

// The raw value of pixel X of a row of BitCount bits a pixel (1, 4, 8, 24 or 32): its
// index up to 8 bits, else 0x00RRGGBB.
inline DWORD RowPixelValue(const BYTE* Row, int BitCount, LONG X) {
  switch (BitCount) {
    case 1: return (Row[X >> 3] >> (7 - (X & 7))) & 1u;
    case 4: return (X & 1) ? (Row[X >> 1] & 0x0Fu) : (Row[X >> 1] >> 4);
    case 8: return Row[X];
    case 24: {
      const BYTE* p = Row + std::int64_t{X} * 3;
      return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16);
    }
    default: {
      const BYTE* p = Row + std::int64_t{X} * 4;
      return DWORD{p[0]} | (DWORD{p[1]} << 8) | (DWORD{p[2]} << 16);
    }
  }
}

// The colour a raw value shows: up to 8 bits, the entry of the colour table (black for an
// index beyond it), else the colour itself.
inline COLORREF ColorOfPixelValue(DWORD Value, int BitCount, const RGBQUAD* Colors, UINT ColorCount) {
  if (BitCount <= 8) {
    if (Value >= ColorCount) return RGB(0, 0, 0);
    return RGB(Colors[Value].rgbRed, Colors[Value].rgbGreen, Colors[Value].rgbBlue);
  }
  return RGB(static_cast<BYTE>(Value >> 16), static_cast<BYTE>(Value >> 8), static_cast<BYTE>(Value));
}

struct PixelView {
  const BYTE* bits = nullptr;
  std::int64_t rowBytes = 0;
  LONG width = 0;
  LONG height = 0;
  bool bottomUp = true;
  int bitCount = 0;
  const RGBQUAD* colors = nullptr;
  UINT colorCount = 0;

  const BYTE* Row(LONG Y) const { return bits + (bottomUp ? height - 1 - Y : Y) * rowBytes; }
  DWORD Value(LONG X, LONG Y) const { return RowPixelValue(Row(Y), bitCount, X); }
  COLORREF ColorOf(DWORD Value) const { return ColorOfPixelValue(Value, bitCount, colors, colorCount); }
};

PixelView ViewOf(const DibSection& Bitmap);
// A view of a DIB given by header and bits: 1, 4, 8, 24 or 32 bits, BI_RGB; width 1 or
// more, non-zero height. false otherwise.
bool ViewOf(const BITMAPINFO& Info, const void* Bits, PixelView& View);
