#include "platform/gdi/palette.h"

#include <algorithm>
#include <limits>

namespace {
int Square(int V) { return V * V; }

template <typename Entry, typename Red, typename Green, typename Blue>
UINT Nearest(const Entry* Table, UINT Count, COLORREF Color, Red R, Green G, Blue B) {
  UINT best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (UINT i = 0; i < Count; ++i) {
    const int d = Square(R(Table[i]) - GetRValue(Color)) + Square(G(Table[i]) - GetGValue(Color)) +
                  Square(B(Table[i]) - GetBValue(Color));
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}
}  // namespace

HPALETTE CreatePalette(const LOGPALETTE* LogPalette) {
  if (LogPalette == nullptr || LogPalette->palVersion != 0x300) return nullptr;
  if (LogPalette->palNumEntries < 1 || LogPalette->palNumEntries > 256) return nullptr;
  return new GdiPalette(
      std::vector<PALETTEENTRY>(LogPalette->palPalEntry, LogPalette->palPalEntry + LogPalette->palNumEntries));
}

UINT GetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, PALETTEENTRY* Entries) {
  if (Palette == nullptr) return 0;
  const auto& entries = Palette->Entries();
  if (Entries == nullptr) return static_cast<UINT>(entries.size());
  if (Start >= entries.size()) return 0;
  const UINT n = std::min<UINT>(Count, static_cast<UINT>(entries.size()) - Start);
  std::copy_n(entries.begin() + Start, n, Entries);
  return n;
}

UINT SetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries) {
  if (Palette == nullptr || Entries == nullptr) return 0;
  auto& entries = Palette->Entries();
  if (Start >= entries.size()) return 0;
  const UINT n = std::min<UINT>(Count, static_cast<UINT>(entries.size()) - Start);
  std::copy_n(Entries, n, entries.begin() + Start);
  return n;
}

BOOL AnimatePalette(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries) {
  if (Palette == nullptr || Entries == nullptr) return FALSE_;
  auto& entries = Palette->Entries();
  if (Start >= entries.size()) return FALSE_;
  const UINT n = std::min<UINT>(Count, static_cast<UINT>(entries.size()) - Start);
  for (UINT i = 0; i < n; ++i) {
    PALETTEENTRY& e = entries[Start + i];
    if ((e.peFlags & PC_RESERVED) == 0) continue;
    e.peRed = Entries[i].peRed;
    e.peGreen = Entries[i].peGreen;
    e.peBlue = Entries[i].peBlue;
  }
  return TRUE_;
}

UINT GetNearestPaletteIndex(HPALETTE Palette, COLORREF Color) {
  if (Palette == nullptr) return CLR_INVALID;
  const auto& entries = Palette->Entries();
  if ((Color >> 24) == 0x01) return std::min<UINT>(Color & 0xFFFF, static_cast<UINT>(entries.size()) - 1);
  return Nearest(
      entries.data(), static_cast<UINT>(entries.size()), Color, [](const PALETTEENTRY& e) { return int{e.peRed}; },
      [](const PALETTEENTRY& e) { return int{e.peGreen}; }, [](const PALETTEENTRY& e) { return int{e.peBlue}; });
}

UINT NearestColorIndex(const RGBQUAD* Table, UINT Count, COLORREF Color) {
  return Nearest(
      Table, Count, Color, [](const RGBQUAD& q) { return int{q.rgbRed}; },
      [](const RGBQUAD& q) { return int{q.rgbGreen}; }, [](const RGBQUAD& q) { return int{q.rgbBlue}; });
}
