/*
 * Memory device contexts and the GDI-style functions around them. A context holds one object in
 * each slot (bitmap, palette, pen, brush, font) and counts as a selection of each, from the stock
 * objects it starts with until it is destroyed; Select and SelectPalette move that count when a
 * slot changes. The clip is kept in device coordinates: functions taking logical ones subtract the
 * window origin, and GetClipBox adds it back. The free functions check their pointers and return
 * FALSE_, 0, nullptr, ERROR or CLR_INVALID before touching a context.
 */
#include "platform/gdi/device_context.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/pens_brushes.h"

namespace {
// A 1x1 24-bit bitmap, built on first use and shared by every context, is never freed; its IsStock
// marks a context with nothing selected to draw on.
HBITMAP StockBitmap() {
  static DibSection* const bitmap = [] {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    return DibSection::Create(info, true);
  }();
  return bitmap;
}

// The new object is counted before the old one is released, so reselecting the current object
// never drops its count to zero in between.
void Swap(HGDIOBJ& Slot, HGDIOBJ Object) {
  Object->AddSelection();
  Slot->RemoveSelection();
  Slot = Object;
}

bool Empty(const RECT& R) { return R.right <= R.left || R.bottom <= R.top; }
}  // namespace

DeviceContext::DeviceContext()
    : bitmap_(StockBitmap()),
      palette_(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE))),
      pen_(static_cast<HPEN>(GetStockObject(BLACK_PEN))),
      brush_(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))),
      font_(static_cast<HFONT>(GetStockObject(SYSTEM_FONT))) {
  for (HGDIOBJ o : {HGDIOBJ{bitmap_}, HGDIOBJ{palette_}, HGDIOBJ{pen_}, HGDIOBJ{brush_}, HGDIOBJ{font_}})
    o->AddSelection();
}

DeviceContext::~DeviceContext() {
  for (HGDIOBJ o : {HGDIOBJ{bitmap_}, HGDIOBJ{palette_}, HGDIOBJ{pen_}, HGDIOBJ{brush_}, HGDIOBJ{font_}})
    o->RemoveSelection();
}

// The lambda passes a typed slot through Swap as an HGDIOBJ, casts it back and returns the object
// replaced. A bitmap already in this slot comes back unchanged. A non-stock bitmap counted
// elsewhere is refused, while the stock one may sit in any number of contexts. A new bitmap drops
// the clip, which was measured against the old one. Palettes and unknown objects yield nullptr.
HGDIOBJ DeviceContext::Select(HGDIOBJ Object) {
  auto swap = [Object](auto*& slot) {
    HGDIOBJ old = slot;
    HGDIOBJ s = slot;
    Swap(s, Object);
    slot = static_cast<std::remove_reference_t<decltype(slot)>>(s);
    return old;
  };
  if (auto* b = dynamic_cast<DibSection*>(Object)) {
    // A bitmap lives in one context at a time, as GDI has it.
    if (b == bitmap_) return b;
    if (!b->IsStock() && b->Selections() > 0) return nullptr;
    clipped_ = false;
    return swap(bitmap_);
  }
  if (dynamic_cast<GdiPen*>(Object)) return swap(pen_);
  if (dynamic_cast<GdiBrush*>(Object)) return swap(brush_);
  if (dynamic_cast<GdiFont*>(Object)) return swap(font_);
  return nullptr;
}

// Palettes are swapped without a type check, and the count moves as in Select.
HPALETTE DeviceContext::SelectPalette(HPALETTE Palette) {
  HGDIOBJ slot = palette_;
  HPALETTE old = palette_;
  Swap(slot, Palette);
  palette_ = static_cast<HPALETTE>(slot);
  return old;
}

// The bitmap's bounds are intersected with the clip when one is set; a 100x50 bitmap with clip
// (-10, 10, 60, 80) gives (0, 10, 60, 50). Any empty result becomes all zeros.
RECT DeviceContext::DeviceClip() const {
  if (bitmap_->IsStock()) return RECT{0, 0, 0, 0};
  RECT r{0, 0, bitmap_->Width(), bitmap_->Height()};
  if (clipped_) {
    r.left = std::max(r.left, clip_.left);
    r.top = std::max(r.top, clip_.top);
    r.right = std::min(r.right, clip_.right);
    r.bottom = std::min(r.bottom, clip_.bottom);
  }
  if (Empty(r)) return RECT{0, 0, 0, 0};
  return r;
}

