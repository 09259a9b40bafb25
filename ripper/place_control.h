#pragma once
// The few ways the ripper's windows build themselves: a control of kind T owned by Owner,
// named and bounded as the window's design gives it, on Parent; a timer, off until it is
// enabled; and a centred dialog window of a fixed size.

#include <functional>
#include <string>

#include "platform/forms/control.h"
#include "platform/forms/form.h"
#include "platform/forms/timer.h"

template <class T>
T* PlaceControl(TComponent* Owner, TControl* Parent, const char* Name, int Left, int Top, int Width, int Height) {
  auto* C = new T(Owner);
  C->SetName(Name);
  C->SetBounds(Left, Top, Width, Height);
  C->SetParent(Parent);
  return C;
}

inline TTimer* MakeTimer(TComponent* Owner, const char* Name, unsigned IntervalMs, std::function<void()> OnTimer) {
  auto* Timer = new TTimer(Owner);
  Timer->SetName(Name);
  Timer->SetEnabled(false);
  Timer->SetInterval(IntervalMs);
  Timer->OnTimer = [OnTimer = std::move(OnTimer)](TObject*) { OnTimer(); };
  return Timer;
}

inline void SetUpDialog(TForm& Dialog, const char* Name, const char* Caption, int Width, int Height) {
  Dialog.SetName(Name);
  Dialog.SetCaption(Caption);
  Dialog.SetBorderStyle(TBorderStyle::bsDialog);
  Dialog.SetPosition(TPosition::poScreenCenter);
  Dialog.SetBounds(0, 0, Width, Height);
}
