/*
 * Draws the pack's bitmap and colour buttons with QPainter rather than a native button. A bitmap
 * button shows sunken while down_ (set in code) or pressed_ (held by the left mouse button) is
 * true, and draws either a vector glyph or its caption. A colour button draws a swatch of value_
 * beside its caption. Its click runs the colour dialog through DialogService before the base Click
 * fires OnClick.
 */
#include "platform/forms/pack_buttons.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/forms/controls_buttons.h"
#include "platform/forms/services.h"
#include "platform/forms/paint_helpers.h"

namespace {

void DrawGlyph(QPainter& P, const QRect& R, TMMGlyph Glyph, const QColor& C) {
  P.save();
  P.setRenderHint(QPainter::Antialiasing);
  P.setBrush(C);
  P.setPen(Qt::NoPen);
  // The glyph fills a centred square 5/8 of the shorter side; a 32x24 button gives a 27x19 inside
  // rect, so s = 19 * 5 / 8 = 11.
  const int s = std::min(R.width(), R.height()) * 5 / 8;
  const QRect g(R.center().x() - s / 2, R.center().y() - s / 2, s, s);
  // A triangle fills r with its apex at the middle of the right edge (right) or the left edge.
  auto triangle = [&](const QRect& r, bool right) {
    QPainterPath path;
    if (right) {
      path.moveTo(r.topLeft());
      path.lineTo(r.right(), r.center().y());
      path.lineTo(r.bottomLeft());
    } else {
      path.moveTo(r.topRight());
      path.lineTo(r.left(), r.center().y());
      path.lineTo(r.bottomRight());
    }
    path.closeSubpath();
    P.drawPath(path);
  };
  switch (Glyph) {
    case TMMGlyph::glNone: break;
    case TMMGlyph::glPlay: triangle(g, true); break;
    case TMMGlyph::glPause:
      // Two bars, each a third of s wide, sit at the left and right edges, leaving a third as the
      // gap.
      P.drawRect(g.left(), g.top(), s / 3, s);
      P.drawRect(g.right() - s / 3, g.top(), s / 3, s);
      break;
    case TMMGlyph::glStop: P.drawRect(g); break;
    case TMMGlyph::glEject:
    {
      QPainterPath up;
      // The eject arrow takes the top 3/5 of the square and a bar s/5 high lies along the bottom.
      up.moveTo(g.left(), g.top() + s * 3 / 5);
      up.lineTo(g.center().x(), g.top());
      up.lineTo(g.right(), g.top() + s * 3 / 5);
      up.closeSubpath();
      P.drawPath(up);
      P.drawRect(g.left(), g.bottom() - s / 5, s, s / 5);
    }
      break;
    case TMMGlyph::glForward:
      // Two half-width triangles side by side make the double arrow.
      triangle(QRect(g.left(), g.top(), s / 2, s), true);
      triangle(QRect(g.center().x(), g.top(), s / 2, s), true);
      break;
    case TMMGlyph::glBackward:
      triangle(QRect(g.left(), g.top(), s / 2, s), false);
      triangle(QRect(g.center().x(), g.top(), s / 2, s), false);
      break;
    case TMMGlyph::glLoop:
      P.setBrush(Qt::NoBrush);
      P.setPen(QPen(C, std::max(2, s / 6)));
      // Qt arc angles are in sixteenths of a degree: the arc starts at 30 degrees and runs 300,
      // leaving a 60-degree gap.
      P.drawArc(g, 30 * 16, 300 * 16);
      break;
    case TMMGlyph::glRecord: P.drawEllipse(g); break;
    case TMMGlyph::glFile:
      P.drawRect(g.left() + s / 6, g.top(), s * 2 / 3, s);
      break;
  }
  P.restore();
}

}  // namespace

TMMBitmapButton::TMMBitmapButton(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(32, 24);
  SetClickOnRelease(true);
}

void TMMBitmapButton::SetDown(bool Value) { StoreAndInvalidate(down_, Value); }

void TMMBitmapButton::SetGlyph(TMMGlyph Value) { StoreAndInvalidate(glyph_, Value); }

void TMMBitmapButton::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Only an enabled left press sinks the button, but any release clears pressed_ so it cannot stay
  // sunken.
  if (GetEnabled() && Button == TMouseButton::mbLeft) {
    pressed_ = true;
    Invalidate();
  }
  TControl::UserMouseDown(Button, Shift, X, Y);
}

void TMMBitmapButton::UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  pressed_ = false;
  Invalidate();
  TControl::UserMouseUp(Button, Shift, X, Y);
}

void TMMBitmapButton::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  const bool sunken = down_ || pressed_;
  const QRect r = w->rect().adjusted(0, 0, -1, -1);
  const QColor face = sunken ? w->palette().color(QPalette::Mid) : w->palette().color(QPalette::Button);
  Painter.fillRect(r, face);
  paint::Bevel(Painter, r, sunken, w);
  // A disabled button's dimmed colour takes precedence over the lit colour of down_.
  QColor c = down_ ? paint::Lit(w) : w->palette().color(QPalette::ButtonText);
  if (!GetEnabled()) c = paint::Dimmed(w->palette().color(QPalette::ButtonText), face);
  // The content shifts one pixel right and down while sunken, so the glyph moves with the bevel.
  const QRect inside = r.adjusted(2, 2, -2, -2).translated(sunken ? 1 : 0, sunken ? 1 : 0);
  if (glyph_ != TMMGlyph::glNone) {
    DrawGlyph(Painter, inside, glyph_, c);
  } else {
    Painter.setPen(c);
    Painter.drawText(inside, Qt::AlignCenter, QString::fromStdString(StripAccelerator(GetText())));
  }
}

TMMColorButton::TMMColorButton(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(90, 24);
  SetClickOnRelease(true);
  SetText("&Other...");
}

void TMMColorButton::SetColor(TColor Value) {
  FORMS_GUI_ONLY();
  // An unchanged colour returns early, so OnChange fires only on a real change.
  if (value_ == Value) return;
  value_ = Value;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TMMColorButton::Click() {
  // A cancelled dialog leaves the colour as it was, and OnClick still fires afterwards.
  if (const auto chosen = DialogService().RunColorDialog(value_)) SetColor(*chosen);
  TControl::Click();
}

void TMMColorButton::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  const QRect r = w->rect().adjusted(0, 0, -1, -1);
  Painter.fillRect(r, w->palette().color(QPalette::Button));
  paint::Bevel(Painter, r, false, w);
  // The swatch is a square 6 pixels shorter than the button, with a 3-pixel margin; the caption is
  // centred in the space to its right.
  const int swatch = r.height() - 6;
  const QRect s(r.left() + 3, r.top() + 3, swatch, swatch);
  Painter.fillRect(s, ColorToQColor(value_));
  Painter.setPen(paint::Mark(w));
  Painter.drawRect(s);
  Painter.setPen(w->palette().color(QPalette::ButtonText));
  Painter.drawText(r.adjusted(swatch + 6, 0, 0, 0), Qt::AlignCenter, QString::fromStdString(StripAccelerator(GetText())));
}
