#pragma once
// Logical palettes, their animation, and the nearest-colour search shared with the
// colour tables of 8-bit bitmaps.
//
// Every screen here is true-colour: a palette changes nothing on the screen by itself.
// What an 8-bit bitmap shows is its colour table; code that animates a palette writes
// the same colours into the table (SetDIBColorTable) to make them visible.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_object.h"

class GdiPalette : public GdiObject {
 public:
  explicit GdiPalette(std::vector<PALETTEENTRY> Entries, bool Stock = false)
      : GdiObject(Stock), entries_(std::move(Entries)) {}
  const std::vector<PALETTEENTRY>& Entries() const { return entries_; }
  // Entries Start.. (cut at the palette's end) take Count records of Source through
  // Apply(entry, source); the number changed. Every remembered lookup is forgotten.
  template <typename Change>
  UINT ChangeEntries(UINT Start, UINT Count, const PALETTEENTRY* Source, Change&& Apply) {
    if (Start >= entries_.size()) return 0;
    const UINT n = std::min<UINT>(Count, static_cast<UINT>(entries_.size()) - Start);
    for (UINT i = 0; i < n; ++i) Apply(entries_[Start + i], Source[i]);
    generation_.fetch_add(1, std::memory_order_release);
    return n;
  }
  // The entry nearest to Color (see NearestColorIndex). Displays ask for the same few
  // colours on every frame, so each answer is remembered until an entry changes.
  UINT NearestIndex(COLORREF Color) const;

 private:
  std::vector<PALETTEENTRY> entries_;
  // Remembered answers, one slot per hash of the colour: the generation they were found in
  // (high 32 bits), the colour (bits 8..31) and the index (low 8 bits). Generation 0 is
  // never current, so empty slots never match. Any thread may look up at once.
  mutable std::array<std::atomic<std::uint64_t>, 256> lookups_{};
  std::atomic<std::uint32_t> generation_{1};
};

// A palette of the first palNumEntries entries. Null for a null record, a version other
// than 0x300, or a count outside 1..256.
HPALETTE CreatePalette(const LOGPALETTE* LogPalette);
// Copy entries Start.. into Entries (at most Count, cut at the palette's end); the result
// is the number copied. With Entries null: the palette's size.
UINT GetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, PALETTEENTRY* Entries);
// Overwrite entries Start.., cut at the palette's end; the number written.
UINT SetPaletteEntries(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries);
// Replace colours from Start, but only in the entries flagged PC_RESERVED; the others
// keep theirs. FALSE for a null palette or a start beyond its end.
BOOL AnimatePalette(HPALETTE Palette, UINT Start, UINT Count, const PALETTEENTRY* Entries);
// The entry nearest to Color (a PALETTEINDEX names its entry); CLR_INVALID for a null
// palette.
UINT GetNearestPaletteIndex(HPALETTE Palette, COLORREF Color);
// The entry of Table[0..Count) nearest to Color: least squared distance over red, green
// and blue; on a tie the lowest index. 0 for an empty table.
UINT NearestColorIndex(const RGBQUAD* Table, UINT Count, COLORREF Color);
