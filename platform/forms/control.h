#pragma once
// The base of every visible control and window: a component that owns its Qt widget.
//
// A control shows only once it has a parent (a form or a container control); its own
// Visible flag is kept apart from whether it is on screen, as in the class library.
// Properties are set on the GUI thread only: in builds with assertions a setter called
// from another thread stops the process with a message naming it.
//
// Events raised by the user (a click, a key, a drag) run on the GUI thread; an exception
// that escapes such a handler goes to the application's exception handler. Events raised
// by a setter called in code run inside that call and let exceptions through to it.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/forms/graphics.h"
#include "platform/vcl/component.h"
#include "platform/win/types.h"

class QPainter;
class QEvent;
class ControlEventFilter;

// Stops the process (builds with assertions) when called off the GUI thread.
void CheckGuiThread(const char* Operation);
#define FORMS_GUI_ONLY() CheckGuiThread(__PRETTY_FUNCTION__)
bool IsGuiThread();

// The body of most property setters: on the GUI thread (the check names the setter that
// called), store the value, then run the step that shows it (a repaint, the window's
// flags, the menu entry).
template <class T, class U, class ShowFn>
void StoreAndShow(T& Field, const U& Value, ShowFn&& Show,
                  std::source_location Setter = std::source_location::current()) {
  CheckGuiThread(Setter.function_name());
  Field = Value;
  Show();
}

// Runs a handler raised by the user; exceptions go to the application's handler.
void RunUserEvent(const std::function<void()>& Handler);

// Ends the mouse press in progress, if any, with a release at its last position that clicks
// nothing. A modal box or another window can take the mouse away before the button comes up;
// the pressed control (a slider in a drag, a display showing a read-out) then ends what the
// press began instead of waiting for a release that never reaches it. GUI thread.
void CancelMouseCapture();

// Window handles across binary interfaces are the top-level QWidget.
inline HWND WidgetToHandle(QWidget* Widget) { return reinterpret_cast<HWND>(Widget); }
inline QWidget* HandleToWidget(HWND Handle) { return reinterpret_cast<QWidget*>(Handle); }

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};
using TShiftState = unsigned;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

// Font of a control; changes apply at once.
class TFont {
 public:
  TColor GetColor() const { return color_; }
  void SetColor(TColor Color);
  int GetSize() const { return size_; }
  void SetSize(int Points);
  bool GetBold() const { return bold_; }
  void SetBold(bool Bold);
  const std::string& GetName() const { return name_; }
  void SetName(const std::string& Name);

 private:
  friend class TControl;
  std::function<void()> changed_;
  TColor color_ = clDefault;
  int size_ = 0;  // 0: the window's size
  bool bold_ = false;
  std::string name_;
};

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  std::string ClassName() const override { return "TControl"; }

  QWidget* Widget() const { return widget_; }

  TControl* GetParent() const { return parent_; }
  void SetParent(TControl* AParent);
  int ControlCount() const { return static_cast<int>(children_.size()); }
  TControl* Controls(int Index) const { return children_.at(static_cast<std::size_t>(Index)); }

  int GetLeft() const;
  int GetTop() const;
  int GetWidth() const;
  int GetHeight() const;
  void SetLeft(int Value);
  void SetTop(int Value);
  void SetWidth(int Value);
  void SetHeight(int Value);
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  int GetClientWidth() const;
  int GetClientHeight() const;
  // A control that works out its size late (a label that takes the size of its text) does it
  // now; the size getters and the layout of aligned children ask for it first.
  virtual void SettleSize() const {}

  bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent visible (a form: shown).
  virtual bool Showing() const;

  bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool Value);

  const std::string& GetHint() const { return hint_; }
  void SetHint(const std::string& Value);
  std::intptr_t GetTag() const { return tag_; }
  void SetTag(std::intptr_t Value) { tag_ = Value; }
  TAlign GetAlign() const { return align_; }
  void SetAlign(TAlign Value);

  TColor GetColor() const { return color_; }
  virtual void SetColor(TColor Value);
  TFont& Font() { return font_; }

  // Caption and Text are one value, as in the class library.
  std::string GetCaption() const { return GetText(); }
  void SetCaption(const std::string& Value) { SetText(Value); }
  virtual std::string GetText() const { return text_; }
  virtual void SetText(const std::string& Value);

  void Invalidate();
  void Repaint();
  void BringToFront();

  // Fires OnClick. Kinds whose click does more (a check box toggles, a button sets its
  // form's ModalResult) override it with what a user's click does.
  virtual void Click();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyDown;

  // User input as it arrives from the widget (also the test driver's entry points).
  virtual void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void UserMouseMove(TShiftState Shift, int X, int Y);
  virtual void UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void UserDblClick();
  // Returns false when a handler consumed the key (set it to 0).
  virtual bool UserKeyPress(char Key);
  virtual bool UserKeyDown(WORD Key, TShiftState Shift);

 protected:
  // Also for a control whose constructor (or a derived one) raised: BeforeDestruction
  // never runs then, and the widget must not outlive the control.
  ~TControl() override;
  void BeforeDestruction() override;
  // Unlinks from parent and children and frees the widget; a second call does nothing.
  void Detach();
  // Takes the widget this control owns; called once by the constructor of each kind.
  void SetWidget(QWidget* Widget);
  // The same for a control we paint ourselves: a plain face (paint::NewFace) at its first
  // size, painted through Paint.
  void SetPaintedWidget(int Width, int Height);
  // Where child controls go (a tab sheet's page, a group box's inside).
  virtual QWidget* ClientWidget() const { return widget_; }
  // Custom-drawn controls paint here; the default paints nothing of its own.
  void SetCustomPaint(bool Value);
  virtual void Paint(QPainter& Painter);
  virtual void Resized();
  virtual void TextChanged() {}
  void ApplyFont();
  void ApplyColor();
  // Styles a placed control now, before code changes its font or palette. The skin keeps the
  // font and palette a widget had when it was first styled and gives them back when it styles
  // it again (another skin); styled here, a control keeps what it kept when every control was
  // styled on being placed, though its window is styled when it first shows.
  void PolishPlaced();
  // Lays out the aligned children inside the client area.
  void AlignControls();
  // The widget's visible state follows Visible once the control has a parent; a form
  // (which has none) overrides this.
  virtual void ApplyVisible();
  // Every event of the widget passes here first; true consumes it.
  virtual bool WidgetEvent(QEvent* Event);
  // The setter of a property the control draws: stores it (GUI thread) and repaints.
  template <class T, class U>
  void StoreAndInvalidate(T& Field, const U& Value, std::source_location Setter = std::source_location::current()) {
    StoreAndShow(Field, Value, [this] { Invalidate(); }, Setter);
  }
  // Labels, panels and pictures: a left button released over the control is a click.
  void SetClickOnRelease(bool Value) { clickOnRelease_ = Value; }

 private:
  friend class ControlEventFilter;

  QPointer<QWidget> widget_;
  ControlEventFilter* filter_ = nullptr;
  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
  std::string text_;
  std::string hint_;
  std::intptr_t tag_ = 0;
  TAlign align_ = TAlign::alNone;
  TColor color_ = clDefault;
  TFont font_;
  bool visible_ = true;
  bool enabled_ = true;
  bool customPaint_ = false;
  bool clickOnRelease_ = false;
};

// Owned component by name, without regard to case, of the wanted kind (nullptr when
// there is none or it is of another kind).
template <class T>
T* FindControl(const TComponent* Owner, std::string_view Name) {
  return dynamic_cast<T*>(Owner ? Owner->FindComponent(Name) : nullptr);
}
