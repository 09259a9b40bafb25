/*
 * Draws what scrolling displays share straight into canvas pixels, and runs their right-button
 * selection drag and left-button read-out box. TMMSelectionDrag reads the owner's selection ends
 * through references and changes them only through Select. Move adds its step to the ends as it
 * reads them, so each Select must have been applied before the next call. TMMReadoutBox copies the
 * whole canvas in Begin and restores pieces of that copy in each Show and in End.
 */
#include "displays/oscope_scroll.h"

#include <algorithm>

#include "platform/forms/graphics.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text_out.h"

void DrawScrollMarker(TMMDIBCanvas* C, std::int32_t X, std::int32_t Count, std::int32_t H, std::int32_t Divisions,
                      TColor Bar, TColor Tick) {
  // The right edge Count + 1 is exclusive, so the bar includes column Count.
  const std::int32_t Left = X >= Count ? 0 : X + 1;
  C->DIB_SetTColor(Bar);
  C->DIB_FillRect(RECT{Left, 0, Count + 1, H});
  C->DIB_SetTColor(Tick);
  for (std::int32_t k = 0; k <= Divisions; ++k)
    C->DIB_HLine(Left, Count + 1, H - static_cast<std::int32_t>(k * (H - 1) / double(Divisions)) - 1);
}

void DrawColumnSelection(TMMDIBCanvas* C, std::int32_t Start, std::int32_t End, bool Filled, TColor Color) {
  if (Start < 0 || End < 0) return;
  const std::int32_t Bottom = C->GetHeight();
  C->DIB_SetTColor(Color);
  if (Filled) {
    C->DIB_FillRect(RECT{Start, 0, End + 1, Bottom});
    return;
  }
  C->DIB_HLineDashed(Start, End + 1, 0);
  C->DIB_HLineDashed(Start, End + 1, Bottom - 1);
  C->DIB_VLineDashed(Start, 0, Bottom - 1);
  C->DIB_VLineDashed(End, 0, Bottom - 1);
}

void LimitColumnSelection(std::int32_t& Start, std::int32_t& End, std::int32_t Count, std::int32_t OldStart,
                          std::int32_t OldEnd) {
  if (Start != OldStart) Start = Start < 0 ? -1 : std::min(Start, Count);
  if (End != OldEnd) End = End < 0 ? -1 : std::min(End, Count);
  // For example (10, 3) becomes (3, 10), and (5, 5) is empty and becomes (-1, -1).
  if (Start > End) std::swap(Start, End);
  if (End - Start <= 0) Start = End = -1;
}

void TMMSelectionDrag::Press(std::int32_t P, std::int32_t Count, const TSelect& Select) {
  dragging_ = true;
  moving_ = false;
  const bool Selected = start_ >= 0 && end_ >= 0;
  // The start's zone is tested first, so on a narrow selection where the two zones overlap, a
  // press takes hold of the start.
  if (Selected && P >= start_ - 3 && P <= start_ + 2) {
    anchor_ = end_;
  } else if (Selected && P >= end_ - 2 && P <= end_ + 3) {
    anchor_ = start_;
  } else if (Selected && P >= start_ && P <= end_) {
    moving_ = true;
    anchor_ = P;
    moveLow_ = -start_;
    // The start may fall to 0 and the end may rise to Count - 1. Start 10 and end 20 of 100
    // columns allow shifts from -10 to 79.
    moveHigh_ = Count - end_ - 1;
  } else {
    anchor_ = P;
    Select(-1, -1);
    Select(anchor_, anchor_ + 1);
  }
}

void TMMSelectionDrag::Move(std::int32_t P, std::int32_t Count, const TSelect& Select) {
  if (!dragging_) return;
  if (moving_) {
    // The bounds shrink by each step taken, so they stay relative to the selection as it moves.
    const std::int32_t D = std::clamp(std::clamp(P, 0, Count - 1) - anchor_, moveLow_, moveHigh_);
    Select(start_ + D, end_ + D);
    anchor_ += D;
    moveLow_ -= D;
    moveHigh_ -= D;
  } else {
    Select(anchor_, std::clamp(P, 0, Count));
  }
}

