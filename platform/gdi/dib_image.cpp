/*
 * Turns a bitmap into a QImage. A top-down 32-bit bitmap is wrapped in place. Any other is read
 * through a PixelView into a new RGB32 image.
 */
#include "platform/gdi/dib_image.h"

#include "platform/gdi/dib_section.h"
#include "platform/gdi/pixel_view.h"

QImage DibImage(HBITMAP Bitmap) {
  if (Bitmap == nullptr) return QImage();
  if (Bitmap->BitCount() == 32 && !Bitmap->BottomUp())
    return QImage(Bitmap->Bits(), Bitmap->Width(), Bitmap->Height(), static_cast<qsizetype>(Bitmap->RowBytes()),
                  QImage::Format_RGB32);
  QImage image(Bitmap->Width(), Bitmap->Height(), QImage::Format_RGB32);
  const PixelView view = ViewOf(*Bitmap);
  for (LONG y = 0; y < view.height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (LONG x = 0; x < view.width; ++x) {
      // Row 0 of the view is the top row, so bottom-up bitmaps come out upright.
      const COLORREF c = view.ColorOf(view.Value(x, y));
      out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  return image;
}
