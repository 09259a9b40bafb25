#include "platform/forms/controls_text.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "platform/forms/controls_buttons.h"

// --- TLabel ----------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {
  auto* label = new QLabel();
  label->setTextFormat(Qt::PlainText);
  SetWidget(label);
  SetBounds(0, 0, 32, 13);
  SetClickOnRelease(true);
}

void TLabel::TextChanged() {
  auto* label = static_cast<QLabel*>(Widget());
  label->setText(QString::fromStdString(StripAccelerator(GetText())));
  if (!autoSize_ || wordWrap_) return;
  // Measuring the text styles the label first (the skin may set its font), which for a
  // window that is not showing yet would be done for nothing if it never shows: the size is
  // taken when the label is styled.
  if (label->testAttribute(Qt::WA_WState_Polished))
    FitText();
  else
    fitPending_ = true;
}

void TLabel::FitText() {
  fitPending_ = false;
  const QSize hint = static_cast<QLabel*>(Widget())->sizeHint();
  SetBounds(GetLeft(), GetTop(), hint.width(), hint.height());
}

void TLabel::SettleSize() const {
  if (fitPending_) const_cast<TLabel*>(this)->FitText();
}

void TLabel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Bounds set after the text are the label's size, as they were when the size was taken
  // with the text.
  fitPending_ = false;
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

bool TLabel::WidgetEvent(QEvent* Event) {
  if (Event->type() == QEvent::Polish && fitPending_ && !polishing_) {
    // The size is taken once the label is styled: it is styled first, here.
    polishing_ = true;
    QCoreApplication::sendEvent(Widget(), Event);
    polishing_ = false;
    FitText();
    return true;
  }
  return TControl::WidgetEvent(Event);
}

void TLabel::SetAlignment(TAlignment Value) {
  FORMS_GUI_ONLY();
  if (Value != alignment_) SettleSize();
  alignment_ = Value;
  Qt::Alignment a = Qt::AlignLeft;
  if (Value == TAlignment::taRightJustify) a = Qt::AlignRight;
  if (Value == TAlignment::taCenter) a = Qt::AlignHCenter;
  static_cast<QLabel*>(Widget())->setAlignment(a | Qt::AlignTop);
}

void TLabel::SetAutoSize(bool Value) {
  FORMS_GUI_ONLY();
  if (Value != autoSize_) SettleSize();
  autoSize_ = Value;
  TextChanged();
}

void TLabel::SetWordWrap(bool Value) {
  FORMS_GUI_ONLY();
  if (Value != wordWrap_) SettleSize();
  wordWrap_ = Value;
  static_cast<QLabel*>(Widget())->setWordWrap(Value);
}

// --- TEdit -----------------------------------------------------------------------------

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner) {
  auto* edit = new QLineEdit();
  SetWidget(edit);
  SetBounds(0, 0, 121, 21);
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   [this](const QString& Text) { UserEdit(Text.toStdString()); });
}

std::string TEdit::GetText() const { return text_; }

void TEdit::SetText(const std::string& Value) {
  FORMS_GUI_ONLY();
  if (text_ == Value) return;
  text_ = Value;
  auto* edit = static_cast<QLineEdit*>(Widget());
  if (edit->text().toStdString() != Value) edit->setText(QString::fromStdString(Value));
  Changed();
}

void TEdit::Changed() {
  if (OnChange) OnChange(this);
}

void TEdit::UserEdit(const std::string& Text) {
  if (!GetEnabled() || readOnly_) return;
  std::string text = FilterUserText(Text);
  if (maxLength_ > 0 && static_cast<int>(text.size()) > maxLength_) text.resize(static_cast<std::size_t>(maxLength_));
  auto* edit = static_cast<QLineEdit*>(Widget());
  if (edit->text().toStdString() != text) edit->setText(QString::fromStdString(text));
  RunUserEvent([&] { SetText(text); });
}

void TEdit::UserExit() {
  if (OnExit) RunUserEvent([this] { OnExit(this); });
}

bool TEdit::WidgetEvent(QEvent* Event) {
  if (Event->type() == QEvent::FocusOut) UserExit();
  return TControl::WidgetEvent(Event);
}

void TEdit::SetReadOnly(bool Value) {
  FORMS_GUI_ONLY();
  readOnly_ = Value;
  static_cast<QLineEdit*>(Widget())->setReadOnly(Value);
}

void TEdit::SetMaxLength(int Value) {
  FORMS_GUI_ONLY();
  maxLength_ = Value;
  static_cast<QLineEdit*>(Widget())->setMaxLength(Value > 0 ? Value : 32767);
}

// --- TMemo -----------------------------------------------------------------------------

TMemo::TMemo(TComponent* AOwner) : TControl(AOwner) {
  auto* memo = new QPlainTextEdit();
  SetWidget(memo);
  SetBounds(0, 0, 185, 89);
  lines_.OnChanged = [this](TStringItems::TChange, int) {
    FORMS_GUI_ONLY();
    if (settingText_) return;
    Sync();
    if (OnChange) OnChange(this);
  };
}

void TMemo::SetText(const std::string& Value) {
  FORMS_GUI_ONLY();
  if (OnChange) {
    // A handler is told of every line as it comes, with the widget showing the lines so far.
    lines_.SetText(Value);
    return;
  }
  // Nobody to tell: the widget takes the whole text once instead of once per line.
  settingText_ = true;
  try {
    lines_.SetText(Value);
  } catch (...) {
    settingText_ = false;
    Sync();
    throw;
  }
  settingText_ = false;
  Sync();
}

void TMemo::Sync() {
  auto* memo = static_cast<QPlainTextEdit*>(Widget());
  QStringList lines;
  for (int i = 0; i < lines_.Count(); ++i) lines << QString::fromStdString(lines_.Strings(i));
  memo->setPlainText(lines.join(QLatin1Char('\n')));
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

void TMemo::SetReadOnly(bool Value) {
  FORMS_GUI_ONLY();
  readOnly_ = Value;
  static_cast<QPlainTextEdit*>(Widget())->setReadOnly(Value);
}

void TMemo::SetWordWrap(bool Value) {
  FORMS_GUI_ONLY();
  wordWrap_ = Value;
  static_cast<QPlainTextEdit*>(Widget())->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth
                                                                 : QPlainTextEdit::NoWrap);
}
