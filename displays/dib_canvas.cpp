/*
 * Keeps an off-screen drawing surface: a memory DC with an 8- or 24-bit DIB section selected into
 * it, a palette built for it, and an optional second DIB holding the background picture rendered
 * at the surface's size. Setters either rebuild at once through RecreateDIB or, for size changes,
 * mark the surface stale so that Handle or DIB_InitDrawing rebuild it on next use. A drawing pass
 * runs between DIB_InitDrawing and DIB_DoneDrawing, which hold the recursive DisplayLock
 * throughout and clear idle_, and any rebuild tried during a pass throws. Top palette entries can
 * be reserved for animation and changed in place, singly or batched. TMMDIBGraphicControl owns one
 * canvas, forwards properties to it and repaints after each change.
 */
#include "displays/dib_canvas.h"

#include <algorithm>
#include <cstring>

#include "displays/dib_utils.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "platform/vcl/property.h"

namespace {

COLORREF EntryColor(const PALETTEENTRY& E) { return RGB(E.peRed, E.peGreen, E.peBlue); }

}  // namespace

TMMDIBCanvas::TMMDIBCanvas(TMMDIBGraphicControl* Control) : control_(Control) {
  // Any Assign or Clear of the held picture rebuilds the surface, so its palette and background
  // DIB follow the picture.
  backGround_.OnChange = [this](TObject*) { RecreateDIB(); };
  CreateHandle();
}

TMMDIBCanvas::~TMMDIBCanvas() {
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  // FreeDIB selects the original bitmap back first, so the DIB is deleted while no longer
  // selected, and the DC goes after it.
  FreeDIB();
  if (dc_) DeleteDC(dc_);
}

std::string TMMDIBCanvas::OwnerClassName() const { return control_ ? control_->ClassName() : "TMMDIBCanvas"; }

void TMMDIBCanvas::CreateHandle() {
  if (!dc_) {
    dc_ = CreateCompatibleDC(nullptr);
    if (!dc_) throw EMMDIBError("Unable to access DIB device context");
  }
  // Forces UpdateDIB to rebuild even when a DC already exists.
  stale_ = true;
  UpdateDIB();
  handleAllocated_ = true;
}

HDC TMMDIBCanvas::Handle() {
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  // Rebuilds after SetBounds, which only marks the surface stale.
  if (!handleAllocated_ || stale_) CreateHandle();
  return dc_;
}

void TMMDIBCanvas::SetBitsPerPixel(int Value) {
  if (Value == bitsPerPixel_) return;
  // Only 8 and 24 bits are accepted; that check comes before the lock, and the idle check after
  // it.
  if (Value != 8 && Value != 24) throw EMMDIBError("Bitlength not supported yet");
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  if (!idle_) throw EMMDIBError(OwnerClassName() + ": Attempt to create new DIB while initialized for drawing");
  bitsPerPixel_ = Value;
  RecreateDIB();
}

void TMMDIBCanvas::SetPaletteRealize(bool Value) {
  if (StoreChanged(paletteRealize_, Value)) RecreateDIB();
}

void TMMDIBCanvas::SetBackGroundBitmap(const TMMDIBBitmap* Value) {
  if (Value == &backGround_) return;
  if (Value)
    backGround_.Assign(Value);
  else
    backGround_.Clear();
}

void TMMDIBCanvas::SetStretchBackGround(bool Value) {
  if (!StoreChanged(stretchBackGround_, Value)) return;
  if (!backGround_.Empty()) RecreateDIB();
}

void TMMDIBCanvas::SetBounds(int, int, int Width, int Height) {
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  // Negative sizes become 0; CreateDIB still makes at least a 1 x 1 bitmap.
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
  if (Width == width_ && Height == height_) return;
  // The context of an open pass keeps the old geometry.
  if (!idle_) throw EMMDIBError(OwnerClassName() + ": Attempt to create new DIB while initialized for drawing");
  width_ = Width;
  height_ = Height;
  clip_ = RECT{0, 0, Width, Height};
  // Nothing is rebuilt here; the next Handle or DIB_InitDrawing does it.
  handleAllocated_ = false;
  stale_ = true;
}

