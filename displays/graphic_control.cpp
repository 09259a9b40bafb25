/*
 * Draws the displays' bevelled border and keeps each display's off-screen picture. TMMBevel holds
 * the border settings and paints them ring by ring with Frame3D, shrinking one rectangle inward.
 * TMMGraphicControl owns a bevel whose changes reach its virtual BevelChanged. All drawing goes to
 * a memory context holding a top-down 32-bit bitmap: PrepareFrame sizes it, DrawOnFrame points
 * Canvas() at it for one drawing, and PaintFrame hands its pixels to the widget. PaintDirect draws
 * from any thread under FrameLock and sets frameDrawn_, so the next PaintFrame shows that picture
 * instead of calling Paint again.
 */
#include "displays/graphic_control.h"

#include <mutex>

#include "displays/dib_utils.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"
#include "platform/vcl/property.h"

COLORREF ColorToRGB(TColor Color) {
  // clDefault is mapped first, so it then takes the system-colour path and comes out as
  // button-face grey.
  if (Color == clDefault) Color = clBtnFace;
  // System colours have the high bit set, so as signed values they are negative; only the low byte
  // picks the colour. For example, clBtnShadow 0x80000010 gives 0x10, which is mid grey
  // 128,128,128. An index not listed comes out as button-face grey.
  if (Color < 0) {
    // The classic three-dimensional scheme.
    switch (static_cast<std::uint32_t>(Color) & 0xFF) {
      case 0x06: return RGB(0, 0, 0);        // window frame
      case 0x0F: return RGB(192, 192, 192);  // button face
      case 0x10: return RGB(128, 128, 128);  // button shadow
      case 0x14: return RGB(255, 255, 255);  // button highlight
      case 0x05: return RGB(255, 255, 255);  // window
      case 0x08: return RGB(0, 0, 0);        // window text
      case 0x12: return RGB(0, 0, 0);        // button text
      case 0x15: return RGB(64, 64, 64);     // dark shadow
      case 0x16: return RGB(224, 224, 224);  // light
      default: return RGB(192, 192, 192);
    }
  }
  // A plain colour keeps its low 24 bits, so 0x01FF0000 becomes 0x00FF0000.
  return static_cast<COLORREF>(Color) & 0x00FFFFFFu;
}

// Draws Width nested one-pixel rings, each filled as four rectangles, with R shrunk by one before
// the next ring. In a 4x4 R the top colour gets x 0..2 of row 0 and y 0..2 of column 0, while the
// other colour gets all of column 3 and row 3, so it owns the top-right and bottom-left corners.
// Once R has no area the loop stops, so R then shrinks by fewer than Width pixels; a Width of 0 or
// less draws nothing.
void Frame3D(HDC DC, RECT& R, COLORREF TopLeft, COLORREF BottomRight, int Width) {
  // The two brushes are made once for all rings and deleted after the loop.
  HBRUSH top = CreateSolidBrush(TopLeft);
  HBRUSH bottom = CreateSolidBrush(BottomRight);
  for (int i = 0; i < Width; ++i) {
    if (R.right - R.left <= 0 || R.bottom - R.top <= 0) break;
    const LONG r = R.right - 1, b = R.bottom - 1;
    // Top row and left column up to the last pixel before the corners the other colour owns.
    RECT t{R.left, R.top, r, R.top + 1};
    RECT l{R.left, R.top, R.left + 1, b};
    RECT rr{r, R.top, r + 1, b + 1};
    RECT bb{R.left, b, r + 1, b + 1};
    FillRect(DC, &t, top);
    FillRect(DC, &l, top);
    FillRect(DC, &rr, bottom);
    FillRect(DC, &bb, bottom);
    InflateRect(&R, -1, -1);
  }
  DeleteObject(top);
  DeleteObject(bottom);
}

namespace {

// A flat frame: both edges in one colour through the same ring loop; Width 0 draws nothing and
// leaves R as it was.
void FrameRectWidth(HDC DC, RECT& R, COLORREF Color, int Width) { Frame3D(DC, R, Color, Color, Width); }

}  // namespace

// colors_ follows the GetColor index order, so the border starts as button face, the border space
// as black, and both bevels as highlight over shadow.
TMMBevel::TMMBevel()
    : colors_{clBtnFace, clBlack, clBtnHighlight, clBtnShadow, clBtnHighlight, clBtnShadow} {}

