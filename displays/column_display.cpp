/*
 * Runs the behaviour shared by displays that paint a strip of pixel columns into a DIB canvas
 * sized to the area inside the bevel. Subclasses supply the column painting, the read-out text and
 * the least size. This base turns size and scale changes into a new drawing area, turns
 * right-button drags into selection callbacks through its drag helper, and shows a read-out box
 * under the left button. Each display registers, under a lock, in a group shared by its kind, so
 * that it can flag the others for a full repaint.
 */
#include "displays/column_display.h"

#include <algorithm>

#include "platform/forms/graphics.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text_out.h"
#include "platform/vcl/property.h"

TMMColumnDisplay::TMMColumnDisplay(TComponent* AOwner, TMMColumnDisplayGroup& Group)
    : TMMDIBGraphicControl(AOwner), group_(Group) {
  // Displays at design time stay out of the group; ChangeDesigning adds them later, and listed_
  // keeps that from adding one twice.
  if (!HasState(csDesigning)) {
    std::lock_guard Guard(group_.Lock);
    group_.Members.push_back(this);
    listed_ = true;
  }
}

void TMMColumnDisplay::BeforeDestruction() {
  {
    std::lock_guard Guard(group_.Lock);
    // std::erase removes the pointer wherever it is and does nothing when it was never listed.
    std::erase(group_.Members, this);
    listed_ = false;
  }
  TMMDIBGraphicControl::BeforeDestruction();
}

void TMMColumnDisplay::ChangeDesigning(bool Designing) {
  TMMDIBGraphicControl::ChangeDesigning(Designing);
  if (!Designing) {
    std::lock_guard Guard(group_.Lock);
    if (!listed_) group_.Members.push_back(this);
    listed_ = true;
  }
}

void TMMColumnDisplay::RequestFullRepaintOfOthers() {
  std::lock_guard Guard(group_.Lock);
  // Only the atomic flag is touched; each display takes it on its own next paint, on whatever
  // thread that runs.
  for (TMMColumnDisplay* D : group_.Members)
    if (D != this) D->fullRepaint_ = true;
}

void TMMColumnDisplay::SetEnabled(bool Value) {
  // An unchanged state skips the repaint.
  if (Value == GetEnabled()) return;
  TMMDIBGraphicControl::SetEnabled(Value);
  Invalidate();
}

void TMMColumnDisplay::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The subclass raises the size first, so the base control and its canvas never see a size below
  // the least one.
  ApplyMinimumSize(AWidth, AHeight);
  TMMDIBGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  BevelChanged();
}

void TMMColumnDisplay::ChangeScaleSwitch(bool& Field, bool Value) {
  if (!StoreChanged(Field, Value)) return;
  int W = GetWidth(), H = GetHeight();
  // When the least size grew, SetBounds lays out the area itself; otherwise only the bevel layout
  // is redone.
  ApplyMinimumSize(W, H);
  if (W != GetWidth() || H != GetHeight())
    SetBounds(GetLeft(), GetTop(), W, H);
  else
    BevelChanged();
  Invalidate();
}

void TMMColumnDisplay::SetDrawingArea(const RECT& Inside) {
  const std::int32_t B = GetBevelExtent();
  // Inside 0,0,200,100 with a bevel of 2 gives 2,2,198,98 and a 196 x 96 canvas; only the width
  // and height are raised to 4, not the rectangle.
  drawRect_ = RECT{Inside.left + B, Inside.top + B, Inside.right - B, Inside.bottom - B};
  width_ = std::max<std::int32_t>(drawRect_.right - drawRect_.left, 4);
  height_ = std::max<std::int32_t>(drawRect_.bottom - drawRect_.top, 4);
  DIBCanvas()->SetBounds(0, 0, width_, height_);
}

// --- Selection --------------------------------------------------------------------------

void TMMColumnDisplay::SetSelection(std::int32_t Start, std::int32_t End, bool DoRefresh) {
  // Judged on the requested ends, before LimitColumnSelection adjusts them.
  const bool Changed = Start != selStart_ || End != selEnd_;
  LimitColumnSelection(Start, End, width_, selStart_, selEnd_);
  selStart_ = Start;
  selEnd_ = End;
  if (DoRefresh && Changed) PaintDirect([this] { PaintColumns(true); });
}

void TMMColumnDisplay::DoSelecting(std::int32_t Min, std::int32_t Max) {
  SetSelection(Min, Max, true);
  if (OnSelecting) OnSelecting(this, Min, Max);
}

void TMMColumnDisplay::DoSelectEnd(std::int32_t Min, std::int32_t Max) {
  // Stored without a repaint, then reported as the end of the drag.
  SetSelection(Min, Max, false);
  if (OnSelectEnd) OnSelectEnd(this, Min, Max);
}

// --- Scales -----------------------------------------------------------------------------

void TMMColumnDisplay::PaintScaleFrame(HDC DC) {
  // The scales stand on the parent's background; the bevel frames the drawing area.
  const TColor Back = GetParent() ? GetParent()->GetColor() : GetColor();
  // The brush lives only for this fill and is deleted right after it.
  HBRUSH Brush = CreateSolidBrush(ColorToRGB(Back));
  const RECT All{0, 0, FrameWidth(), FrameHeight()};
  FillRect(DC, &All, Brush);
  DeleteObject(Brush);
  const std::int32_t B = GetBevelExtent();
  // Grows the drawing area back out by the bevel, the reverse of SetDrawingArea, so the bevel sits
  // just outside the columns.
  const RECT Frame{drawRect_.left - B, drawRect_.top - B, drawRect_.right + B, drawRect_.bottom + B};
  RECT Inner;
  GetBevel()->PaintBevel(DC, Frame, true, Inner);
}

