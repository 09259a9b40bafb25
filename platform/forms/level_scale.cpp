/*
 * Paints a vertical level scale with a three-colour strip at the right edge that marks where
 * Point1 and Point2 fall. Evenly spaced ticks run down the scale, and every other one carries a dB
 * label. The setters clamp their input and repaint.
 */
#include "platform/forms/level_scale.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "platform/forms/paint_helpers.h"

TMMLevelScale::TMMLevelScale(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(30, 200);
}

// Kept at -1 or below; the labels run from 0 at the top to Sensitivy at the bottom.
void TMMLevelScale::SetSensitivy(int Value) { StoreAndInvalidate(sensitivy_, std::min(-1, Value)); }

void TMMLevelScale::SetPoint1(int Value) { StoreAndInvalidate(point1_, std::clamp(Value, 0, 100)); }

void TMMLevelScale::SetPoint2(int Value) { StoreAndInvalidate(point2_, std::clamp(Value, 0, 100)); }

// At least two ticks, so the divisions by NumTicks - 1 below never divide by zero.
void TMMLevelScale::SetNumTicks(int Value) { StoreAndInvalidate(numTicks_, std::max(2, Value)); }

void TMMLevelScale::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  const int top = 4;
  const int height = w->height() - 8;
  QFont f = w->font();
  f.setPixelSize(9);
  Painter.setFont(f);
  // The colour points, as the bars draw them: warning above Point1, overload above Point2.
  const int y1 = top + height - height * point1_ / 100;
  const int y2 = top + height - height * point2_ / 100;
  // Red runs from the top to y2, yellow from y2 to y1, and the lit colour from y1 down.
  Painter.fillRect(w->width() - 3, top, 3, y2 - top, QColor(Qt::red));
  Painter.fillRect(w->width() - 3, y2, 3, y1 - y2, QColor(Qt::yellow));
  Painter.fillRect(w->width() - 3, y1, 3, top + height - y1, paint::Lit(w));
  Painter.setPen(paint::Mark(w));
  for (int i = 0; i < numTicks_; ++i) {
    const int y = top + static_cast<int>(std::lround(double(i) * height / (numTicks_ - 1)));
    // Even ticks are longer and labelled; each label is right-aligned in a box left of the ticks.
    const bool major = i % 2 == 0;
    Painter.drawLine(w->width() - (major ? 10 : 7), y, w->width() - 4, y);
    if (major) {
      // For example, with 9 ticks and Sensitivy -48, tick 2 reads -12.
      const int db = static_cast<int>(std::lround(double(i) * sensitivy_ / (numTicks_ - 1)));
      Painter.drawText(QRect(0, y - 6, w->width() - 11, 12), Qt::AlignRight | Qt::AlignVCenter, QString::number(db));
    }
  }
}