// The first call sets the clip and later calls only narrow it; selecting a bitmap is the only way
// to drop it. Edges may cross, which DeviceClip reads as empty.
void DeviceContext::IntersectDeviceClip(const RECT& R) {
  if (!clipped_) {
    clip_ = R;
    clipped_ = true;
    return;
  }
  clip_.left = std::max(clip_.left, R.left);
  clip_.top = std::max(clip_.top, R.top);
  clip_.right = std::min(clip_.right, R.right);
  clip_.bottom = std::min(clip_.bottom, R.bottom);
}

// The model context is ignored.
HDC CreateCompatibleDC(HDC) { return new DeviceContext(); }

BOOL DeleteDC(HDC DC) {
  if (DC == nullptr) return FALSE_;
  delete DC;
  return TRUE_;
}

HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object) {
  if (DC == nullptr || Object == nullptr) return nullptr;
  return DC->Select(Object);
}

HPALETTE SelectPalette(HDC DC, HPALETTE Palette, BOOL ForceBackground) {
  if (DC == nullptr || Palette == nullptr) return nullptr;
  DC->paletteBackground = ForceBackground != FALSE_;
  return DC->SelectPalette(Palette);
}

UINT RealizePalette(HDC DC) {
  if (DC == nullptr) return 0;
  // Only reports the count; no colours are mapped.
  return static_cast<UINT>(DC->Palette()->Entries().size());
}

