#pragma once
// TfEq, "Tonvera": the short notice that the equalizer went on or off.

#include <string>

#include "platform/forms/form.h"

class TLabel;
class TTimer;

class TfEq : public TForm {
 public:
  explicit TfEq(TComponent* AOwner);
  std::string ClassName() const override { return "TfEq"; }

  TLabel* Label1;
  TTimer* Timer1;

  // Shows Text; the notice closes itself after two seconds.
  void ShowNotice(const std::string& Text);
  void Timer1Timer();
};
