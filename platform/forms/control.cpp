/*
 * Connects each control to its Qt widget. An event filter on the widget passes paint, resize,
 * mouse, key and deactivation events to WidgetEvent, which turns them into the User* methods;
 * these run handlers through RunUserEvent. One file-wide record, g_press, tracks the mouse press
 * in progress: a press sets it, moves update it, and it is cleared by the matching release, by
 * CancelMouseCapture or by destroying its control. Parent and child links are kept on both sides,
 * and placing, sizing, showing or aligning a child lays out its parent's aligned children again.
 */
#include "platform/forms/control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWidget>

#include "platform/forms/paint_helpers.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"

// Uses the Qt application's thread once an application exists, and IsMainThread before that.
bool IsGuiThread() {
  if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return IsMainThread();
}

void CheckGuiThread(const char* Operation) {
#ifndef NDEBUG
  if (!IsGuiThread()) {
    std::fprintf(stderr, "forms: %s was called off the GUI thread\n", Operation);
    std::fflush(stderr);
    std::abort();
  }
#else
  (void)Operation;
#endif
}

namespace {

// The press the mouse is in (GUI thread only): the control it began on, its button, and where
// the pointer was last seen, in the control's coordinates.
struct TMousePress {
  TControl* Control = nullptr;
  TMouseButton Button = TMouseButton::mbLeft;
  TShiftState Shift = 0;
  int X = 0;
  int Y = 0;
};
// Holds at most one press: a press that starts while another is recorded, on any control, does not
// replace it.
TMousePress g_press;
// True only while CancelMouseCapture sends its made-up release, so UserMouseUp can tell it from a
// real one and fire no click.
bool g_cancellingPress = false;

}  // namespace

void CancelMouseCapture() {
  // The record is copied, then cleared before the release is sent, so the control's UserMouseUp
  // and any handler it runs see no press in progress.
  const TMousePress press = g_press;
  if (!press.Control) return;
  g_press = {};
  g_cancellingPress = true;
  struct TDone {
    // The guard clears the flag even when UserMouseUp throws.
    ~TDone() { g_cancellingPress = false; }
  } done;
  // Button bits are removed because no button is held after a release: a press state of
  // ssLeft|ssShift is sent as ssShift.
  press.Control->UserMouseUp(press.Button, press.Shift & ~(ssLeft | ssRight | ssMiddle), press.X, press.Y);
}

