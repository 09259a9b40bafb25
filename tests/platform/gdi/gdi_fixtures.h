#pragma once
// Small bitmaps in memory contexts, and pictures of them as text: one character per
// pixel, top row first.

#include <string>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_types.h"

namespace gditest {

// The colours the pictures name: '.' black, 'W' white, 'R' red, 'G' green, 'B' blue,
// 'Y' yellow; anything else '?'.
char Letter(COLORREF Color);
COLORREF ColorOfLetter(char Letter);

// An 8-bit bitmap's table: entries 0..5 are the named colours, the rest grey levels.
BITMAPINFO Info(int Width, int Height, int BitCount);

// A memory context with a new bitmap selected; both freed with it.
class Surface {
 public:
  Surface(int Width, int Height, int BitCount);
  Surface(const BITMAPINFO& Info);
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  std::vector<std::string> Picture() const;
  // Paints the picture's letters into the bitmap.
  void Paint(const std::vector<std::string>& Rows);

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// A QGuiApplication for text drawing, made once per process.
void EnsureGuiApplication();

}  // namespace gditest
