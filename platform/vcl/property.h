#pragma once
// The first step of most property setters: store the new value and say whether it was
// new, so that the setter repaints or recomputes only when something changed.

template <class T, class U>
bool StoreChanged(T& Field, const U& Value) {
  if (Value == Field) return false;
  Field = Value;
  return true;
}