void RunUserEvent(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

// Routes the events of a control's widget to the control.
class ControlEventFilter : public QObject {
 public:
  explicit ControlEventFilter(TControl* Owner) : owner_(Owner) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Once Detach clears owner_, events pass straight to the widget; events for other watched
    // objects are ignored.
    if (!owner_ || Watched != owner_->widget_) return false;
    return owner_->WidgetEvent(Event);
  }
  TControl* owner_;
};

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons) {
  TShiftState s = 0;
  if (Modifiers & Qt::ShiftModifier) s |= ssShift;
  if (Modifiers & Qt::AltModifier) s |= ssAlt;
  if (Modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (Buttons & Qt::LeftButton) s |= ssLeft;
  if (Buttons & Qt::RightButton) s |= ssRight;
  if (Buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Returns false for any button other than left, right and middle, so WidgetEvent reports no press
// or release for it.
bool ButtonOf(Qt::MouseButton Button, TMouseButton& Out) {
  switch (Button) {
    case Qt::LeftButton: Out = TMouseButton::mbLeft; return true;
    case Qt::RightButton: Out = TMouseButton::mbRight; return true;
    case Qt::MiddleButton: Out = TMouseButton::mbMiddle; return true;
    default: return false;
  }
}

// Qt restyles a widget that gets a new parent while the application has a style sheet: it
// tells the widget and every widget inside it that the style changed, and each one works out
// again what it keeps from the style (frame widths, margins; a combo box even makes its list
// for it). A widget that is not styled yet has nothing to work out again: it is styled, and
// works all that out, before it first shows. The news is held back from such widgets while a
// control is being placed.
class UnstyledPlacing : public QObject {
 public:
  UnstyledPlacing() { qApp->installEventFilter(this); }
  ~UnstyledPlacing() override { qApp->removeEventFilter(this); }
  // Swallows only StyleChange, and only for widgets not yet polished; every other event goes on as
  // usual, for as long as this object exists.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    return Event->type() == QEvent::StyleChange && Watched->isWidgetType() &&
           !static_cast<QWidget*>(Watched)->testAttribute(Qt::WA_WState_Polished);
  }
};

}  // namespace

// Each setter stores its value and then calls changed_, which a control sets to its ApplyFont, so
// a change reaches the widget at once; without a callback only the value is kept.
void TFont::SetColor(TColor Color) {
  color_ = Color;
  if (changed_) changed_();
}
void TFont::SetSize(int Points) {
  size_ = Points;
  if (changed_) changed_();
}
void TFont::SetBold(bool Bold) {
  bold_ = Bold;
  if (changed_) changed_();
}
void TFont::SetName(const std::string& Name) {
  name_ = Name;
  if (changed_) changed_();
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {
  FORMS_GUI_ONLY();
  // The callback captures this; font_ is a member, so it never outlives the control.
  font_.changed_ = [this] { ApplyFont(); };
}

void TControl::SetWidget(QWidget* Widget) {
  widget_ = Widget;
  // Keeps mouse events the widget does not take from reaching the parent widget, where the parent
  // control would report them as its own.
  widget_->setAttribute(Qt::WA_NoMousePropagation);
  // SetWidget runs from a derived constructor, so ClassName resolves to that kind; TButton's
  // constructor stores "TButton".
  widget_->setProperty("vclClass", QString::fromStdString(ClassName()));
  filter_ = new ControlEventFilter(this);
  // Parented to the widget, the filter is deleted with it; this is why Detach only drops the
  // pointer.
  filter_->setParent(widget_);
  widget_->installEventFilter(filter_);
}

void TControl::SetPaintedWidget(int Width, int Height) {
  SetWidget(paint::NewFace());
  SetBounds(0, 0, Width, Height);
  // Custom paint makes WidgetEvent send every Paint event to Paint.
  SetCustomPaint(true);
}

TControl::~TControl() {
  // A recorded press must not name a destroyed control, or CancelMouseCapture would call into it.
  if (g_press.Control == this) g_press = {};
  Detach();
}

void TControl::BeforeDestruction() {
  // Runs before the component's own teardown; the destructor's later Detach finds empty links and
  // a null widget and does nothing.
  Detach();
  TComponent::BeforeDestruction();
}

void TControl::Detach() {
  // Children are not destroyed: they lose their parent, and their widgets are hidden and taken out
  // of this widget so deleting it leaves them alive.
  for (TControl* child : children_) {
    child->parent_ = nullptr;
    if (child->widget_) {
      child->widget_->hide();
      child->widget_->setParent(nullptr);
    }
  }
  children_.clear();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent_ = nullptr;
  }
  if (filter_) filter_->owner_ = nullptr;
  filter_ = nullptr;  // goes with the widget
  // widget_ is a QPointer, so it reads null, making this delete a no-op, when Qt has already
  // deleted the widget; after the delete it reads null again.
  delete widget_.data();
}

void TControl::SetParent(TControl* AParent) {
  FORMS_GUI_ONLY();
  // Setting the same parent again does nothing, with no layout pass.
  if (AParent == parent_) return;
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  TControl* old = parent_;
  parent_ = AParent;
  if (parent_) parent_->children_.push_back(this);
  if (widget_) {
    // The position and size are saved and set again after the widget moves to the new parent.
    const QRect geometry = widget_->geometry();
    // Lives to the end of this block, so only the reparenting below is covered.
    UnstyledPlacing placing;
    widget_->setParent(parent_ ? parent_->ClientWidget() : nullptr);
    widget_->setGeometry(geometry);
  }
  // After the link changes, gaining a parent shows a Visible control and losing one hides it.
  ApplyVisible();
  // The old parent closes the gap left behind; the new one fits the control in.
  if (old) old->AlignControls();
  if (parent_) parent_->AlignControls();
}

int TControl::GetLeft() const { return widget_ ? widget_->x() : 0; }
int TControl::GetTop() const { return widget_ ? widget_->y() : 0; }
int TControl::GetWidth() const {
  // Late-sizing controls settle first, so these getters report the final size.
  SettleSize();
  return widget_ ? widget_->width() : 0;
}
int TControl::GetHeight() const {
  SettleSize();
  return widget_ ? widget_->height() : 0;
}
// Each single setter reads the other three values and goes through the virtual SetBounds, so any
// override applies.
void TControl::SetLeft(int Value) { SetBounds(Value, GetTop(), GetWidth(), GetHeight()); }
void TControl::SetTop(int Value) { SetBounds(GetLeft(), Value, GetWidth(), GetHeight()); }
void TControl::SetWidth(int Value) { SetBounds(GetLeft(), GetTop(), Value, GetHeight()); }
void TControl::SetHeight(int Value) { SetBounds(GetLeft(), GetTop(), GetWidth(), Value); }

int TControl::GetClientWidth() const {
  SettleSize();
  QWidget* c = ClientWidget();
  return c ? c->width() : 0;
}

int TControl::GetClientHeight() const {
  SettleSize();
  QWidget* c = ClientWidget();
  return c ? c->height() : 0;
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FORMS_GUI_ONLY();
  if (!widget_) return;
  // Negative sizes become 0. For an aligned control the parent's layout runs next and may override
  // these bounds: an alTop child keeps its height but takes the parent's client width.
  widget_->setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
  if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
}

void TControl::SetVisible(bool Value) {
  FORMS_GUI_ONLY();
  // An unchanged value does nothing, including no layout pass.
  if (visible_ == Value) return;
  visible_ = Value;
  ApplyVisible();
  if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
}

void TControl::ApplyVisible() {
  if (!widget_) return;
  const bool Show = parent_ != nullptr && visible_;
  // A widget that is not hidden goes up with its window: on a window that is not showing
  // yet it is styled (polished) when the window first shows, not now.
  if (Show && !widget_->isHidden()) return;
  widget_->setVisible(Show);
}

void TControl::PolishPlaced() {
  // Only widgets inside a parent that are not windows are polished here; a top-level window is
  // polished when it first shows.
  if (widget_->parentWidget() && !widget_->isWindow()) widget_->ensurePolished();
}

// Without a parent this base version is false; a form overrides it.
bool TControl::Showing() const { return visible_ && parent_ && parent_->Showing(); }

void TControl::SetEnabled(bool Value) {
  FORMS_GUI_ONLY();
  enabled_ = Value;
  if (widget_) widget_->setEnabled(Value);
}

void TControl::SetHint(const std::string& Value) {
  FORMS_GUI_ONLY();
  hint_ = Value;
  if (widget_) widget_->setToolTip(QString::fromStdString(Value));
}

void TControl::SetAlign(TAlign Value) {
  FORMS_GUI_ONLY();
  align_ = Value;
  if (parent_) parent_->AlignControls();
}

void TControl::SetColor(TColor Value) {
  FORMS_GUI_ONLY();
  color_ = Value;
  ApplyColor();
  Invalidate();
}

void TControl::ApplyColor() {
  // clDefault leaves the palette as it is. The colour goes to the Window, Base and Button roles,
  // so plain faces, edits and buttons all take it, and auto-fill makes a plain widget paint it.
  if (!widget_ || color_ == clDefault) return;
  PolishPlaced();
  QPalette p = widget_->palette();
  const QColor c = ColorToQColor(color_);
  p.setColor(QPalette::Window, c);
  p.setColor(QPalette::Base, c);
  p.setColor(QPalette::Button, c);
  widget_->setPalette(p);
  widget_->setAutoFillBackground(true);
}

void TControl::ApplyFont() {
  FORMS_GUI_ONLY();
  if (!widget_) return;
  SettleSize();  // in the font it had
  // Polished before its font is read, so the style's font is the base the changes apply to.
  PolishPlaced();
  QFont f = widget_->font();
  // Size 0 and an empty name keep the widget's current size and family; bold is set every time.
  if (font_.size_ > 0) f.setPointSize(font_.size_);
  f.setBold(font_.bold_);
  if (!font_.name_.empty()) f.setFamily(QString::fromStdString(font_.name_));
  widget_->setFont(f);
  if (font_.color_ != clDefault) {
    QPalette p = widget_->palette();
    const QColor c = ColorToQColor(font_.color_);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    widget_->setPalette(p);
  }
  widget_->update();
}

void TControl::SetText(const std::string& Value) {
  FORMS_GUI_ONLY();
  // Unchanged text calls neither TextChanged nor Invalidate.
  if (text_ == Value) return;
  text_ = Value;
  TextChanged();
  Invalidate();
}

void TControl::Invalidate() {
  if (widget_) widget_->update();
}

void TControl::Repaint() {
  FORMS_GUI_ONLY();
  if (widget_) widget_->repaint();
}

void TControl::BringToFront() {
  FORMS_GUI_ONLY();
  if (widget_) widget_->raise();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::SetCustomPaint(bool Value) { customPaint_ = Value; }

void TControl::Paint(QPainter&) {}

// Runs on every Resize event of the widget, so aligned children follow the client area.
void TControl::Resized() { AlignControls(); }

// Takes the client area's contents rectangle and shrinks it as each side is used. For a 200x100
// area, an alTop child of height 20 gets (0,0,200,20), leaving 200x80 from y 20; an alLeft child
// of width 50 then gets (0,20,50,80); an alClient child gets the rest, (50,20,150,80).
void TControl::AlignControls() {
  QWidget* client = ClientWidget();
  if (!client) return;
  QRect area = client->contentsRect();
  auto place = [&](TAlign which) {
    for (TControl* c : children_) {
      // Hidden children, children without a widget and those of another kind are skipped; within
      // one kind, children go in the order they were added.
      if (c->align_ != which || !c->visible_ || !c->widget_) continue;
      c->SettleSize();
      QWidget* w = c->widget_;
      switch (which) {
        case TAlign::alTop:
          w->setGeometry(area.left(), area.top(), area.width(), w->height());
          area.setTop(area.top() + w->height());
          break;
        case TAlign::alBottom:
          // QRect's bottom and right are inclusive, hence the +1: bottom 99 and height 20 put the
          // child's top at 80.
          w->setGeometry(area.left(), area.bottom() + 1 - w->height(), area.width(), w->height());
          area.setBottom(area.bottom() - w->height());
          break;
        case TAlign::alLeft:
          w->setGeometry(area.left(), area.top(), w->width(), area.height());
          area.setLeft(area.left() + w->width());
          break;
        case TAlign::alRight:
          w->setGeometry(area.right() + 1 - w->width(), area.top(), w->width(), area.height());
          area.setRight(area.right() - w->width());
          break;
        case TAlign::alClient:
          w->setGeometry(area);
          break;
        case TAlign::alNone:
          break;
      }
    }
  };
  // Every alClient child receives the same remaining rectangle.
  for (TAlign a : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) place(a);
}

void TControl::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (!enabled_) return;
  // A disabled control records no press and raises no handler.
  if (!g_press.Control) g_press = {this, Button, Shift, X, Y};
  if (OnMouseDown) RunUserEvent([&] { OnMouseDown(this, Button, Shift, X, Y); });
}

void TControl::UserMouseMove(TShiftState Shift, int X, int Y) {
  // The press's last position is kept even while disabled, so a cancelled press ends where the
  // pointer was last seen.
  if (g_press.Control == this) {
    g_press.Shift = Shift;
    g_press.X = X;
    g_press.Y = Y;
  }
  if (!enabled_) return;
  if (OnMouseMove) RunUserEvent([&] { OnMouseMove(this, Shift, X, Y); });
}

void TControl::UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Only a release of the same button on the pressing control clears the record, and this happens
  // before the enabled check.
  if (g_press.Control == this && g_press.Button == Button) g_press = {};
  if (!enabled_) return;
  if (OnMouseUp) RunUserEvent([&] { OnMouseUp(this, Button, Shift, X, Y); });
  // A click needs a real left-button release inside the control's bounds; it does not check that
  // the press began on this control.
  if (clickOnRelease_ && !g_cancellingPress && Button == TMouseButton::mbLeft && X >= 0 && Y >= 0 && X < GetWidth() && Y < GetHeight())
    RunUserEvent([&] { Click(); });
}

