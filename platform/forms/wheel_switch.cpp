/*
 * Draws and drives two painted controls: a wheel holding a value within a range, and a rotary
 * switch with a count of positions. Both paint through Knob, which maps a fraction from 0 to 1
 * onto a 270 degree arc that starts at the lower left and runs clockwise. User input goes through
 * UserTurn or UserSwitch, which ignore a disabled control and pass the change to the setter inside
 * RunUserEvent. A wheel drag is measured from the press, so UserMouseDown must record the start
 * before moves turn anything.
 */
#include "platform/forms/wheel_switch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainter>

#include "platform/forms/paint_helpers.h"
#include "platform/vcl/property.h"

namespace {

// A knob with a marker at Fraction (0 .. 1) of a 270 degree sweep.
void Knob(QPainter& P, QWidget* W, double Fraction, int Ticks) {
  // The diameter is the widget's smaller side less 8, centred; a 40x40 wheel gets d = 32 and keeps
  // room for tick dots drawn 3 pixels outside the rim.
  const int d = std::min(W->width(), W->height()) - 8;
  const QRectF r((W->width() - d) / 2.0, (W->height() - d) / 2.0, d, d);
  P.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(r.center() - QPointF(d / 6.0, d / 6.0), d);
  g.setColorAt(0, W->palette().color(QPalette::Light));
  g.setColorAt(1, W->palette().color(QPalette::Dark));
  P.setBrush(g);
  P.setPen(paint::Mark(W));
  P.drawEllipse(r);
  // Angles are counterclockwise and screen y grows downward, hence the minus on sin; a = start - f
  // * sweep turns clockwise, so f = 0 sits at lower left (225°), 0.5 at the top (90°) and 1 at
  // lower right (-45°).
  const double start = 225.0 * std::numbers::pi / 180.0;
  const double sweep = 270.0 * std::numbers::pi / 180.0;
  auto at = [&](double f, double radius) {
    const double a = start - f * sweep;
    return QPointF(r.center().x() + std::cos(a) * radius, r.center().y() - std::sin(a) * radius);
  };
  P.setPen(paint::Mark(W));
  // Ticks are spread evenly over the sweep, with one tick sitting at the start; six ticks fall 54
  // degrees apart.
  for (int i = 0; i < Ticks; ++i) P.drawPoint(at(Ticks > 1 ? double(i) / (Ticks - 1) : 0.0, d / 2.0 + 3));
  P.setPen(QPen(paint::Lit(W), 3));
  P.drawLine(at(Fraction, d / 6.0), at(Fraction, d / 2.0 - 3));
}

}  // namespace

TMMWheel::TMMWheel(TComponent* AOwner) : TRangedControl(AOwner) {
  SetPaintedWidget(40, 40);
}

void TMMWheel::UserTurn(int Value) {
  if (!GetEnabled()) return;
  RunUserEvent([&] { SetValue(Value); });
}

void TMMWheel::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControl::UserMouseDown(Button, Shift, X, Y);
  pressX_ = X;
  pressValue_ = range_.Value();
}

// Only a drag with the left button held turns the wheel. The value is the one at the press plus
// round(dx * span / 100); with a range of 0 to 200, a 25 pixel drag to the right adds 50.
void TMMWheel::UserMouseMove(TShiftState Shift, int X, int Y) {
  TControl::UserMouseMove(Shift, X, Y);
  // A drag of 100 pixels turns the wheel through its whole range.
  if (Shift & ssLeft) UserTurn(pressValue_ + static_cast<int>(std::lround((X - pressX_) * (range_.Max() - range_.Min()) / 100.0)));
}

void TMMWheel::Paint(QPainter& Painter) {
  paint::Background(Widget(), Painter);
  // A range with Max equal to Min would divide by zero, so its marker sits at the start; range
  // -100 to 100 with value 0 gives 0.5, the top.
  const double span = range_.Max() - range_.Min();
  Knob(Painter, Widget(), span == 0 ? 0.0 : (range_.Value() - range_.Min()) / span, 11);
}

TMMSwitch::TMMSwitch(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(48, 48);
}

void TMMSwitch::SetPosition(int Value) {
  FORMS_GUI_ONLY();
  // Clamping comes first, so out-of-range requests land on an end; when the clamped value equals
  // the current one, nothing repaints and OnChange stays silent.
  Value = std::clamp(Value, 0, numPositions_ - 1);
  if (!StoreChanged(position_, Value)) return;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TMMSwitch::SetNumPositions(int Value) {
  FORMS_GUI_ONLY();
  // At least 2 positions keeps Paint's divisor numPositions_ - 1 nonzero. Re-setting the position
  // clamps it to the new count: position 5 of 6 becomes 2 with three positions, and OnChange
  // fires. Invalidate repaints the tick count even when the position stays.
  numPositions_ = std::max(2, Value);
  SetPosition(position_);
  Invalidate();
}

void TMMSwitch::UserSwitch(int Position) {
  if (!GetEnabled()) return;
  RunUserEvent([&] { SetPosition(Position); });
}

void TMMSwitch::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControl::UserMouseDown(Button, Shift, X, Y);
  // On a 48 pixel switch, X of 24 or more steps forward; stepping past either end is clamped away
  // without OnChange.
  if (Button == TMouseButton::mbLeft) UserSwitch(position_ + (X >= GetWidth() / 2 ? 1 : -1));
}

void TMMSwitch::Paint(QPainter& Painter) {
  paint::Background(Widget(), Painter);
  // Position 2 of 6 draws at fraction 0.4, 108 degrees clockwise from the start.
  Knob(Painter, Widget(), double(position_) / (numPositions_ - 1), numPositions_);
}
