#pragma once
// The device-independent bitmap records as they lie in memory, in files and on the
// clipboard (packed DIB: info header, colour table, pixel rows), and the pure helpers
// over their headers. No drawing here: this header is shared by the file code and the
// displays alike.

#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(sizeof(RGBQUAD) == 4);

// Bytes of one scan line of Bits bits: rows are padded to 32 bits.
constexpr std::int64_t DibRowBytes(std::int64_t Bits) { return ((Bits + 31) / 32) * 4; }

// The colour table's entries: the used-colours field, or when that is 0 and the bit
// count is 8 or less, 2 ^ bit count.
constexpr std::int64_t DibNumColors(const BITMAPINFOHEADER& Header) {
  if (Header.biClrUsed != 0) return Header.biClrUsed;
  return Header.biBitCount <= 8 ? (std::int64_t{1} << Header.biBitCount) : 0;
}

// Bytes of a packed DIB with this info header: header size + image size + 4 per colour
// table entry. An uncompressed DIB may leave its image size 0; its rows are counted then,
// so that no pixels are cut off. A header from a file may claim any dimensions: the rows
// count at most 2^60 bytes, far beyond any bitmap, so the sum never overflows.
constexpr std::int64_t GetPackedDibSize(const BITMAPINFOHEADER& Header) {
  constexpr std::int64_t kMaxImageBytes = std::int64_t{1} << 60;
  std::int64_t image = Header.biSizeImage;
  if (image == 0 && (Header.biCompression == BI_RGB || Header.biCompression == BI_BITFIELDS)) {
    const std::int64_t height = Header.biHeight < 0 ? -std::int64_t{Header.biHeight} : Header.biHeight;
    const std::int64_t width = Header.biWidth < 0 ? -std::int64_t{Header.biWidth} : Header.biWidth;
    // Width (< 2^32) times bits (< 2^16) fits; the product with the height may not.
    const std::int64_t row = DibRowBytes(width * Header.biBitCount);
    image = height != 0 && row > kMaxImageBytes / height ? kMaxImageBytes : row * height;
  }
  const std::int64_t masks = Header.biCompression == BI_BITFIELDS ? 12 : 0;
  return std::int64_t{Header.biSize} + masks + image + 4 * DibNumColors(Header);
}
