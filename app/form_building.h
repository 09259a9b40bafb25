#pragma once
// How the program's windows place their parts in code: a named control on a parent at its
// design bounds, or a named component without a place.

#include <string>

#include "platform/forms/controls_text.h"
#include "platform/forms/form.h"

template <class T>
T* Place(TForm* Form, TControl* Parent, const std::string& Name, int Left, int Top, int Width, int Height) {
  auto* C = new T(Form);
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

// A label with its caption on a form, as wide as its text.
inline TLabel* PlaceLabel(TForm* Form, const std::string& Name, const std::string& Caption, int Left, int Top) {
  return PlaceCaptioned<TLabel>(Form, Form, Name, Caption, Left, Top, 0, 16);
}