void TMMDIBCanvas::SetLogPalette(const LOGPALETTE* LogPalette) {
  logPalette_.reset();
  // A null palette, one below version 0x300 or one with more than 256 entries leaves no log
  // palette; the surface is rebuilt either way.
  if (LogPalette && LogPalette->palVersion >= 0x300 && LogPalette->palNumEntries <= 256) {
    logPalette_ = std::make_unique<LOGPALETTE>();
    std::memset(logPalette_.get(), 0, sizeof(LOGPALETTE));
    logPalette_->palVersion = LogPalette->palVersion;
    logPalette_->palNumEntries = LogPalette->palNumEntries;
    std::memcpy(logPalette_->palPalEntry, LogPalette->palPalEntry, sizeof(PALETTEENTRY) * LogPalette->palNumEntries);
  }
  RecreateDIB();
}

void TMMDIBCanvas::UpdateDIB() {
  if (stale_) RecreateDIB();
}

void TMMDIBCanvas::RecreateDIB() {
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  if (!idle_) throw EMMDIBError(OwnerClassName() + ": Attempt to create new DIB while initialized for drawing");
  FreeDIB();
  CreateDIB();
}

void TMMDIBCanvas::FreeDIB() {
  // Each handle is checked, so a half-built surface can be freed, and every pointer is nulled, so
  // a second free does nothing.
  if (bgDib_) DeleteObject(bgDib_);
  bgDib_ = nullptr;
  bgBits_ = nullptr;
  if (dib_) {
    SelectObject(dc_, oldBitmap_);
    DeleteObject(dib_);
  }
  dib_ = nullptr;
  oldBitmap_ = nullptr;
  bits_ = nullptr;
  if (palette_) DeleteObject(palette_);
  palette_ = nullptr;
}