void TMMBevel::Assign(const TPersistent* Source) {
  const auto* other = dynamic_cast<const TMMBevel*>(Source);
  if (!other) {
    TMMObject::Assign(Source);
    return;
  }
  // Each setting goes through its setter, so the width clamps and the changed-value test also
  // apply to copied values.
  TMMUpdateGuard guard(*this);
  SetBevelInner(other->bevelInner_);
  SetBevelOuter(other->bevelOuter_);
  SetBevelInnerWidth(other->bevelInnerWidth_);
  SetBevelOuterWidth(other->bevelOuterWidth_);
  SetBorderStyle(other->borderStyle_);
  SetBorderWidth(other->borderWidth_);
  SetBorderSpace(other->borderSpace_);
  SetBorderColor(other->GetBorderColor());
  SetBorderSpaceColor(other->GetBorderSpaceColor());
  SetOuterLightColor(other->GetOuterLightColor());
  SetOuterShadowColor(other->GetOuterShadowColor());
  SetInnerLightColor(other->GetInnerLightColor());
  SetInnerShadowColor(other->GetInnerShadowColor());
}

template <class T>
void TMMBevel::Change(T& Field, T Value) {
  if (StoreChanged(Field, Value)) DoChange();
}

void TMMBevel::SetBevelInner(TBevelCut Value) { Change(bevelInner_, Value); }
void TMMBevel::SetBevelOuter(TBevelCut Value) { Change(bevelOuter_, Value); }
void TMMBevel::SetBevelInnerWidth(TBevelWidth Value) { Change(bevelInnerWidth_, Value < 1 ? 1 : Value); }
void TMMBevel::SetBevelOuterWidth(TBevelWidth Value) { Change(bevelOuterWidth_, Value < 1 ? 1 : Value); }
void TMMBevel::SetBorderStyle(TBorderStyle Value) { Change(borderStyle_, Value); }
void TMMBevel::SetBorderWidth(TBorderWidth Value) { Change(borderWidth_, Value < 0 ? 0 : Value); }
void TMMBevel::SetBorderSpace(TBorderWidth Value) { Change(borderSpace_, Value < 0 ? 0 : Value); }

// An index outside 0..5 reads as clBlack.
TColor TMMBevel::GetColor(int Index) const { return Index >= 0 && Index < 6 ? colors_[Index] : clBlack; }

void TMMBevel::SetColor(int Index, TColor Value) {
  if (Index < 0 || Index >= 6) {
    DoChange();
    return;
  }
  Change(colors_[Index], Value);
}

// Sums the rings that PaintBevel takes, from the outside in. BorderWidth 2, BorderSpace 1, a
// lowered outer bevel of width 1, no inner bevel and a border style other than bsNone give 2+1+1+1
// = 5. The defaults, with only the outer lowered bevel of width 1, give 1.
std::int32_t TMMBevel::GetBevelExtent() const {
  std::int32_t e = borderWidth_ + borderSpace_;
  if (bevelOuter_ != TBevelCut::bvNone) e += bevelOuterWidth_;
  if (bevelInner_ != TBevelCut::bvNone) e += bevelInnerWidth_;
  if (borderStyle_ != TBorderStyle::bsNone) e += 1;
  return e;
}

// Works from the outside in on one rectangle that every step shrinks: a one-pixel window-frame
// line when BorderStyle is set, then the outer bevel, the border, the inner bevel and the border
// space. A lowered cut puts the shadow colour on the top and left, and a raised cut puts the light
// colour there; bvNone draws nothing and takes no room.
void TMMBevel::PaintBevel(HDC DC, const RECT& Rect, bool DrawBorder, RECT& InnerRect) const {
  RECT r = Rect;
  if (borderStyle_ != TBorderStyle::bsNone) FrameRectWidth(DC, r, ColorToRGB(clWindowFrame), 1);
  auto bevel = [&](TBevelCut Cut, TColor Light, TColor Shadow, int Width) {
    if (Cut == TBevelCut::bvLowered)
      Frame3D(DC, r, ColorToRGB(Shadow), ColorToRGB(Light), Width);
    else if (Cut == TBevelCut::bvRaised)
      Frame3D(DC, r, ColorToRGB(Light), ColorToRGB(Shadow), Width);
  };
  bevel(bevelOuter_, GetOuterLightColor(), GetOuterShadowColor(), bevelOuterWidth_);
  if (DrawBorder)
    FrameRectWidth(DC, r, ColorToRGB(GetBorderColor()), borderWidth_);
  else
    InflateRect(&r, -borderWidth_, -borderWidth_);
  bevel(bevelInner_, GetInnerLightColor(), GetInnerShadowColor(), bevelInnerWidth_);
  if (borderSpace_ > 0) FrameRectWidth(DC, r, ColorToRGB(GetBorderSpaceColor()), borderSpace_);
  InnerRect = r;
}

