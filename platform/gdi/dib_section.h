#pragma once
// Memory bitmaps in the device-independent layout: 8 bits per pixel with a colour table,
// or 24 or 32 bits in blue, green, red order; rows padded to 4 bytes; bottom-up for a
// positive header height, top-down for a negative one. The pixel memory stays at one
// address for the bitmap's lifetime and starts zeroed (black).

#include <cstdint>
#include <memory>

#include "platform/gdi/gdi_object.h"

class DibSection : public GdiObject {
 public:
  // Null when the header asks for something not served (see CreateDIBSection).
  static DibSection* Create(const BITMAPINFO& Info, bool Stock = false);

  const BITMAPINFOHEADER& Header() const { return header_; }
  LONG Width() const { return header_.biWidth; }
  LONG Height() const { return height_; }
  int BitCount() const { return header_.biBitCount; }
  bool BottomUp() const { return header_.biHeight > 0; }
  std::int64_t RowBytes() const { return rowBytes_; }
  BYTE* Bits() { return reinterpret_cast<BYTE*>(words_.get()); }
  const BYTE* Bits() const { return reinterpret_cast<const BYTE*>(words_.get()); }
  // Row Y counted from the top of the picture, whatever the memory order.
  BYTE* Row(LONG Y) { return Bits() + RowOffset(Y); }
  const BYTE* Row(LONG Y) const { return Bits() + RowOffset(Y); }

  // Entries of the colour table: 256 at 8 bits (or fewer when the header says so), else 0.
  UINT ColorCount() const { return colorCount_; }
  RGBQUAD* ColorTable() { return colors_; }
  const RGBQUAD* ColorTable() const { return colors_; }

  // The raw value that shows Color: its nearest colour-table index at 8 bits (or the
  // index itself for PALETTEINDEX), else the colour in blue, green, red order as
  // 0x00RRGGBB.
  DWORD PixelValue(COLORREF Color) const;
  // The colour a raw pixel value shows.
  COLORREF ColorOfValue(DWORD Value) const;
  // No bounds checks below: callers clip first.
  DWORD GetValue(LONG X, LONG Y) const;
  void SetValue(LONG X, LONG Y, DWORD Value);
  // Pixels X0 <= x < X1 of row Y.
  void FillSpan(LONG X0, LONG X1, LONG Y, DWORD Value);
  void InvertSpan(LONG X0, LONG X1, LONG Y, DWORD Mask);

 private:
  DibSection(const BITMAPINFOHEADER& Header, LONG Height, std::int64_t RowBytes, bool Stock);
  std::int64_t RowOffset(LONG Y) const { return (BottomUp() ? (height_ - 1 - Y) : Y) * rowBytes_; }

  BITMAPINFOHEADER header_;
  LONG height_;
  std::int64_t rowBytes_;
  UINT colorCount_ = 0;
  RGBQUAD colors_[256] = {};
  // Whole words, so that 32-bit stores into the pixels are aligned.
  std::unique_ptr<std::uint32_t[]> words_;
};

// A bitmap of Info's header and colour table. Served: BI_RGB at 8, 24 or 32 bits, width
// 1 or more, a non-zero height, DIB_RGB_COLORS, no file mapping (Section null), and at
// most 256 MiB of pixels; anything else gives null. *Bits (when given) receives the
// pixel memory. The device context is not needed and may be null.
HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO* Info, UINT Usage, void** Bits, void* Section, DWORD Offset);