void TMMDIBCanvas::CreateDIB() {
  // Without a DC there is nothing to select a DIB into.
  if (!dc_) return;
  auto header = AllocDIBHeader(bitsPerPixel_, 1, std::max(width_, 1), false, std::max(height_, 1));
  if (!header) throw EMMDIBError("Unable to access DIB device context");
  info_ = header->Info;
  // Starts from the identity palette; entries from 10 on are then taken from the picture or, when
  // there is none, from the log palette marked PC_NOCOLLAPSE.
  std::unique_ptr<LOGPALETTE> pal = CreateIdentityPalette();
  if (!backGround_.Empty()) {
    // Entries 10..244 from the picture's colours (a true-colour picture brings its colour cube).
    const BITMAPINFO& bg = backGround_.Info();
    if (bg.bmiHeader.biBitCount <= 8) {
      for (int i = 10; i <= 244; ++i)
        pal->palPalEntry[i] = PALETTEENTRY{bg.bmiColors[i].rgbRed, bg.bmiColors[i].rgbGreen, bg.bmiColors[i].rgbBlue, 0};
    } else if (HPALETTE cube = CreateDIBPalette(&bg)) {
      // 235 entries starting at 10 reach entry 244, the same span as the colour-table branch.
      GetPaletteEntries(cube, 10, 235, &pal->palPalEntry[10]);
      for (int i = 10; i <= 244; ++i) pal->palPalEntry[i].peFlags = 0;
      DeleteObject(cube);
    }
  } else if (logPalette_) {
    for (int i = 10; i <= 246 && i < logPalette_->palNumEntries; ++i) {
      pal->palPalEntry[i] = logPalette_->palPalEntry[i];
      pal->palPalEntry[i].peFlags = PC_NOCOLLAPSE;
    }
  }
  reserved_.clear();
  // With 16 animated colours they take entries 231..246; with none, 256 puts the first one past
  // the end, so no entry is reserved.
  firstAnimated_ = animatedCount_ > 0 ? 247 - animatedCount_ : 256;
  for (int index = firstAnimated_; index <= 246; ++index) {
    // The lowest colour no entry holds yet, so that the animated entries stay unique.
    COLORREF value = 0;
    // Entries filled earlier in this loop count as used too, so each reserved colour differs from
    // every other entry.
    for (;; ++value) {
      bool used = false;
      for (int i = 0; i < 256 && !used; ++i) used = EntryColor(pal->palPalEntry[i]) == value;
      if (!used) break;
    }
    // PC_RESERVED is what lets AnimatePalette change these entries later; reserved_ records the
    // chosen colours.
    pal->palPalEntry[index] =
        PALETTEENTRY{GetRValue(value), GetGValue(value), GetBValue(value), PC_RESERVED};
    reserved_.push_back(value);
  }
  // The DIB colour table mirrors the palette, in the blue-green-red order of RGBQUAD.
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = pal->palPalEntry[i];
    info_.bmiColors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, static_cast<BYTE>(i >= 10 && i <= 245 && i < firstAnimated_ ? 4 : 0)};
  }
  palette_ = CreatePalette(pal.get());
  const int w = info_.bmiHeader.biWidth, h = info_.bmiHeader.biHeight;
  if (!backGround_.Empty()) {
    void* bgBits = nullptr;
    // The background DIB shares the surface's header and colour table, so its pixels are already
    // in the surface's format when copied in.
    bgDib_ = CreateDIBSection(dc_, &info_, DIB_RGB_COLORS, &bgBits, nullptr, 0);
    // If it cannot be made, the surface has no background bits, and ClearBackground fills with the
    // control colour instead.
    if (bgDib_) {
      bgBits_ = static_cast<BYTE*>(bgBits);
      HGDIOBJ old = SelectObject(dc_, bgDib_);
      SetStretchBltMode(dc_, COLORONCOLOR);
      const BITMAPINFO& bg = backGround_.Info();
      const int bw = backGround_.Width(), bh = backGround_.Height();
      if (stretchBackGround_) {
        StretchDIBits(dc_, 0, 0, w, h, 0, 0, bw, bh, backGround_.Bits(), &bg, DIB_RGB_COLORS, SRCCOPY);
      } else {
        // Tiled from the top-left corner in steps of the picture's size; the last row and column
        // are clipped at the bitmap's edge.
        for (int y = 0; y < h; y += bh)
          for (int x = 0; x < w; x += bw)
            StretchDIBits(dc_, x, y, bw, bh, 0, 0, bw, bh, backGround_.Bits(), &bg, DIB_RGB_COLORS, SRCCOPY);
      }
      // The background DIB is deselected so that dc_ can take the drawing DIB.
      SelectObject(dc_, old);
    }
  }
  void* bits = nullptr;
  dib_ = CreateDIBSection(dc_, &info_, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib_) throw EMMDIBError("Unable to access DIB device context");
  bits_ = static_cast<BYTE*>(bits);
  // The original bitmap is kept for FreeDIB to select back.
  oldBitmap_ = static_cast<HBITMAP>(SelectObject(dc_, dib_));
  // A new surface starts black.
  PatBlt(dc_, 0, 0, w, h, BLACKNESS);
  stale_ = false;
  handleAllocated_ = true;
}

void TMMDIBCanvas::DIB_BitBlt(HDC DC, const RECT& Dest, int SrcX, int SrcY) {
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  if (!handleAllocated_ || !DC) return;
  // When realizing, the palette is selected as a background palette unless paletteMapped_,
  // realized for the blit, and then replaced by the DC's previous palette.
  if (paletteRealize_ && palette_) {
    HPALETTE old = SelectPalette(DC, palette_, !paletteMapped_);
    RealizePalette(DC);
    BitBlt(DC, Dest.left, Dest.top, Dest.right, Dest.bottom, dc_, SrcX, SrcY, SRCCOPY);
    SelectPalette(DC, old, !paletteMapped_);
    RealizePalette(DC);
  } else {
    BitBlt(DC, Dest.left, Dest.top, Dest.right, Dest.bottom, dc_, SrcX, SrcY, SRCCOPY);
  }
  // Finishes GDI's batched work before the lock is released.
  GdiFlush();
}

std::uint32_t TMMDIBCanvas::DIB_ColorToIndex(TColor Color) const {
  const COLORREF rgb = ColorToRGB(Color);
  // On 8 bits the result is a palette index, or 0 without a palette; on 24 bits it is the RGB
  // value itself.
  if (bitsPerPixel_ == 8) return palette_ ? GetNearestPaletteIndex(palette_, rgb) : 0;
  return rgb;
}

void TMMDIBCanvas::DIB_SetTColor(TColor Color) { DIB_SetColor(DIB_ColorToIndex(Color)); }

