#pragma once
// TForm2, "Step by step ": the sound setup wizard.

#include "platform/forms/form.h"

class TForm2 : public TForm {
 public:
  explicit TForm2(TComponent* AOwner);
  std::string ClassName() const override { return "TForm2"; }
};
