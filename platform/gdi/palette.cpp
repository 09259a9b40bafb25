/*
 * Implements logical palettes and the nearest-colour search that palettes and 8-bit colour tables
 * share. Every edit goes through ChangeEntries, which bumps the palette's generation. NearestIndex
 * caches answers per colour hash, tagged with that generation, so one change invalidates them all
 * without clearing any slot.
 */
#include "platform/gdi/palette.h"

#include <algorithm>
#include <limits>

namespace {
int Square(int V) { return V * V; }

template <typename Entry, typename Red, typename Green, typename Blue>
UINT Nearest(const Entry* Table, UINT Count, COLORREF Color, Red R, Green G, Blue B) {
  UINT best = 0;
  // Starts above any real distance, so the first entry wins the first comparison.
  int bestDistance = std::numeric_limits<int>::max();
  for (UINT i = 0; i < Count; ++i) {
    const int d = Square(R(Table[i]) - GetRValue(Color)) + Square(G(Table[i]) - GetGValue(Color)) +
                  Square(B(Table[i]) - GetBValue(Color));
    // Strict less-than keeps the lowest index on ties; an exact match ends the search early.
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
  return Palette->ChangeEntries(Start, Count, Entries, [](PALETTEENTRY& e, const PALETTEENTRY& s) { e = s; });
}

BOOL AnimatePalette(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries) {
  if (Palette == nullptr || Entries == nullptr) return FALSE_;
  if (Start >= Palette->Entries().size()) return FALSE_;
  Palette->ChangeEntries(Start, Count, Entries, [](PALETTEENTRY& e, const PALETTEENTRY& s) {
    // Only PC_RESERVED entries take new colours; flags are never copied from the source.
    if ((e.peFlags & PC_RESERVED) == 0) return;
    e.peRed = s.peRed;
    e.peGreen = s.peGreen;
    e.peBlue = s.peBlue;
  });
  return TRUE_;
}

UINT GdiPalette::NearestIndex(COLORREF Color) const {
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  const std::uint32_t rgb = Color & 0x00FFFFFFu;
  // The top 8 bits of the wrapped 32-bit product pick one of 256 slots; colours sharing a slot
  // evict each other.
  std::atomic<std::uint64_t>& slot = lookups_[(rgb * 0x9E3779B1u) >> 24];
  // Key layout: the generation above bit 32, the colour in bits 8..31, and the low byte left zero
  // for the index.
  const std::uint64_t key = generation << 32 | std::uint64_t{rgb} << 8;
  const std::uint64_t seen = slot.load(std::memory_order_relaxed);
  // A hit needs both the same colour and the current generation; stale or empty slots fall through
  // to a full search.
  if ((seen & ~std::uint64_t{0xFF}) == key) return static_cast<UINT>(seen & 0xFF);
  const UINT index = Nearest(
      entries_.data(), static_cast<UINT>(entries_.size()), rgb, [](const PALETTEENTRY& e) { return int{e.peRed}; },
      [](const PALETTEENTRY& e) { return int{e.peGreen}; }, [](const PALETTEENTRY& e) { return int{e.peBlue}; });
  // The whole answer sits in one 64-bit word, so a reader gets either the old or the new value of
  // the slot.
  slot.store(key | index, std::memory_order_relaxed);
  return index;
}

UINT GetNearestPaletteIndex(HPALETTE Palette, COLORREF Color) {
  if (Palette == nullptr) return CLR_INVALID;
  const auto& entries = Palette->Entries();
  // A PALETTEINDEX beyond the palette is clamped to its last entry.
  if ((Color >> 24) == 0x01) return std::min<UINT>(Color & 0xFFFF, static_cast<UINT>(entries.size()) - 1);
  return Palette->NearestIndex(Color);
}

UINT NearestColorIndex(const RGBQUAD* Table, UINT Count, COLORREF Color) {
  return Nearest(
      Table, Count, Color, [](const RGBQUAD& q) { return int{q.rgbRed}; },
      [](const RGBQUAD& q) { return int{q.rgbGreen}; }, [](const RGBQUAD& q) { return int{q.rgbBlue}; });
}