void TMMDIBCanvas::DIB_SetColor(std::uint32_t Value) {
  if (bitsPerPixel_ == 8)
    color_ = (Value & 0xFF) * 0x01010101u;
  else
    color_ = Value;
}

void TMMDIBCanvas::SetAnimatedColors(int Value) {
  // Up to 236 animated colours, which would take entries 11..246.
  if (Value < 0 || Value > 236) throw EMMDIBError("Invalid count of animated colors");
  if (StoreChanged(animatedCount_, Value)) RecreateDIB();
}

void TMMDIBCanvas::SetAnimatedColor(int Index, TColor Color) {
  const int n = GetAnimatedColors();
  if (Index < 0 || Index >= n) throw EMMDIBError("Invalidate animated color index");
  const COLORREF rgb = ColorToRGB(Color);
  // Between BeginAnimate and EndAnimate the colour is only queued; EndAnimate writes all of them.
  if (animateNesting_ > 0) {
    pending_[static_cast<std::size_t>(Index)] = rgb;
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  RGBQUAD table[256];
  PALETTEENTRY entries[256];
  if (GetDIBColorTable(dc_, 0, 256, table) < 256 || GetPaletteEntries(palette_, 0, 256, entries) < 256)
    throw EMMDIBError("Get palette entries failed");
  // With 16 animated colours, Index 3 is entry 234.
  const int at = firstAnimated_ + Index;
  table[at] = RGBQUAD{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb), 0};
  entries[at] = PALETTEENTRY{GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), PC_RESERVED};
  // Both the DIB colour table and the palette are written, so drawn pixels and the realized
  // palette agree.
  if (SetDIBColorTable(dc_, 0, 256, table) < 256) throw EMMDIBError("Set palette entries failed");
  if (!AnimatePalette(palette_, 0, 256, entries)) throw EMMDIBError("Animation of palette entries failed");
}

void TMMDIBCanvas::BeginAnimate() {
  ++animateNesting_;
  const int n = GetAnimatedColors();
  // Only the outermost BeginAnimate, and only when there are animated colours, snapshots their
  // current values as the starting batch.
  if (animateNesting_ != 1 || n <= 0) return;
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  std::vector<RGBQUAD> table(static_cast<std::size_t>(n));
  if (GetDIBColorTable(dc_, static_cast<UINT>(firstAnimated_), static_cast<UINT>(n), table.data()) <
      static_cast<UINT>(n)) {
    // The count is undone, so a failed begin needs no matching EndAnimate.
    --animateNesting_;
    throw EMMDIBError("Get palette entries failed");
  }
  pending_.clear();
  for (const RGBQUAD& q : table) pending_.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
}

void TMMDIBCanvas::EndAnimate() {
  // An unmatched EndAnimate is ignored, and only the outermost one applies the batch.
  if (animateNesting_ <= 0) return;
  if (--animateNesting_ > 0) return;
  const int n = GetAnimatedColors();
  if (n <= 0) return;
  std::vector<COLORREF> colors;
  // Swapping empties pending_ for the next batch; resizing pads a short batch with black.
  colors.swap(pending_);
  colors.resize(static_cast<std::size_t>(n), 0);
  std::vector<RGBQUAD> table;
  std::vector<PALETTEENTRY> entries;
  for (COLORREF c : colors) {
    table.push_back(RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0});
    entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), PC_RESERVED});
  }
  std::lock_guard<std::recursive_mutex> guard(DisplayLock());
  if (SetDIBColorTable(dc_, static_cast<UINT>(firstAnimated_), static_cast<UINT>(n), table.data()) <
      static_cast<UINT>(n))
    throw EMMDIBError("Set palette entries failed");
  if (!AnimatePalette(palette_, static_cast<UINT>(firstAnimated_), static_cast<UINT>(n), entries.data()))
    throw EMMDIBError("Animation of palette entries failed");
}

void TMMDIBCanvas::DIB_InitDrawing() {
  // The lock stays held until DIB_DoneDrawing; because it is recursive, the drawing thread can
  // still call the locking members during the pass.
  DisplayLock().lock();
  try {
    // The rebuild must happen while idle_ is still true, since RecreateDIB refuses to run during a
    // pass.
    UpdateDIB();
    if (!handleAllocated_) CreateHandle();
  } catch (...) {
    // Not silent: a drawing that cannot begin gives the lock back, and the error goes on to
    // the caller.
    DisplayLock().unlock();
    throw;
  }
  pen_ = POINT{0, 0};
  idle_ = false;
  GdiFlush();
}