void TMMSelectionDrag::Release(const TSelect& Select, const TSelect& SelectEnd) {
  if (!dragging_) return;
  dragging_ = false;
  moving_ = false;
  // A click without a drag leaves the one-column selection that Press made, so it ends with no
  // selection.
  if (end_ == start_ + 1 || start_ == end_ + 1) Select(-1, -1);
  SelectEnd(start_, end_);
}

bool TMMReadoutBox::Begin(TMMDIBCanvas* C) {
  C->DIB_InitDrawing();
  const BYTE* Bits = C->DIBBits();
  // Every row is kept, RowBytes each, so Show can restore any part of the canvas.
  if (Bits) saved_.assign(Bits, Bits + C->RowBytes() * C->GetHeight());
  C->DIB_DoneDrawing();
  active_ = Bits != nullptr;
  box_ = RECT{0, 0, 0, 0};
  return active_;
}

void TMMReadoutBox::Show(TMMDIBCanvas* C, int X, int Y, const std::string& Text) {
  const std::int32_t N = C->GetWidth(), H = C->GetHeight();
  C->DIB_InitDrawing();
  if (box_.right > box_.left) {
    // Text wider than the canvas pushes the box past the left edge, so the part restored is
    // clipped. The saved copy is read at the same offsets it is written to.
    const RECT Clipped{std::max<LONG>(box_.left, 0), std::max<LONG>(box_.top, 0), std::min<LONG>(box_.right, N),
                       std::min<LONG>(box_.bottom, H)};
    if (Clipped.right > Clipped.left && Clipped.bottom > Clipped.top && !saved_.empty())
      C->DIB_CopyDIBBits(saved_.data(), Clipped.left, Clipped.top, Clipped.right - Clipped.left,
                         Clipped.bottom - Clipped.top, Clipped.left, Clipped.top);
    box_ = RECT{0, 0, 0, 0};
  }
  C->DIB_DoneDrawing();
  if (Text.empty()) return;
  HDC DC = C->Handle();
  LOGFONT Font{};
  Font.lfHeight = -FontHeightFromPoints(8);
  std::copy_n("MS Sans Serif", 14, Font.lfFaceName);
  HFONT Handle = CreateFontIndirect(&Font);
  HGDIOBJ OldFont = SelectObject(DC, Handle);
  SIZE Size{};
  GetTextExtentPoint32(DC, Text, &Size);
  RECT Box{X, Y + 15, 0, 0};
  Box.right = Box.left + Size.cx + 4;
  Box.bottom = Box.top + Size.cy + 2;
  // Near the bottom the box moves 40 rows up, above the point. If that passes the top, it is
  // pinned to row 0.
  if (Box.bottom > H) {
    Box.top -= 40;
    Box.bottom -= 40;
  }
  if (Box.right > N) {
    const LONG Shift = Box.right - N;
    Box.left -= Shift;
    Box.right -= Shift;
  }
  if (Box.top < 0) {
    Box.top = 0;
    Box.bottom = Size.cy + 2;
  }
  HGDIOBJ OldPen = SelectObject(DC, GetStockObject(BLACK_PEN));
  HGDIOBJ OldBrush = SelectObject(DC, GetStockObject(WHITE_BRUSH));
  Rectangle(DC, Box.left, Box.top, Box.right, Box.bottom);
  SetTextColor(DC, 0);
  SetBkMode(DC, TRANSPARENT);
  RECT TextRect = Box;
  DrawText(DC, Text, &TextRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The old objects are selected back before the font is deleted, because a font still selected
  // into a DC must not be deleted.
  SelectObject(DC, OldBrush);
  SelectObject(DC, OldPen);
  SelectObject(DC, OldFont);
  DeleteObject(Handle);
  box_ = Box;
}

void TMMReadoutBox::End(TMMDIBCanvas* C) {
  // Empty text only puts back the pixels under the last box.
  if (active_) Show(C, -1, -1, std::string());
  saved_.clear();
  saved_.shrink_to_fit();
  active_ = false;
}
