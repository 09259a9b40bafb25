/*
 * Implements a hand-painted slider whose range object holds the minimum, maximum and position.
 * Every setter goes through Changed, which repaints and calls OnChange only when the range reports
 * a change. Left presses and drags turn the pointer into a value through ValueAt and set it as a
 * user event, calling OnTrack each time, and the left button's release ends tracking with
 * OnTrackEnd. Paint draws the groove, the lit part up to the thumb, and the thumb at ThumbRect,
 * which maps the value back to pixels.
 */
#include "platform/forms/bitmap_slider.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "platform/forms/paint_helpers.h"

namespace {
// The thumb's length along the slider; the track that values map onto is the control's length
// minus this.
constexpr int kThumbLength = 11;
}

TMMCustomSlider::TMMCustomSlider(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(150, 24);
}

void TMMCustomSlider::Changed(bool ValueChanged) {
  Invalidate();
  if (ValueChanged && OnChange) OnChange(this);
}

void TMMCustomSlider::SetMinValue(int Value) {
  FORMS_GUI_ONLY();
  // Changed always repaints, so a range setter that changes nothing still redraws but does not
  // call OnChange.
  Changed(range_.SetMin(Value));
}

void TMMCustomSlider::SetMaxValue(int Value) {
  FORMS_GUI_ONLY();
  Changed(range_.SetMax(Value));
}

void TMMCustomSlider::SetPosition(int Value) {
  FORMS_GUI_ONLY();
  // Unlike the range setters, an unchanged position neither repaints nor calls OnChange.
  if (range_.Set(Value)) Changed(true);
}

void TMMCustomSlider::SetOrientation(TMMOrientation Value) { StoreAndInvalidate(orientation_, Value); }

// Maps a point to a value: with a width of 111 the length is 100, so for 0..10 and X = 55 the
// offset is 50, f is 0.5 and the value is 5. Vertical sliders invert f, so the top gives the
// maximum.
int TMMCustomSlider::ValueAt(int X, int Y) const {
  const bool vertical = orientation_ == TMMOrientation::orVertical;
  const int length = (vertical ? GetHeight() : GetWidth()) - kThumbLength;
  const int min = range_.Min(), max = range_.Max();
  // A track with no room or an empty range always gives the minimum.
  if (length <= 0 || max == min) return min;
  int along = (vertical ? Y : X) - kThumbLength / 2;
  along = std::clamp(along, 0, length);
  double f = static_cast<double>(along) / length;
  if (vertical) f = 1.0 - f;
  return min + static_cast<int>(std::lround(f * (max - min)));
}

QRect TMMCustomSlider::ThumbRect() const {
  const bool vertical = orientation_ == TMMOrientation::orVertical;
  const int length = (vertical ? GetHeight() : GetWidth()) - kThumbLength;
  const double span = range_.Max() - range_.Min();
  // The reverse of ValueAt: value 5 of 0..10 on a length of 100 puts the left edge at 50, so the
  // thumb spans 50..60 around the pointer's X of 55.
  const double f = span == 0 ? 0.0 : (range_.Value() - range_.Min()) / span;
  if (vertical) {
    const int top = static_cast<int>(std::lround((1.0 - f) * length));
    return QRect(1, top, GetWidth() - 2, kThumbLength);
  }
  const int left = static_cast<int>(std::lround(f * length));
  return QRect(left, 1, kThumbLength, GetHeight() - 2);
}

void TMMCustomSlider::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  const bool vertical = orientation_ == TMMOrientation::orVertical;
  const QRect groove = vertical ? QRect(w->width() / 2 - 2, kThumbLength / 2, 4, w->height() - kThumbLength)
                                : QRect(kThumbLength / 2, w->height() / 2 - 2, w->width() - kThumbLength, 4);
  Painter.fillRect(groove, paint::Unlit(w));
  paint::Bevel(Painter, groove, true, w);
  // The part from the minimum to the thumb is lit.
  const QRect thumb = ThumbRect();
  QRect lit = groove;
  // On a vertical slider the minimum is at the bottom, so the lit part runs from the thumb's
  // centre down.
  if (vertical)
    lit.setTop(thumb.center().y());
  else
    lit.setRight(thumb.center().x());
  Painter.fillRect(lit.adjusted(1, 1, -1, -1), paint::Lit(w));
  QLinearGradient g(thumb.topLeft(), vertical ? thumb.bottomLeft() : thumb.topRight());
  g.setColorAt(0, w->palette().color(QPalette::Light));
  g.setColorAt(1, w->palette().color(QPalette::Mid));
  Painter.fillRect(thumb, g);
  // The thumb is drawn pressed while tracking.
  paint::Bevel(Painter, thumb.adjusted(0, 0, -1, -1), tracking_, w);
  Painter.setPen(paint::Mark(w));
  if (vertical)
    Painter.drawLine(thumb.left() + 2, thumb.center().y(), thumb.right() - 2, thumb.center().y());
  else
    Painter.drawLine(thumb.center().x(), thumb.top() + 2, thumb.center().x(), thumb.bottom() - 2);
}

void TMMCustomSlider::UserTrack(int Value) {
  // A disabled slider ignores presses and drags.
  if (!GetEnabled()) return;
  tracking_ = true;
  RunUserEvent([&] {
    SetPosition(Value);
    if (OnTrack) OnTrack(this);
  });
}

void TMMCustomSlider::UserTrackEnd() {
  // Ends only a track that began, so a release without a press into the enabled slider calls no
  // OnTrackEnd.
  if (!tracking_) return;
  tracking_ = false;
  Invalidate();
  if (OnTrackEnd) RunUserEvent([this] { OnTrackEnd(this); });
}

void TMMCustomSlider::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControl::UserMouseDown(Button, Shift, X, Y);
  if (Button == TMouseButton::mbLeft) UserTrack(ValueAt(X, Y));
}

void TMMCustomSlider::UserMouseMove(TShiftState Shift, int X, int Y) {
  TControl::UserMouseMove(Shift, X, Y);
  // Drags move the thumb only after a press began tracking and while the left button is held.
  if (tracking_ && (Shift & ssLeft)) UserTrack(ValueAt(X, Y));
}

void TMMCustomSlider::UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControl::UserMouseUp(Button, Shift, X, Y);
  if (Button == TMouseButton::mbLeft) UserTrackEnd();
}
