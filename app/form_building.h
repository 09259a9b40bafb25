#pragma once
// How the program's windows place their parts in code: a named control on a parent at its
// design bounds, or a named component without a place.

#include <string>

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