// A function-local static, created on first use. It is recursive, so a drawing step may take it
// again on a thread that already holds it.
std::recursive_mutex& DisplayLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The control owns the bevel and deletes it in BeforeDestruction. OnChange is attached only after
// the bevel is built and calls the virtual BevelChanged, so a display's override runs on every
// later bevel change.
TMMGraphicControl::TMMGraphicControl(TComponent* AOwner) : TFrameControl(AOwner), bevel_(new TMMBevel) {
  UseFrameLock(DisplayLock());
  bevel_->OnChange = [this](TObject*) { BevelChanged(); };
}

void TMMGraphicControl::BeforeDestruction() {
  {
    // A streaming thread that still draws finds the control gone from here on.
    std::lock_guard<std::recursive_mutex> guard(FrameLock());
    // destroying_ is set under the lock, so a PaintDirect or PaintFrame that begins afterwards
    // returns without touching the bevel or the picture.
    destroying_ = true;
    // OnChange is cleared before the delete, so nothing calls back into a control being torn down.
    bevel_->OnChange = nullptr;
    delete bevel_;
    bevel_ = nullptr;
    if (frameDC_) {
      // The context's first bitmap is put back first, so the frame bitmap is no longer selected
      // into any context when it is deleted below.
      SelectObject(frameDC_, frameOld_);
      DeleteDC(frameDC_);
      frameDC_ = nullptr;
    }
    if (frameBitmap_) DeleteObject(frameBitmap_);
    frameBitmap_ = nullptr;
  }
  // The base teardown runs after the lock has been released.
  TFrameControl::BeforeDestruction();
}

void TMMGraphicControl::SetBevel(const TMMBevel* Value) {
  // A null Value, or a control whose bevel is already gone, leaves the settings unchanged; Value
  // itself is never kept.
  if (bevel_ && Value) bevel_->Assign(Value);
}

std::int32_t TMMGraphicControl::GetBevelExtent() const { return bevel_ ? bevel_->GetBevelExtent() : 0; }

void TMMGraphicControl::GetInnerRect(RECT& R) const {
  const std::int32_t e = GetBevelExtent();
  // Uses the stored picture size, not PaintBevel's result; a 200x17 control with the default bevel
  // (extent 1) gives (1, 1, 199, 16).
  R = RECT{e, e, frameWidth_ - e, frameHeight_ - e};
}

void TMMGraphicControl::SetTransparent(bool Value) {
  // An unchanged value returns early, so no repaint is requested.
  if (transparent_ == Value) return;
  transparent_ = Value;
  Invalidate();
}

void TMMGraphicControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TFrameControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // The base call runs first; then the picture size is stored under the lock, so it does not
  // change while a thread draws under that lock. Negative sizes are stored as 0.
  std::lock_guard<std::recursive_mutex> guard(FrameLock());
  frameWidth_ = AWidth < 0 ? 0 : AWidth;
  frameHeight_ = AHeight < 0 ? 0 : AHeight;
}

void TMMGraphicControl::Resized() {
  TFrameControl::Resized();
  std::lock_guard<std::recursive_mutex> guard(FrameLock());
  // After the base resizing, the picture size follows the widget's actual size.
  frameWidth_ = GetWidth();
  frameHeight_ = GetHeight();
}

void TMMGraphicControl::UpdateDesigning(bool Designing) {
  // ChangeDesigning runs only when the csDesigning state really changes, so overrides see each
  // transition once.
  if (HasState(csDesigning) != Designing) ChangeDesigning(Designing);
}

