#include "platform/forms/controls_buttons.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include "platform/forms/form.h"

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
  return static_cast<W*>(Widget);
}
}  // namespace

// --- TButton ---------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TControl(AOwner) {
  auto* button = new QPushButton();
  SetWidget(button);
  SetBounds(0, 0, 75, 25);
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
  if (modalResult_ != mrNone)
    if (TForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
  TControl::Click();
}

// --- TSpeedButton ----------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner) {
  auto* button = new QToolButton();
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
  auto* button = As<QToolButton>(Widget());
  switch (Value) {
    case TSpeedGlyph::sgSave: button->setIcon(button->style()->standardIcon(QStyle::SP_DialogSaveButton)); break;
    case TSpeedGlyph::sgDelete: button->setIcon(button->style()->standardIcon(QStyle::SP_TrashIcon)); break;
    default: button->setIcon(QIcon()); break;
  }
}

void TSpeedButton::Click() {
  if (!GetEnabled()) return;
  if (groupIndex_ != 0) {
    if (!down_)
      SetDown(true);
    else if (allowAllUp_)
      SetDown(false);
  }
  TControl::Click();
}

void TSpeedButton::TextChanged() { As<QToolButton>(Widget())->setText(QString::fromStdString(GetText())); }

// --- TCheckBox -------------------------------------------------------------------------

TCheckBox::TCheckBox(TComponent* AOwner) : TControl(AOwner) {
  auto* box = new QCheckBox();
  SetWidget(box);
  SetBounds(0, 0, 97, 17);
  QObject::connect(box, &QCheckBox::clicked, box, [this] {
    // Qt toggled its own state already; the model toggles through Click.
    As<QCheckBox>(Widget())->setChecked(checked_);
    RunUserEvent([this] { Click(); });
  });
}

void TCheckBox::SetChecked(bool Value) {
  FORMS_GUI_ONLY();
  if (checked_ == Value) return;
  checked_ = Value;
  As<QCheckBox>(Widget())->setChecked(Value);
  TControl::Click();
}

void TCheckBox::Click() {
  if (!GetEnabled()) return;
  SetChecked(!checked_);
}

void TCheckBox::TextChanged() { As<QCheckBox>(Widget())->setText(QString::fromStdString(GetText())); }

// --- TRadioButton ----------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* AOwner) : TControl(AOwner) {
  auto* button = new QRadioButton();
  button->setAutoExclusive(false);
  SetWidget(button);
  SetBounds(0, 0, 113, 17);
  QObject::connect(button, &QRadioButton::clicked, button, [this] {
    As<QRadioButton>(Widget())->setChecked(checked_);
    RunUserEvent([this] { Click(); });
  });
}

void TRadioButton::SetChecked(bool Value) {
  FORMS_GUI_ONLY();
  if (checked_ == Value) return;
  checked_ = Value;
  As<QRadioButton>(Widget())->setChecked(Value);
  if (!Value) return;
  if (GetParent()) {
    for (int i = 0; i < GetParent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TRadioButton*>(GetParent()->Controls(i));
      if (other && other != this) other->SetChecked(false);
    }
  }
  TControl::Click();
}

void TRadioButton::Click() {
  if (!GetEnabled()) return;
  SetChecked(true);
}

void TRadioButton::TextChanged() { As<QRadioButton>(Widget())->setText(QString::fromStdString(GetText())); }
