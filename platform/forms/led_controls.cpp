/*
 * Paints the LED displays through paint::LedText in widgets sized by SetPaintedWidget. Each setter
 * stores its value and repaints through StoreAndInvalidate. The digit display right-aligns its
 * number padded to NumDigits, and the panel appends its unit by overriding Shown. The spin draws
 * its value beside a 14-pixel arrow strip and turns left presses on that strip into steps of one,
 * run as user events.
 */
#include "platform/forms/led_controls.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "platform/forms/controls_buttons.h"
#include "platform/forms/paint_helpers.h"

namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

TMMLEDLabel::TMMLEDLabel(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(120, 20);
  SetClickOnRelease(true);
}

void TMMLEDLabel::Paint(QPainter& Painter) {
  paint::LedText(Painter, Widget()->rect(), Q(StripAccelerator(GetText())), Widget());
}

TMMLEDDigit::TMMLEDDigit(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(60, 20);
}

void TMMLEDDigit::SetValue(int Value) { StoreAndInvalidate(value_, Value); }

// The digit count is clamped to 1..12, so 0 becomes 1 and 20 becomes 12.
void TMMLEDDigit::SetNumDigits(int Value) { StoreAndInvalidate(numDigits_, std::clamp(Value, 1, 12)); }

std::string TMMLEDDigit::Shown() const {
  // Padding only widens the text: 7 at 3 digits becomes "  7", while -1234 at 3 digits is shown
  // whole.
  std::string digits = std::to_string(value_);
  if (static_cast<int>(digits.size()) < numDigits_)
    digits.insert(0, static_cast<std::size_t>(numDigits_) - digits.size(), ' ');
  return digits;
}

void TMMLEDDigit::Paint(QPainter& Painter) {
  paint::LedText(Painter, Widget()->rect(), Q(Shown()), Widget(), Qt::AlignVCenter | Qt::AlignRight);
}

void TMMLEDPanel::SetUnit(const std::string& Value) { StoreAndInvalidate(unit_, Value); }

// An empty unit adds nothing; with "kb", 128 at 3 digits shows "128 kb".
std::string TMMLEDPanel::Shown() const { return TMMLEDDigit::Shown() + (unit_.empty() ? "" : " " + unit_); }

TMMLEDMode::TMMLEDMode(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(70, 20);
}

void TMMLEDMode::SetMode(TMMLEDModeKind Value) { StoreAndInvalidate(mode_, Value); }

void TMMLEDMode::Paint(QPainter& Painter) {
  // Any mode other than lmMono shows STEREO.
  paint::LedText(Painter, Widget()->rect(),
                 mode_ == TMMLEDModeKind::lmMono ? QStringLiteral("MONO") : QStringLiteral("STEREO"), Widget());
}

TMMLEDSpin::TMMLEDSpin(TComponent* AOwner) : TRangedControl(AOwner) {
  SetPaintedWidget(60, 24);
}

void TMMLEDSpin::UserStep(int Delta) {
  // A disabled spin ignores steps; the step is applied through SetValue inside RunUserEvent.
  if (!GetEnabled()) return;
  RunUserEvent([&] { SetValue(range_.Value() + Delta); });
}

void TMMLEDSpin::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TControl::UserMouseDown(Button, Shift, X, Y);
  // Only left presses on the 14-pixel arrow strip step the value: above half the height counts up
  // and below it counts down. For example, at height 24, Y 11 steps +1 and Y 12 steps -1.
  if (Button == TMouseButton::mbLeft && X >= GetWidth() - 14) UserStep(Y < GetHeight() / 2 ? 1 : -1);
}

void TMMLEDSpin::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  const QRect digits(0, 0, w->width() - 14, w->height());
  paint::LedText(Painter, digits, QString::number(range_.Value()), w, Qt::AlignVCenter | Qt::AlignRight);
  const QRect arrows(w->width() - 14, 0, 14, w->height());
  Painter.fillRect(arrows, w->palette().color(QPalette::Button));
  paint::Bevel(Painter, arrows.adjusted(0, 0, -1, -1), false, w);
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setBrush(w->palette().color(QPalette::ButtonText));
  Painter.setPen(Qt::NoPen);
  const int cx = arrows.center().x();
  QPainterPath up, down;
  // Each arrow is a triangle 8 pixels wide and 5 high, starting 3 pixels from the vertical centre.
  up.moveTo(cx - 4, arrows.height() / 2 - 3);
  up.lineTo(cx, arrows.height() / 2 - 8);
  up.lineTo(cx + 4, arrows.height() / 2 - 3);
  down.moveTo(cx - 4, arrows.height() / 2 + 3);
  down.lineTo(cx, arrows.height() / 2 + 8);
  down.lineTo(cx + 4, arrows.height() / 2 + 3);
  Painter.drawPath(up);
  Painter.drawPath(down);
}
