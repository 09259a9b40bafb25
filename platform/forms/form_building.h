#pragma once
// How windows built in code place their parts: a named control on a parent at its design
// bounds (a button bound to its handler, a number control with its range), a named component
// without a place, a timer that is off until enabled, and a window (a dialog among them)
// centred at its design size. The programs' windows all build themselves this way.

#include <string>

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form.h"
#include "platform/forms/timer.h"

// SetParent keeps the control's geometry and SetBounds lays an aligned control (a status bar)
// out again on its parent, so the design bounds hold whichever comes first. What follows the
// bounds goes to the control's constructor (a combo box's style).
template <class T, class... TMade>
T* Place(TForm* Form, TControl* Parent, const std::string& Name, int Left, int Top, int Width, int Height,
         TMade... Made) {
  auto* C = new T(Form, Made...);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(Left, Top, Width, Height);
  return C;
}

template <class T>
T* Make(TComponent* Owner, const std::string& Name) {
  auto* C = new T(Owner);
  C->SetName(Name);
  return C;
}

// A control with its caption (a label, button, box or group) at its design bounds.
template <class T>
T* PlaceCaptioned(TForm* Form, TControl* Parent, const std::string& Name, const std::string& Caption, int Left,
                  int Top, int Width, int Height) {
  T* C = Place<T>(Form, Parent, Name, Left, Top, Width, Height);
  C->SetCaption(Caption);
  return C;
}

// A push button with its caption at its design bounds whose click runs one of the window's
// own handlers, on the GUI thread as every click does.
template <class TWindow>
TButton* PlaceButton(TWindow* Window, TControl* Parent, const std::string& Name, const std::string& Caption, int Left,
                     int Top, int Width, int Height, void (TWindow::*OnClick)()) {
  auto* B = PlaceCaptioned<TButton>(Window, Parent, Name, Caption, Left, Top, Width, Height);
  B->OnClick = [Window, OnClick](TObject*) { (Window->*OnClick)(); };
  return B;
}

// A number control (a spin edit, a number edit, a wheel) at its design bounds with its
// range and its first value; the range comes first so that the value is kept within it.
template <class T>
T* PlaceRanged(TForm* Form, TControl* Parent, const std::string& Name, int Left, int Top, int Width, int Height,
               int MinValue, int MaxValue, int Value) {
  T* C = Place<T>(Form, Parent, Name, Left, Top, Width, Height);
  C->SetMinValue(MinValue);
  C->SetMaxValue(MaxValue);
  C->SetValue(Value);
  return C;
}

// A label with its caption on a form, as wide as its text.
inline TLabel* PlaceLabel(TForm* Form, const std::string& Name, const std::string& Caption, int Left, int Top) {
  return PlaceCaptioned<TLabel>(Form, Form, Name, Caption, Left, Top, 0, 16);
}

// A timer that stays off until the window enables it; OnTimer may be bound here or later,
// with the window's other handlers.
inline TTimer* MakeTimer(TComponent* Owner, const std::string& Name, unsigned IntervalMs,
                         TNotifyEvent OnTimer = nullptr) {
  auto* Timer = Make<TTimer>(Owner, Name);
  Timer->SetEnabled(false);
  Timer->SetInterval(IntervalMs);
  Timer->OnTimer = std::move(OnTimer);
  return Timer;
}

// A window of its design size, centred on the screen when shown, in its border (a tool window,
// a frameless splash) and its style (a stay-on-top notice keeps above the program's others).
inline void SetUpCentredWindow(TForm& Window, const std::string& Name, const std::string& Caption, TBorderStyle Border,
                               TFormStyle Style, int Width, int Height) {
  Window.SetName(Name);
  Window.SetCaption(Caption);
  Window.SetBorderStyle(Border);
  Window.SetFormStyle(Style);
  Window.SetPosition(TPosition::poScreenCenter);
  Window.SetBounds(0, 0, Width, Height);
}

// A dialog window of a fixed size, centred on the screen when shown.
inline void SetUpDialog(TForm& Dialog, const std::string& Name, const std::string& Caption, int Width, int Height) {
  SetUpCentredWindow(Dialog, Name, Caption, TBorderStyle::bsDialog, TFormStyle::fsNormal, Width, Height);
}