void TMMColumnDisplay::PaintScaleLayer(HDC DC, const std::function<void()>& DrawScales) {
  const TColor Back = GetParent() ? GetParent()->GetColor() : GetColor();
  // The control size, drawing area, bevel and background colour join the keys the caller added, so
  // the cached layer depends on all of them.
  scaleLayer_.Key(FrameWidth()).Key(FrameHeight()).Key(drawRect_).Key(*GetBevel()).Key(Back);
  scaleLayer_.Paint(DC, [&] {
    PaintScaleFrame(DC);
    DrawScales();
  });
}

TMMScalePen::TMMScalePen(HDC DC, TColor Line, TColor Text) : dc_(DC) {
  pen_ = CreatePen(PS_SOLID, 1, ColorToRGB(Line));
  // The previous pen is kept so the destructor can select it back before deleting this one, since
  // a pen still selected into a DC must not be deleted.
  oldPen_ = SelectObject(dc_, pen_);
  SetTextColor(dc_, ColorToRGB(Text));
  SetBkMode(dc_, TRANSPARENT);
}

TMMScalePen::~TMMScalePen() {
  SelectObject(dc_, oldPen_);
  DeleteObject(pen_);
}

TMMScaleStrips::TMMScaleStrips(HDC DC, TColor Line, TColor Text, std::int32_t Width, std::int32_t Bottom)
    : TMMScalePen(DC, Line, Text), RightAxis(Width - 29) {
  MoveToEx(dc_, LeftAxis, 0, nullptr);
  LineTo(dc_, LeftAxis, Bottom);
  MoveToEx(dc_, RightAxis, 0, nullptr);
  LineTo(dc_, RightAxis, Bottom);
}

void TMMScaleStrips::Tick(std::int32_t Y) {
  // Left ticks run outward from x = 25; right ticks run from the axis to 4 pixels past it.
  MoveToEx(dc_, LeftAxis - 3, Y, nullptr);
  LineTo(dc_, LeftAxis, Y);
  MoveToEx(dc_, RightAxis, Y, nullptr);
  LineTo(dc_, RightAxis + 4, Y);
}

// --- Mouse ------------------------------------------------------------------------------

void TMMColumnDisplay::DrawReadout(int X, int Y) {
  TMMDIBCanvas* C = DIBCanvas();
  // Outside the drawing area the box gets empty text.
  const std::string Text = InDrawingArea(X, Y) ? ReadoutText(X, Y) : std::string();
  readout_.Show(C, X - drawRect_.left, Y - drawRect_.top, Text);
  PaintDirect([this, C] {
    C->DIB_InitDrawing();
    // Copies the canvas onto the control at the drawing area's corner; the width and height are
    // passed in the right and bottom of Dest.
    if (Canvas()) C->DIB_BitBlt(Canvas(), RECT{drawRect_.left, drawRect_.top, width_, height_}, 0, 0);
    C->DIB_DoneDrawing();
  });
}

void TMMColumnDisplay::EndReadout() {
  // A last draw at (-1, -1) before the box ends, done only while enabled.
  if (GetEnabled()) DrawReadout(-1, -1);
  readout_.End(DIBCanvas());
}

void TMMColumnDisplay::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TMMDIBGraphicControl::UserMouseDown(Button, Shift, X, Y);
  // A left press that may start the read-out returns whether or not the box begins, so it never
  // reaches the selection code.
  if (Button == TMouseButton::mbLeft && ShowInfo && GetEnabled() && !HasState(csDesigning) && !readout_.Active()) {
    if (readout_.Begin(DIBCanvas())) DrawReadout(X, Y);
    return;
  }
  if (Button != TMouseButton::mbRight || !UseSelection || Locked || !GetEnabled() || HasState(csDesigning)) return;
  if (!InDrawingArea(X, Y)) return;
  // X is passed relative to the drawing area, matching selection ends that count from its left
  // edge.
  drag_.Press(X - drawRect_.left, width_, [this](std::int32_t Min, std::int32_t Max) { DoSelecting(Min, Max); });
}

void TMMColumnDisplay::UserMouseMove(TShiftState Shift, int X, int Y) {
  TMMDIBGraphicControl::UserMouseMove(Shift, X, Y);
  if (readout_.Active()) DrawReadout(X, Y);
  // Always forwarded; the drag helper decides whether a drag is under way.
  drag_.Move(X - drawRect_.left, width_, [this](std::int32_t Min, std::int32_t Max) { DoSelecting(Min, Max); });
}

void TMMColumnDisplay::UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TMMDIBGraphicControl::UserMouseUp(Button, Shift, X, Y);
  if (Button == TMouseButton::mbLeft && readout_.Active()) {
    EndReadout();
    return;
  }
  if (Button != TMouseButton::mbRight) return;
  // The second callback stores the selection without repainting and raises OnSelectEnd.
  drag_.Release([this](std::int32_t Min, std::int32_t Max) { DoSelecting(Min, Max); },
                [this](std::int32_t Min, std::int32_t Max) { DoSelectEnd(Min, Max); });
}
