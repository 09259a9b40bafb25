/*
 * Reads and builds device-independent bitmap headers and palettes, and draws a DIB onto a device
 * context. The readers take a packed header and locate its bit count, colour table and pixel data
 * by offsets from biSize, telling core headers apart by that size. The builders make a top-down
 * 32-bit DIB section, a 256-entry palette with only its first and last ten entries set, and a heap
 * DIB header with a colour table from the VGA colours and an optional zeroed pixel buffer. DrawDIB
 * gets a temporary palette from CreateDIBPalette, selects it around one stretched blit and then
 * deletes it.
 */
#include "displays/dib_utils.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gdi/blit.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"

namespace {

constexpr BYTE StaticLow[10][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                   {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                   {192, 220, 192}, {166, 202, 240}};
constexpr BYTE StaticHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                    {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                    {0, 255, 255},   {255, 255, 255}};
// Red, green, blue of the 16 VGA colours.
constexpr BYTE Vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
                             {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                             {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// Core headers are recognised only by their size, and their bit count sits at a different offset,
// so DibBitCount reads it through BITMAPCOREHEADER.
bool IsCore(const BITMAPINFOHEADER* Header) { return Header->biSize == sizeof(BITMAPCOREHEADER); }

}  // namespace

bool IsWin3DIB(const BITMAPINFOHEADER* Header) { return Header->biSize == sizeof(BITMAPINFOHEADER); }
LONG DibWidth(const BITMAPINFOHEADER* Header) { return Header->biWidth; }
LONG DibHeight(const BITMAPINFOHEADER* Header) { return Header->biHeight; }

WORD DibBitCount(const BITMAPINFOHEADER* Header) {
  if (IsCore(Header)) return reinterpret_cast<const BITMAPCOREHEADER*>(Header)->bcBitCount;
  return Header->biBitCount;
}

const RGBQUAD* DibColorTable(const BITMAPINFOHEADER* Header) {
  return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(Header) + Header->biSize);
}

const BYTE* DibBits(const BITMAPINFOHEADER* Header) {
  const BYTE* table = reinterpret_cast<const BYTE*>(DibColorTable(Header));
  // With BI_BITFIELDS three 4-byte masks take the table's place, so the pixels start 12 bytes
  // after the header.
  if (Header->biCompression == BI_BITFIELDS) return table + 12;
  return table + 4 * DibNumColors(*Header);
}

HBITMAP CreateTopDownDIB32(int Width, int Height) {
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  Info.bmiHeader.biWidth = Width;
  // The negative height makes the section top-down: row 0 is the top row in memory.
  Info.bmiHeader.biHeight = -Height;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

std::unique_ptr<LOGPALETTE> CreateIdentityPalette() {
  auto pal = std::make_unique<LOGPALETTE>();
  std::memset(pal.get(), 0, sizeof(LOGPALETTE));
  pal->palVersion = 0x300;
  // Entries 10 to 245 stay zero for the caller to fill.
  pal->palNumEntries = 256;
  // Screens here are true-colour: the fixed static colours always apply.
  for (int i = 0; i < 10; ++i) {
    pal->palPalEntry[i] = PALETTEENTRY{StaticLow[i][0], StaticLow[i][1], StaticLow[i][2], 0};
    pal->palPalEntry[246 + i] = PALETTEENTRY{StaticHigh[i][0], StaticHigh[i][1], StaticHigh[i][2], 0};
  }
  return pal;
}

std::unique_ptr<TDIBHeader> AllocDIBHeader(int Bits, int Orientation, LONG Width, bool WithBits, LONG Height) {
  // Zero or negative sizes become 1, and any depth above 8 becomes 24, so 16 or 32 bits get a
  // 24-bit header.
  Width = std::max<LONG>(Width, 1);
  Height = std::max<LONG>(Height, 1);
  if (Bits > 8) Bits = 24;
  std::unique_ptr<TDIBHeader> dib(new (std::nothrow) TDIBHeader{});
  if (!dib) return nullptr;
  BITMAPINFOHEADER& h = dib->Info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = Width;
  // A negative Orientation gives a negative height, which means top-down rows.
  h.biHeight = Height * Orientation;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(Bits);
  h.biCompression = BI_RGB;
  // Rows are padded to 4 bytes: Width 10 at 24 bits needs 30 bytes, stored as 32 per row.
  const std::int64_t image = DibRowBytes(std::int64_t{Width} * Bits) * Height;
  h.biSizeImage = WithBits ? static_cast<DWORD>(image) : 0;
  // 4 bits get 16 entries and 8 bits get 256, filled by cycling the 16 VGA colours, so index 16
  // repeats index 0; RGBQUAD stores blue first.
  h.biClrUsed = Bits == 4 ? 16 : Bits == 8 ? 256 : 0;
  for (DWORD i = 0; i < h.biClrUsed; ++i) {
    const BYTE* c = Vga[i % 16];
    dib->Info.bmiColors[i] = RGBQUAD{c[2], c[1], c[0], 0};
  }
  if (WithBits) {
    // The buffer is zeroed; if it cannot be allocated, the unique_ptr frees the header and null is
    // returned.
    dib->Bits.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(image)]());
    if (!dib->Bits) return nullptr;
  }
  return dib;
}

HPALETTE CreateDIBPalette(const BITMAPINFO* Info) {
  if (!Info) return nullptr;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  LOGPALETTE pal{};
  pal.palVersion = 0x300;
  const std::int64_t colors = std::min<std::int64_t>(DibNumColors(h), 256);
  if (colors > 0) {
    // No screen here has a system palette, so a 16-colour DIB keeps its own colours.
    pal.palNumEntries = static_cast<WORD>(colors);
    for (std::int64_t i = 0; i < colors; ++i) {
      const RGBQUAD& q = Info->bmiColors[i];
      pal.palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return CreatePalette(&pal);
  }
  // A 24-bit DIB without a table gets a fixed mix from the index bits: 3 bits red, 3 green, 2
  // blue. Index 75 gives red 96, green 32, blue 64.
  if (h.biBitCount == 24) {
    pal.palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
      pal.palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>((i & 7) * 32), static_cast<BYTE>(((i >> 3) & 7) * 32),
                                        static_cast<BYTE>(((i >> 6) & 3) * 64), 0};
    return CreatePalette(&pal);
  }
  return nullptr;
}

void DrawDIB(const BITMAPINFO* Info, const void* Bits, HDC DC, const RECT& Rect) {
  if (!Info || !Bits || !DC) return;
  HPALETTE palette = CreateDIBPalette(Info);
  HPALETTE old = nullptr;
  if (palette) {
    // The old palette is put back before the temporary one is deleted, so the DC never keeps a
    // deleted palette selected.
    old = SelectPalette(DC, palette, 0);
    RealizePalette(DC);
  }
  SetStretchBltMode(DC, COLORONCOLOR);
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  // The whole DIB is the source; taking the absolute height lets top-down DIBs draw too.
  StretchDIBits(DC, Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top, 0, 0, h.biWidth,
                h.biHeight < 0 ? -h.biHeight : h.biHeight, Bits, Info, DIB_RGB_COLORS, SRCCOPY);
  if (palette) {
    SelectPalette(DC, old, 0);
    DeleteObject(palette);
  }
}
