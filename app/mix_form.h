#pragma once
// TfMix, "Play List": the mixer play list with its cross-over time.

#include "platform/forms/form.h"

class TOpenDialog;
class TRadioGroup;

class TfMix : public TForm {
 public:
  explicit TfMix(TComponent* AOwner);
  std::string ClassName() const override { return "TfMix"; }

  TRadioGroup* RadioGroup1;
  TOpenDialog* OpenDialog;
};