void TMMDIBCanvas::DIB_DoneDrawing() {
  // A second DoneDrawing, or one without an InitDrawing, must not unlock a lock it does not hold.
  if (idle_) return;
  pen_ = POINT{0, 0};
  idle_ = true;
  DisplayLock().unlock();
}

TMMDIBGraphicControl::TMMDIBGraphicControl(TComponent* AOwner)
    : TMMGraphicControl(AOwner), canvas_(std::make_unique<TMMDIBCanvas>(this)) {
  // Changes to the control's own picture go through BackGroundDIBChanged, which decides what the
  // canvas gets.
  backGroundDIB_.OnChange = [this](TObject*) { BackGroundDIBChanged(); };
}

void TMMDIBGraphicControl::SetBitsPerPixel(int Value) {
  canvas_->SetBitsPerPixel(Value);
  Invalidate();
}

bool TMMDIBGraphicControl::ChangeBitsPerPixel(int Value, TMMDIBCanvas& Companion) {
  if (Value == GetBitsPerPixel()) return false;
  // The companion canvas changes first, so if it throws this control keeps its depth; the
  // qualified call skips any override.
  Companion.SetBitsPerPixel(Value);
  TMMDIBGraphicControl::SetBitsPerPixel(Value);
  return true;
}

void TMMDIBGraphicControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TMMGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The canvas takes the full control size here, and throws if the size changes during a drawing
  // pass.
  canvas_->SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TMMDIBGraphicControl::Loaded() {
  TMMGraphicControl::Loaded();
  // Applies the value that SetUseBackGroundDIB stored while loading.
  SetUseBackGroundDIB(loadedUseBackGroundDIB_);
}

HPALETTE TMMDIBGraphicControl::GetPalette() const {
  return canvas_->GetPaletteRealize() ? canvas_->Palette() : nullptr;
}

void TMMDIBGraphicControl::ClearBackground() {
  // Copies the background when both DIBs exist; otherwise fills with the control colour.
  if (canvas_->DIBBits() && canvas_->BackGroundBits()) {
    canvas_->DIB_CopyDIBBits(canvas_->BackGroundBits(), 0, 0, canvas_->GetWidth(), canvas_->GetHeight(), 0, 0);
  } else {
    canvas_->DIB_SetTColor(GetColor());
    canvas_->DIB_Clear();
  }
}

void TMMDIBGraphicControl::BackGroundDIBChanged() {
  // Ignored while loading; Loaded applies the use flag afterwards.
  if (HasState(csLoading)) return;
  if (HasState(csDesigning)) {
    // At design time, having a picture switches palette realizing and its use on, and an empty
    // picture also turns palette mapping off.
    const bool empty = backGroundDIB_.Empty();
    canvas_->SetPaletteRealize(!empty);
    if (empty) canvas_->SetPaletteMapped(false);
    useBackGroundDIB_ = !empty;
  }
  canvas_->SetBackGroundBitmap(useBackGroundDIB_ ? &backGroundDIB_ : nullptr);
  Invalidate();
}

void TMMDIBGraphicControl::SetUseBackGroundDIB(bool Value) {
  if (HasState(csLoading)) {
    loadedUseBackGroundDIB_ = Value;
    return;
  }
  if (Value == useBackGroundDIB_) return;
  // Turning it on without a picture leaves it off.
  useBackGroundDIB_ = Value && !backGroundDIB_.Empty();
  canvas_->SetPaletteRealize(useBackGroundDIB_);
  canvas_->SetBackGroundBitmap(useBackGroundDIB_ ? &backGroundDIB_ : nullptr);
  Invalidate();
}

void TMMDIBGraphicControl::SetPaletteRealize(bool Value) {
  if (Value == canvas_->GetPaletteRealize()) return;
  canvas_->SetPaletteRealize(Value);
  Invalidate();
}

void TMMDIBGraphicControl::SetPaletteMapped(bool Value) {
  if (Value == canvas_->GetPaletteMapped()) return;
  canvas_->SetPaletteMapped(Value);
  Invalidate();
}