void TControl::UserDblClick() {
  if (!enabled_) return;
  if (OnDblClick) RunUserEvent([&] { OnDblClick(this); });
}

bool TControl::UserKeyPress(char Key) {
  // Returns true, meaning not consumed, when disabled or without a handler; the handler takes Key
  // by reference and consumes it by setting it to 0.
  if (!enabled_ || !OnKeyPress) return true;
  RunUserEvent([&] { OnKeyPress(this, Key); });
  return Key != 0;
}

bool TControl::UserKeyDown(WORD Key, TShiftState Shift) {
  if (!enabled_ || !OnKeyDown) return true;
  RunUserEvent([&] { OnKeyDown(this, Key, Shift); });
  return Key != 0;
}

bool TControl::WidgetEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::Paint:
      // The control's painting replaces the widget's own only when custom paint is on.
      if (customPaint_) {
        QPainter painter(widget_);
        Paint(painter);
        return true;
      }
      return false;
    case QEvent::Resize:
      Resized();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(Event);
      TMouseButton b;
      if (ButtonOf(me->button(), b)) {
        const QPoint p = me->position().toPoint();
        const TShiftState shift = ShiftOf(me->modifiers(), me->buttons());
        if (Event->type() == QEvent::MouseButtonPress)
          UserMouseDown(b, shift, p.x(), p.y());
        else
          UserMouseUp(b, shift, p.x(), p.y());
      }
      // Mouse events are never consumed, so the widget still handles them after the handlers ran.
      return false;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(Event);
      const QPoint p = me->position().toPoint();
      UserMouseMove(ShiftOf(me->modifiers(), me->buttons()), p.x(), p.y());
      return false;
    }
    case QEvent::MouseButtonDblClick:
      UserDblClick();
      return false;
    case QEvent::WindowDeactivate:
      // Another window has the mouse now; the button's release will not come here.
      CancelMouseCapture();
      return false;
    case QEvent::KeyPress: {
      auto* ke = static_cast<QKeyEvent*>(Event);
      // The key code is cut to its low 16 bits to fit WORD; a KeyDown handler that consumes the
      // key also stops the KeyPress.
      if (!UserKeyDown(static_cast<WORD>(ke->key() & 0xFFFF), ShiftOf(ke->modifiers(), Qt::NoButton))) return true;
      const QString text = ke->text();
      // Only single characters below 128 raise KeyPress, so keys with no text, like arrows, or
      // non-ASCII text raise only KeyDown.
      if (text.size() == 1 && text.at(0).unicode() < 128) {
        if (!UserKeyPress(static_cast<char>(text.at(0).unicode()))) return true;
      }
      return false;
    }
    default:
      return false;
  }
}
