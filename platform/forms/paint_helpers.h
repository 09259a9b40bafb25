#pragma once
// Drawing shared by the controls we paint ourselves. Colours come from the widget's
// palette, so a skin's style sheet (color, background-color, selection-*) recolours them:
// Window is the face, WindowText the marks, Highlight the lit parts.

#include <QColor>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace paint {

// The plain widget of a control we paint: style sheets may give it a background.
inline QWidget* NewFace() {
  auto* w = new QWidget();
  w->setAttribute(Qt::WA_StyledBackground);
  return w;
}

inline void Background(QWidget* Widget, QPainter& Painter) {
  QStyleOption option;
  option.initFrom(Widget);
  Widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &Painter, Widget);
}

inline QColor Face(const QWidget* Widget) { return Widget->palette().color(QPalette::Window); }
inline QColor Mark(const QWidget* Widget) { return Widget->palette().color(QPalette::WindowText); }
inline QColor Lit(const QWidget* Widget) { return Widget->palette().color(QPalette::Highlight); }
inline QColor Unlit(const QWidget* Widget) {
  const QColor a = Lit(Widget), b = Face(Widget);
  return QColor((a.red() + 3 * b.red()) / 4, (a.green() + 3 * b.green()) / 4, (a.blue() + 3 * b.blue()) / 4);
}

// A mark of a disabled control: halfway between the mark and the face, whatever the skin
// gives the disabled palette (a style sheet's color sets every group alike).
inline QColor Dimmed(const QColor& Mark, const QColor& Face) {
  return QColor((Mark.red() + Face.red()) / 2, (Mark.green() + Face.green()) / 2, (Mark.blue() + Face.blue()) / 2);
}

// A raised (or, pressed, sunken) 3-D frame.
inline void Bevel(QPainter& Painter, const QRect& R, bool Sunken, const QWidget* Widget) {
  const QColor light = Widget->palette().color(QPalette::Light);
  const QColor dark = Widget->palette().color(QPalette::Dark);
  Painter.setPen(Sunken ? dark : light);
  Painter.drawLine(R.topLeft(), R.topRight());
  Painter.drawLine(R.topLeft(), R.bottomLeft());
  Painter.setPen(Sunken ? light : dark);
  Painter.drawLine(R.bottomLeft(), R.bottomRight());
  Painter.drawLine(R.topRight(), R.bottomRight());
}

// The face of an LED display: dark glass with the text in lit segments.
inline void LedText(QPainter& Painter, const QRect& R, const QString& Text, const QWidget* Widget,
                    Qt::Alignment Align = Qt::AlignCenter) {
  Painter.fillRect(R, Face(Widget));
  QFont f = Widget->font();
  f.setFamily(QStringLiteral("Monospace"));
  f.setStyleHint(QFont::TypeWriter);
  f.setBold(true);
  f.setPixelSize(std::max(8, R.height() * 3 / 4));
  Painter.setFont(f);
  Painter.setPen(Lit(Widget));
  Painter.drawText(R.adjusted(2, 0, -2, 0), Align, Text);
}

}  // namespace paint