void TMMGraphicControl::ChangeDesigning(bool Designing) {
  if (Designing)
    SetComponentState(csDesigning);
  else
    ClearComponentState(csDesigning);
}

void TMMGraphicControl::BevelChanged() { Invalidate(); }

void TMMGraphicControl::Paint() {
  if (!bevel_) return;
  // Paint draws on canvasDC_, which is non-null only while DrawOnFrame runs a drawing.
  RECT client{0, 0, frameWidth_, frameHeight_};
  RECT inner;
  bevel_->PaintBevel(canvasDC_, client, true, inner);
  // With Transparent the fill is skipped, so whatever the picture held inside the bevel stays.
  if (!transparent_) {
    HBRUSH brush = CreateSolidBrush(ColorToRGB(GetColor()));
    FillRect(canvasDC_, &inner, brush);
    DeleteObject(brush);
  }
}

// Returns false for an empty size or when no context or bitmap can be made. A bitmap that already
// has the current size is reused. A new bitmap is created before the old one is released, so if
// creation fails the old picture stays selected.
bool TMMGraphicControl::PrepareFrame() {
  if (frameWidth_ <= 0 || frameHeight_ <= 0) return false;
  if (frameBitmap_ && frameBitmap_->Width() == frameWidth_ && frameBitmap_->Height() == frameHeight_) return true;
  if (!frameDC_) frameDC_ = CreateCompatibleDC(nullptr);
  if (!frameDC_) return false;
  HBITMAP bitmap = CreateTopDownDIB32(frameWidth_, frameHeight_);
  if (!bitmap) return false;
  if (frameBitmap_) {
    // The context's original bitmap goes back in before the old frame bitmap is deleted; the next
    // SelectObject then returns that original again, so frameOld_ keeps holding it.
    SelectObject(frameDC_, frameOld_);
    DeleteObject(frameBitmap_);
  }
  frameBitmap_ = bitmap;
  frameOld_ = static_cast<HBITMAP>(SelectObject(frameDC_, frameBitmap_));
  return true;
}

void TMMGraphicControl::DrawOnFrame(const std::function<void()>& Draw) {
  // Precondition: PrepareFrame has succeeded, so frameDC_ holds the picture.
  canvasDC_ = frameDC_;
  try {
    Draw();
  } catch (...) {
    // Not silent: the canvas stops pointing at the frame, and the error goes on to the caller.
    canvasDC_ = nullptr;
    throw;
  }
  canvasDC_ = nullptr;
}

TFramePixels TMMGraphicControl::PaintFrame() {
  if (destroying_) return {};
  // frameDrawn_ means PaintDirect has already drawn the picture since the last repaint, so Paint
  // is skipped and that picture is shown as it is; otherwise the whole control is drawn again
  // through Paint.
  if (!frameDrawn_ && PrepareFrame()) DrawOnFrame([this] { Paint(); });
  // Cleared on every call, so only the first repaint after a PaintDirect skips Paint.
  frameDrawn_ = false;
  // A control that never got a picture gives empty pixels.
  if (!frameBitmap_) return {};
  // The pixels point into the bitmap's own memory, together with its width, height and row stride
  // in bytes.
  return TFramePixels{reinterpret_cast<const std::uint32_t*>(frameBitmap_->Bits()), frameBitmap_->Width(),
                      frameBitmap_->Height(), frameBitmap_->RowBytes()};
}

void TMMGraphicControl::PaintDirect(const std::function<void()>& Proc) {
  // A hidden or parentless control draws nothing and asks for no repaint.
  if (!GetVisible() || !GetParent()) return;
  {
    std::lock_guard<std::recursive_mutex> guard(FrameLock());
    if (destroying_ || !PrepareFrame()) return;
    DrawOnFrame(Proc);
    // Set only after Proc has returned; a throwing Proc leaves frameDrawn_ as it was and skips the
    // repaint request.
    frameDrawn_ = true;
  }
  // On the GUI thread (the connectors' feeding passes) the widget is marked for the next
  // repaint at once; a queued update would cost a posted event and a wake-up per drawing.
  if (IsGuiThread())
    Invalidate();
  else
    QueueUpdate();
}
