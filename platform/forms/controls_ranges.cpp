/*
 * Maps integer ranges onto Qt widgets, each control holding its min, max and value in a
 * TRangedValue. The progress bar and spin box copy that range into their widget after every
 * change. The gauge draws its own bar and percentage from the range when repainted. The spin edit
 * gets its range handling from TRangedControl and learns of changes through RangeSet, which
 * refreshes the box and fires OnChange. The up-down's two arrow buttons step Position, and
 * OnChange fires only when a setter reports a change of value.
 */
#include "platform/forms/controls_ranges.h"

#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "platform/forms/paint_helpers.h"

// --- TProgressBar ----------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* AOwner) : TControl(AOwner) {
  auto* bar = new QProgressBar();
  bar->setTextVisible(false);
  SetWidget(bar);
  SetBounds(0, 0, 150, 16);
  Apply();
}

void TProgressBar::Apply() {
  auto* bar = static_cast<QProgressBar*>(Widget());
  // The range goes in before the value, so the widget gets its value inside the new bounds.
  bar->setRange(range_.Min(), range_.Max());
  bar->setValue(range_.Value());
}

void TProgressBar::SetMin(int Value) {
  FORMS_GUI_ONLY();
  range_.SetMin(Value);
  Apply();
}

void TProgressBar::SetMax(int Value) {
  FORMS_GUI_ONLY();
  range_.SetMax(Value);
  Apply();
}

void TProgressBar::SetPosition(int Value) {
  FORMS_GUI_ONLY();
  range_.Set(Value);
  Apply();
}

// --- TGauge ----------------------------------------------------------------------------

TGauge::TGauge(TComponent* AOwner) : TControl(AOwner) {
  SetPaintedWidget(150, 20);
}

void TGauge::SetMinValue(int Value) {
  FORMS_GUI_ONLY();
  range_.SetMin(Value);
  Invalidate();
}

void TGauge::SetMaxValue(int Value) {
  FORMS_GUI_ONLY();
  range_.SetMax(Value);
  Invalidate();
}

void TGauge::SetProgress(int Value) {
  FORMS_GUI_ONLY();
  range_.Set(Value);
  Invalidate();
}

void TGauge::SetShowText(bool Value) {
  FORMS_GUI_ONLY();
  if (Value == showText_) return;
  showText_ = Value;
  Invalidate();
}

int TGauge::GetPercentDone() const {
  const int min = range_.Min(), max = range_.Max();
  // Equal bounds would divide by zero, so they count as 0 percent.
  if (max == min) return 0;
  // The product is taken in 64 bits so large ranges do not overflow; min 0, max 3, value 1 gives
  // 33.
  return static_cast<int>((static_cast<long long>(range_.Value() - min) * 100) / (max - min));
}

void TGauge::Paint(QPainter& Painter) {
  QWidget* w = Widget();
  paint::Background(w, Painter);
  // Shrunk by one pixel so the bevel's right and bottom edges stay inside the widget.
  const QRect r = w->rect().adjusted(0, 0, -1, -1);
  Painter.fillRect(r, w->palette().color(QPalette::Base));
  const int min = range_.Min(), max = range_.Max();
  const double f = max == min ? 0.0 : double(range_.Value() - min) / (max - min);
  // The fill sits inside the bevel; a 150-pixel gauge gives r a width of 149, so half done fills
  // 74 pixels.
  Painter.fillRect(QRect(r.left() + 1, r.top() + 1, static_cast<int>(f * (r.width() - 1)), r.height() - 1), paint::Lit(w));
  paint::Bevel(Painter, r, true, w);
  if (!showText_) return;
  Painter.setPen(w->palette().color(QPalette::Text));
  // A set caption replaces the percentage.
  const QString text = GetText().empty() ? QString::number(GetPercentDone()) + QLatin1Char('%')
                                         : QString::fromStdString(GetText());
  Painter.drawText(r, Qt::AlignCenter, text);
}

// --- TSpinEdit -------------------------------------------------------------------------

TSpinEdit::TSpinEdit(TComponent* AOwner) : TRangedControl(AOwner) {
  auto* spin = new QSpinBox();
  SetWidget(spin);
  SetBounds(0, 0, 60, 22);
  Apply();
  QObject::connect(spin, &QSpinBox::valueChanged, spin, [this](int Value) { UserSetValue(Value); });
}

void TSpinEdit::Apply() {
  auto* spin = static_cast<QSpinBox*>(Widget());
  // Stops setValue from emitting valueChanged and re-entering UserSetValue.
  const QSignalBlocker block(spin);
  spin->setRange(range_.Min(), range_.Max());
  spin->setValue(range_.Value());
}

void TSpinEdit::RangeSet(bool ValueChanged) {
  Apply();
  if (ValueChanged && OnChange) OnChange(this);
}

void TSpinEdit::UserSetValue(int Value) {
  if (!GetEnabled()) return;
  // SetValue reaches RangeSet, which fires OnChange; the Apply after it puts the stored range and
  // value back in the box whatever the handler did.
  RunUserEvent([&] { SetValue(Value); });
  Apply();
}

// --- TUpDown ---------------------------------------------------------------------------

TUpDown::TUpDown(TComponent* AOwner) : TControl(AOwner) {
  auto* frame = new QWidget();
  auto* up = new QToolButton(frame);
  auto* down = new QToolButton(frame);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  // The names let Resized find the buttons again.
  up->setObjectName(QStringLiteral("up"));
  down->setObjectName(QStringLiteral("down"));
  SetWidget(frame);
  SetBounds(0, 0, 16, 22);
  QObject::connect(up, &QToolButton::clicked, up, [this] { UserStep(1); });
  QObject::connect(down, &QToolButton::clicked, down, [this] { UserStep(-1); });
}

void TUpDown::Changed(bool ValueChanged) {
  if (ValueChanged && OnChange) OnChange(this);
}

void TUpDown::SetPosition(int Value) {
  FORMS_GUI_ONLY();
  Changed(range_.Set(Value));
}

void TUpDown::SetMin(int Value) {
  FORMS_GUI_ONLY();
  Changed(range_.SetMin(Value));
}

void TUpDown::SetMax(int Value) {
  FORMS_GUI_ONLY();
  Changed(range_.SetMax(Value));
}

void TUpDown::UserStep(int Delta) {
  if (!GetEnabled()) return;
  // Going through SetPosition makes a user's step fire OnChange the same way a step made in code
  // does.
  RunUserEvent([&] { SetPosition(range_.Value() + Delta); });
}

void TUpDown::Resized() {
  auto* up = Widget()->findChild<QToolButton*>(QStringLiteral("up"));
  auto* down = Widget()->findChild<QToolButton*>(QStringLiteral("down"));
  // Height 22 splits 11 and 11; an odd 21 gives the up button 10 and the down button 11.
  const int half = GetHeight() / 2;
  up->setGeometry(0, 0, GetWidth(), half);
  down->setGeometry(0, half, GetWidth(), GetHeight() - half);
  TControl::Resized();
}
