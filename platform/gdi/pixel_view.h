#pragma once
// A read-only view of DIB pixels in memory, whichever object owns them: a bitmap of this
// layer, or a packed DIB handed in by a caller.

#include <cstdint>

#include "platform/gdi/gdi_types.h"

class DibSection;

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
  // The raw value of a pixel: its index up to 8 bits, else 0x00RRGGBB.
  DWORD Value(LONG X, LONG Y) const;
  // The colour a raw value shows (black for an index beyond the table).
  COLORREF ColorOf(DWORD Value) const;
};

PixelView ViewOf(const DibSection& Bitmap);
// A view of a DIB given by header and bits: 1, 4, 8, 24 or 32 bits, BI_RGB; width 1 or
// more, non-zero height. false otherwise.
bool ViewOf(const BITMAPINFO& Info, const void* Bits, PixelView& View);