int GetDeviceCaps(HDC, int Index) {
  switch (Index) {
    case BITSPIXEL: return 32;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*) { return 0; }

int SetStretchBltMode(HDC DC, int Mode) {
  // Out-of-range modes return 0 and leave the stored mode unchanged.
  if (DC == nullptr || Mode < BLACKONWHITE || Mode > HALFTONE) return 0;
  const int old = DC->stretchMode;
  DC->stretchMode = Mode;
  return old;
}

int GetStretchBltMode(HDC DC) { return DC ? DC->stretchMode : 0; }

BOOL GdiFlush() { return TRUE_; }

UINT GetDIBColorTable(HDC DC, UINT Start, UINT Count, RGBQUAD* Colors) {
  if (DC == nullptr || Colors == nullptr) return 0;
  HBITMAP b = DC->Bitmap();
  // A stock bitmap or a Start past the table gives 0. Count is cut at the table's end: Start 250
  // and Count 10 in a 256-entry table move 6 entries.
  if (b->IsStock() || Start >= b->ColorCount()) return 0;
  const UINT n = std::min(Count, b->ColorCount() - Start);
  std::copy_n(b->ColorTable() + Start, n, Colors);
  return n;
}

UINT SetDIBColorTable(HDC DC, UINT Start, UINT Count, const RGBQUAD* Colors) {
  if (DC == nullptr || Colors == nullptr) return 0;
  HBITMAP b = DC->Bitmap();
  if (b->IsStock() || Start >= b->ColorCount()) return 0;
  const UINT n = std::min(Count, b->ColorCount() - Start);
  std::copy_n(Colors, n, b->ColorTable() + Start);
  return n;
}

BOOL SetWindowOrgEx(HDC DC, int X, int Y, POINT* Old) {
  if (DC == nullptr) return FALSE_;
  if (Old) *Old = DC->windowOrg;
  DC->windowOrg = POINT{X, Y};
  return TRUE_;
}

BOOL GetWindowOrgEx(HDC DC, POINT* Origin) {
  if (DC == nullptr || Origin == nullptr) return FALSE_;
  *Origin = DC->windowOrg;
  return TRUE_;
}

int IntersectClipRect(HDC DC, int Left, int Top, int Right, int Bottom) {
  if (DC == nullptr) return ERROR;
  // Logical edges become device ones before narrowing; a clip lying off the bitmap reports
  // NULLREGION.
  DC->IntersectDeviceClip(RECT{DC->DeviceX(Left), DC->DeviceY(Top), DC->DeviceX(Right), DC->DeviceY(Bottom)});
  return Empty(DC->DeviceClip()) ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC DC, RECT* Rect) {
  if (DC == nullptr || Rect == nullptr) return ERROR;
  // An empty clip is all zeros, so the box reported is the window origin with no size.
  const RECT r = DC->DeviceClip();
  *Rect = RECT{r.left + DC->windowOrg.x, r.top + DC->windowOrg.y, r.right + DC->windowOrg.x,
               r.bottom + DC->windowOrg.y};
  return Empty(r) ? NULLREGION : SIMPLEREGION;
}

BOOL RectVisible(HDC DC, const RECT* Rect) {
  if (DC == nullptr || Rect == nullptr) return FALSE_;
  const RECT clip = DC->DeviceClip();
  // Both rectangles are compared in device coordinates; if either is empty, the overlap is empty
  // as well.
  const RECT r{DC->DeviceX(Rect->left), DC->DeviceY(Rect->top), DC->DeviceX(Rect->right), DC->DeviceY(Rect->bottom)};
  const RECT both{std::max(clip.left, r.left), std::max(clip.top, r.top), std::min(clip.right, r.right),
                  std::min(clip.bottom, r.bottom)};
  return Empty(both) ? FALSE_ : TRUE_;
}

COLORREF SetTextColor(HDC DC, COLORREF Color) {
  if (DC == nullptr) return CLR_INVALID;
  // The previous colour is returned.
  return std::exchange(DC->textColor, Color);
}
COLORREF GetTextColor(HDC DC) { return DC ? DC->textColor : CLR_INVALID; }
COLORREF SetBkColor(HDC DC, COLORREF Color) {
  if (DC == nullptr) return CLR_INVALID;
  return std::exchange(DC->bkColor, Color);
}
COLORREF GetBkColor(HDC DC) { return DC ? DC->bkColor : CLR_INVALID; }
int SetBkMode(HDC DC, int Mode) {
  // Only TRANSPARENT and OPAQUE are stored; any other mode returns 0 and changes nothing.
  if (DC == nullptr || (Mode != TRANSPARENT && Mode != OPAQUE)) return 0;
  return std::exchange(DC->bkMode, Mode);
}
int GetBkMode(HDC DC) { return DC ? DC->bkMode : 0; }

BOOL MoveToEx(HDC DC, int X, int Y, POINT* Old) {
  if (DC == nullptr) return FALSE_;
  if (Old) *Old = DC->penPos;
  // The pen position stays in logical coordinates, with no origin subtracted.
  DC->penPos = POINT{X, Y};
  return TRUE_;
}

BOOL SetRect(RECT* Rect, int Left, int Top, int Right, int Bottom) {
  if (Rect == nullptr) return FALSE_;
  *Rect = RECT{Left, Top, Right, Bottom};
  return TRUE_;
}

// A null rectangle counts as empty.
BOOL IsRectEmpty(const RECT* Rect) { return Rect == nullptr || Empty(*Rect) ? TRUE_ : FALSE_; }

BOOL IntersectRect(RECT* Dest, const RECT* A, const RECT* B) {
  if (Dest == nullptr || A == nullptr || B == nullptr) return FALSE_;
  const RECT r{std::max(A->left, B->left), std::max(A->top, B->top), std::min(A->right, B->right),
               std::min(A->bottom, B->bottom)};
  *Dest = Empty(r) ? RECT{0, 0, 0, 0} : r;
  return Empty(r) ? FALSE_ : TRUE_;
}

BOOL OffsetRect(RECT* Rect, int DX, int DY) {
  if (Rect == nullptr) return FALSE_;
  *Rect = RECT{Rect->left + DX, Rect->top + DY, Rect->right + DX, Rect->bottom + DY};
  return TRUE_;
}

BOOL InflateRect(RECT* Rect, int DX, int DY) {
  if (Rect == nullptr) return FALSE_;
  *Rect = RECT{Rect->left - DX, Rect->top - DY, Rect->right + DX, Rect->bottom + DY};
  return TRUE_;
}
