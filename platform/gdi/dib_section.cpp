/*
 * Builds and edits device-independent bitmaps. Create validates the header, sizes the padded rows,
 * allocates zeroed pixel words and keeps the colour table of 8-bit bitmaps; CreateDIBSection is
 * the public entry to it. Every pixel access goes through Row, which hides the memory order, and
 * raw values come from PixelValue.
 */
#include "platform/gdi/dib_section.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gdi/palette.h"
#include "platform/gdi/pixel_view.h"

namespace {
// 256 MiB, the most pixel memory one bitmap may have.
constexpr std::int64_t kMaxPixelBytes = std::int64_t{256} << 20;
}  // namespace

DibSection::DibSection(const BITMAPINFOHEADER& Header, LONG Height, std::int64_t RowBytes, bool Stock)
    : GdiObject(Stock), header_(Header), height_(Height), rowBytes_(RowBytes) {}

DibSection* DibSection::Create(const BITMAPINFO& Info, bool Stock) {
  const BITMAPINFOHEADER& h = Info.bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biPlanes != 1) return nullptr;
  if (h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32) return nullptr;
  // INT32_MIN is refused because its negation would overflow.
  if (h.biWidth < 1 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
  const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const std::int64_t rowBytes = DibRowBytes(std::int64_t{h.biWidth} * h.biBitCount);
  // Dividing the cap rather than multiplying keeps the test itself from overflowing. For example,
  // width 1000 at 24 bits gives rows of 3000 bytes; 268435456 / 89478 = 3000 passes, while 89479
  // rows gives 2999 and is refused.
  if (rowBytes > kMaxPixelBytes / height) return nullptr;
  const std::int64_t bytes = rowBytes * height;

  BITMAPINFOHEADER header = h;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biSizeImage = static_cast<DWORD>(bytes);
  std::unique_ptr<DibSection> dib(new (std::nothrow) DibSection(header, height, rowBytes, Stock));
  if (!dib) return nullptr;
  // Rows are padded to 4 bytes, so bytes / 4 words hold every pixel, and the () value-initialises
  // them to zero.
  dib->words_.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(bytes / 4)]());
  if (!dib->words_) return nullptr;
  if (h.biBitCount == 8) {
    // A biClrUsed of 0 means a full 256-entry table; larger counts are cut to the 256 entries
    // colors_ holds.
    dib->colorCount_ = h.biClrUsed == 0 ? 256u : std::min<UINT>(h.biClrUsed, 256u);
    dib->header_.biClrUsed = dib->colorCount_;
    std::memcpy(dib->colors_, Info.bmiColors, sizeof(RGBQUAD) * dib->colorCount_);
  } else {
    dib->header_.biClrUsed = 0;
  }
  return dib.release();
}

DWORD DibSection::PixelValue(COLORREF Color) const {
  if (BitCount() == 8) {
    // A PALETTEINDEX outside the table's range yields index 0.
    if ((Color >> 24) == 0x01) return (Color & 0xFFFF) < colorCount_ ? (Color & 0xFF) : 0;
    return NearestColorIndex(colors_, colorCount_, Color);
  }
  if ((Color >> 24) == 0x01) {
    // An index names a colour of the table, which a true-colour bitmap does not have.
    return 0;
  }
  // Stored as 0x00RRGGBB, which FillSpan writes out as the bytes blue, green, red.
  return (DWORD{GetRValue(Color)} << 16) | (DWORD{GetGValue(Color)} << 8) | GetBValue(Color);
}

COLORREF DibSection::ColorOfValue(DWORD Value) const {
  return ColorOfPixelValue(Value, BitCount(), colors_, colorCount_);
}

DWORD DibSection::GetValue(LONG X, LONG Y) const { return RowPixelValue(Row(Y), BitCount(), X); }

void DibSection::SetValue(LONG X, LONG Y, DWORD Value) { FillSpan(X, X + 1, Y, Value); }

void DibSection::FillSpan(LONG X0, LONG X1, LONG Y, DWORD Value) {
  if (X1 <= X0) return;
  BYTE* row = Row(Y);
  switch (BitCount()) {
    case 8:
      std::memset(row + X0, static_cast<int>(Value & 0xFF), static_cast<std::size_t>(X1 - X0));
      break;
    case 24:
      for (BYTE* p = row + std::int64_t{X0} * 3; p != row + std::int64_t{X1} * 3; p += 3) {
        p[0] = static_cast<BYTE>(Value);
        p[1] = static_cast<BYTE>(Value >> 8);
        p[2] = static_cast<BYTE>(Value >> 16);
      }
      break;
    default:
      // The fourth byte stays 0, as GDI leaves it.
      std::fill(reinterpret_cast<std::uint32_t*>(row) + X0, reinterpret_cast<std::uint32_t*>(row) + X1,
                Value & 0x00FFFFFFu);
      break;
  }
}

void DibSection::InvertSpan(LONG X0, LONG X1, LONG Y, DWORD Mask) {
  // Reads and writes each pixel through GetValue and SetValue, so one loop covers every bit depth.
  for (LONG x = X0; x < X1; ++x) SetValue(x, Y, GetValue(x, Y) ^ Mask);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* Info, UINT Usage, void** Bits, void* Section, DWORD) {
  if (Bits) *Bits = nullptr;
  // *Bits is cleared first so that callers see null on every failure.
  if (Info == nullptr || Usage != DIB_RGB_COLORS || Section != nullptr) return nullptr;
  DibSection* dib = DibSection::Create(*Info);
  if (dib && Bits) *Bits = dib->Bits();
  return dib;
}
