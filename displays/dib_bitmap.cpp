/*
 * Holds a device-independent bitmap as a copied header and pixel bytes, raising OnChange whenever
 * its content is replaced or emptied.
 */
#include "displays/dib_bitmap.h"

#include <cstring>

#include "platform/gdi/pixel_view.h"

LONG TMMDIBBitmap::Height() const {
  const LONG h = info_.bmiHeader.biHeight;
  // A negative biHeight marks rows stored top-down; the height is its magnitude, so -120 gives
  // 120.
  return h < 0 ? -h : h;
}

void TMMDIBBitmap::Assign(const TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  const auto* other = dynamic_cast<const TMMDIBBitmap*>(Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  if (other == this) return;
  info_ = other->info_;
  bits_ = other->bits_;
  Changed();
}

bool TMMDIBBitmap::LoadFromDIB(const BITMAPINFO& Info, const void* Bits) {
  const BITMAPINFOHEADER& h = Info.bmiHeader;
  if (h.biCompression != BI_RGB || (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32)) return false;
  PixelView view;
  if (!Bits || !ViewOf(Info, Bits, view)) return false;
  // The byte count comes from the checked view of Info, only that many bytes are copied, and
  // biSizeImage is set to match.
  const std::int64_t size = view.rowBytes * view.height;
  info_ = Info;
  info_.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info_.bmiHeader.biSizeImage = static_cast<DWORD>(size);
  bits_.assign(static_cast<const BYTE*>(Bits), static_cast<const BYTE*>(Bits) + size);
  Changed();
  return true;
}

void TMMDIBBitmap::Clear() {
  // Clearing a bitmap that is already empty raises no OnChange.
  if (bits_.empty()) return;
  bits_.clear();
  info_ = BITMAPINFO{};
  Changed();
}

void TMMDIBBitmap::Changed() {
  if (OnChange) OnChange(this);
}
