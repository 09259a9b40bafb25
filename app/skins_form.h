#pragma once
// TfSkins, "Bars preference": the skin chooser.

#include "platform/forms/form.h"

class TfSkins : public TForm {
 public:
  explicit TfSkins(TComponent* AOwner);
  std::string ClassName() const override { return "TfSkins"; }
};
