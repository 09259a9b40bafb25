/*
 * Turns letter pictures into pixels and back, and wraps a memory context holding a new DIB
 * section. Info gives every bitmap the same table, with the six named colours at entries 0..5.
 * That lets 8-bit pixel indexes read as letters, and lets tests expect fixed indexes such as 2 for
 * red.
 */
#include "gdi_fixtures.h"

#include <QGuiApplication>
#include <stdexcept>

#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shapes.h"
#include "support/qt_application.h"

namespace gditest {
namespace {
// The order fixes the table indexes Info gives: 0 black, 1 white, 2 red, 3 green, 4 blue, 5
// yellow.
constexpr std::pair<char, COLORREF> kLetters[] = {
    {'.', RGB(0, 0, 0)},       {'W', RGB(255, 255, 255)}, {'R', RGB(255, 0, 0)},
    {'G', RGB(0, 255, 0)},     {'B', RGB(0, 0, 255)},     {'Y', RGB(255, 255, 0)},
};
}  // namespace

char Letter(COLORREF Color) {
  for (const auto& [letter, color] : kLetters)
    if (color == Color) return letter;
  return '?';
}

COLORREF ColorOfLetter(char L) {
  for (const auto& [letter, color] : kLetters)
    if (letter == L) return color;
  // A letter with no colour throws, so a mistyped picture stops the test.
  throw std::invalid_argument("no colour for this letter");
}

BITMAPINFO Info(int Width, int Height, int BitCount) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(BitCount);
  info.bmiHeader.biCompression = BI_RGB;
  // Entry i is grey level i, so entry 255 is white; the loop below then overwrites entries 0..5.
  for (int i = 0; i < 256; ++i) {
    const BYTE grey = static_cast<BYTE>(i);
    info.bmiColors[i] = RGBQUAD{grey, grey, grey, 0};
  }
  for (int i = 0; i < 6; ++i) {
    const COLORREF c = kLetters[i].second;
    info.bmiColors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
  }
  return info;
}

Surface::Surface(int Width, int Height, int BitCount) : Surface(Info(Width, Height, BitCount)) {}

Surface::Surface(const BITMAPINFO& BitmapInfo)
    : dc_(CreateCompatibleDC(nullptr)), bitmap_(CreateDIBSection(dc_, &BitmapInfo, DIB_RGB_COLORS, nullptr, nullptr, 0)) {
  // A header that CreateDIBSection refuses throws here instead of leaving a Surface with no
  // bitmap.
  if (bitmap_ == nullptr) throw std::runtime_error("bitmap refused");
  old_ = SelectObject(dc_, bitmap_);
}

Surface::~Surface() {
  // The original object goes back in first, as a bitmap that is still selected is not deleted.
  SelectObject(dc_, old_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

std::vector<std::string> Surface::Picture() const {
  std::vector<std::string> rows;
  for (LONG y = 0; y < bitmap_->Height(); ++y) {
    std::string row;
    // Each raw value is turned into a colour through the bitmap and then into a letter; y 0 is the
    // top row.
    for (LONG x = 0; x < bitmap_->Width(); ++x) row += Letter(bitmap_->ColorOfValue(bitmap_->GetValue(x, y)));
    rows.push_back(row);
  }
  return rows;
}

void Surface::Paint(const std::vector<std::string>& Rows) {
  // Only the letters given are painted; shorter or fewer rows leave the rest of the bitmap as it
  // was.
  for (std::size_t y = 0; y < Rows.size(); ++y)
    for (std::size_t x = 0; x < Rows[y].size(); ++x)
      SetPixel(dc_, static_cast<int>(x), static_cast<int>(y), ColorOfLetter(Rows[y][x]));
}

void EnsureGuiApplication() { testsupport::EnsureQtApplication<QGuiApplication>("test_platform_gdi"); }

}  // namespace gditest

// Fontconfig keeps its caches for the life of the process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
