/*
 * Builds PixelViews from a bitmap of this layer or from a caller's header and bits, so pixels of
 * either are read the same way.
 */
#include "platform/gdi/pixel_view.h"

#include <algorithm>

#include "platform/gdi/dib_section.h"

PixelView ViewOf(const DibSection& Bitmap) {
  return PixelView{Bitmap.Bits(),     Bitmap.RowBytes(),   Bitmap.Width(),      Bitmap.Height(),
                   Bitmap.BottomUp(), Bitmap.BitCount(),   Bitmap.ColorTable(), Bitmap.ColorCount()};
}

bool ViewOf(const BITMAPINFO& Info, const void* Bits, PixelView& View) {
  const BITMAPINFOHEADER& h = Info.bmiHeader;
  // INT32_MIN is refused because its height cannot be negated.
  if (Bits == nullptr || h.biCompression != BI_RGB || h.biWidth < 1 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return false;
  const int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  View.bits = static_cast<const BYTE*>(Bits);
  View.rowBytes = DibRowBytes(std::int64_t{h.biWidth} * bits);
  View.width = h.biWidth;
  View.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  View.bottomUp = h.biHeight > 0;
  View.bitCount = bits;
  View.colors = Info.bmiColors;
  // Only indexed depths have a table; its size comes from the header via DibNumColors, capped at
  // the 256 entries BITMAPINFO holds.
  View.colorCount = bits <= 8 ? static_cast<UINT>(std::min<std::int64_t>(DibNumColors(h), 256)) : 0u;
  return true;
}
