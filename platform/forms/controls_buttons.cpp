/*
 * Wraps Qt push, tool, check and radio buttons as controls whose state (Checked, Down, the modal
 * result) lives in the control, not the widget. Each widget's clicked signal first resets the
 * widget to the control's state, then runs Click through RunUserEvent; Click changes state through
 * SetChecked or SetDown, which update the widget, so a user's click and a Click in code take one
 * path. Radio buttons and grouped speed buttons are kept exclusive over the parent's child
 * controls rather than by Qt.
 */
#include "platform/forms/controls_buttons.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include "platform/forms/form.h"

// A single '&' is dropped and "&&" becomes '&': "&Save && Exit" gives "Save & Exit"; a trailing
// lone '&' vanishes.
std::string StripAccelerator(const std::string& Caption) {
  std::string out;
  out.reserve(Caption.size());
  for (std::size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += Caption[i];
  }
  return out;
}

namespace {
template <class W>
W* As(QWidget* Widget) {
  // Unchecked cast: each caller relies on the widget kind its constructor passed to SetWidget.
  return static_cast<W*>(Widget);
}
}  // namespace

// --- TButton ---------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TControl(AOwner) {
  auto* button = new QPushButton();
  SetWidget(button);
  SetBounds(0, 0, 75, 25);
  // With the button as the connection's context, the connection ends when the widget is deleted.
  QObject::connect(button, &QPushButton::clicked, button, [this] { RunUserEvent([this] { Click(); }); });
}

void TButton::SetDefault(bool Value) {
  FORMS_GUI_ONLY();
  default_ = Value;
  As<QPushButton>(Widget())->setDefault(Value);
}

void TButton::TextChanged() { As<QPushButton>(Widget())->setText(QString::fromStdString(GetText())); }

void TButton::Click() {
  if (!GetEnabled()) return;
  // A ModalResult other than mrNone is set on the parent form before OnClick runs.
  if (modalResult_ != mrNone)
    if (TForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
  TControl::Click();
}

// --- TSpeedButton ----------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner) {
  auto* button = new QToolButton();
  // Checkable so the widget can show the Down state.
  button->setCheckable(true);
  SetWidget(button);
  SetBounds(0, 0, 23, 22);
  // The model decides the Down state; the widget's own toggling is undone at once.
  QObject::connect(button, &QToolButton::clicked, button, [this] {
    ApplyDown();
    RunUserEvent([this] { Click(); });
  });
}

void TSpeedButton::ApplyDown() { As<QToolButton>(Widget())->setChecked(down_); }

void TSpeedButton::SetDown(bool Value) {
  FORMS_GUI_ONLY();
  if (down_ == Value) return;
  if (!Value && groupIndex_ != 0 && !allowAllUp_) {
    // A group that does not allow all up keeps one button down.
    ApplyDown();
    return;
  }
  down_ = Value;
  // Buttons of the same group under the same parent are raised directly, without SetDown, so they
  // raise no events; group 0 buttons stay independent.
  if (down_ && groupIndex_ != 0 && GetParent()) {
    for (int i = 0; i < GetParent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TSpeedButton*>(GetParent()->Controls(i));
      if (other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
        other->down_ = false;
        other->ApplyDown();
      }
    }
  }
  ApplyDown();
}

void TSpeedButton::SetFlat(bool Value) {
  FORMS_GUI_ONLY();
  flat_ = Value;
  As<QToolButton>(Widget())->setAutoRaise(Value);
}

void TSpeedButton::SetGlyph(TSpeedGlyph Value) {
  FORMS_GUI_ONLY();
  glyph_ = Value;
  // Only a visible widget gets its icon now; otherwise it is put off until the first Show or
  // Paint.
  glyphPending_ = true;
  if (Widget()->isVisible()) ApplyGlyph();
}

// The style's icons come from the desktop's icon theme, whose first look-up searches the
// theme's folders; a button of a window that is never shown does not pay for it, and one
// that is shows the icon from its first paint on.
void TSpeedButton::ApplyGlyph() {
  glyphPending_ = false;
  auto* button = As<QToolButton>(Widget());
  switch (glyph_) {
    case TSpeedGlyph::sgSave: button->setIcon(button->style()->standardIcon(QStyle::SP_DialogSaveButton)); break;
    case TSpeedGlyph::sgDelete: button->setIcon(button->style()->standardIcon(QStyle::SP_TrashIcon)); break;
    default: button->setIcon(QIcon()); break;
  }
}

bool TSpeedButton::WidgetEvent(QEvent* Event) {
  // A pending glyph is applied before the base handling, so the first paint already shows the
  // icon.
  if (glyphPending_ && (Event->type() == QEvent::Show || Event->type() == QEvent::Paint)) ApplyGlyph();
  return TControl::WidgetEvent(Event);
}

void TSpeedButton::Click() {
  if (!GetEnabled()) return;
  // In a group, an up button goes down, and a down one comes up only when all up is allowed; group
  // 0 buttons never change Down on a click, and OnClick runs in every case once enabled.
  if (groupIndex_ != 0) {
    if (!down_)
      SetDown(true);
    else if (allowAllUp_)
      SetDown(false);
  }
  TControl::Click();
}

void TSpeedButton::TextChanged() { As<QToolButton>(Widget())->setText(QString::fromStdString(GetText())); }

// --- TButtonControl -------------------------------------------------------------------

void TButtonControl::SetButtonWidget(QAbstractButton* Button, int Width, int Height) {
  SetWidget(Button);
  SetBounds(0, 0, Width, Height);
  QObject::connect(Button, &QAbstractButton::clicked, Button, [this] {
    // Qt toggled its own state already; the model toggles through Click.
    As<QAbstractButton>(Widget())->setChecked(checked_);
    RunUserEvent([this] { Click(); });
  });
}

void TButtonControl::SetChecked(bool Value) {
  FORMS_GUI_ONLY();
  if (checked_ == Value) return;
  checked_ = Value;
  As<QAbstractButton>(Widget())->setChecked(Value);
  // CheckedChanged runs only on a real change, and by default it fires OnClick, so setting Checked
  // in code also raises OnClick.
  CheckedChanged();
}

void TButtonControl::CheckedChanged() { TControl::Click(); }

void TButtonControl::TextChanged() { As<QAbstractButton>(Widget())->setText(QString::fromStdString(GetText())); }

// --- TCheckBox -------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner) { SetButtonWidget(new QCheckBox(), 97, 17); }

void TCheckBox::Click() {
  if (!GetEnabled()) return;
  // Toggling through SetChecked lets OnClick come from CheckedChanged.
  SetChecked(!GetChecked());
}

// --- TRadioButton ----------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  auto* button = new QRadioButton();
  // SetChecked unchecks the siblings itself, with the class library's event rules.
  button->setAutoExclusive(false);
  SetButtonWidget(button, 113, 17);
}

void TRadioButton::CheckedChanged() {
  // A radio button being unchecked raises nothing; only the newly checked one fires OnClick.
  if (!GetChecked()) return;
  if (GetParent()) {
    for (int i = 0; i < GetParent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TRadioButton*>(GetParent()->Controls(i));
      // Unchecking a sibling returns early in its CheckedChanged, so this does not recurse; only
      // radio buttons under the same parent are affected.
      if (other && other != this) other->SetChecked(false);
    }
  }
  TButtonControl::CheckedChanged();
}

void TRadioButton::Click() {
  if (!GetEnabled()) return;
  // Clicking a button already checked changes nothing and raises no OnClick, since SetChecked
  // skips an unchanged value.
  SetChecked(true);
}
