#pragma once
// TfHelp, "Direct help for the Wave Player or Refresher": help texts for the player and refresher.

#include "platform/forms/form.h"

class TfHelp : public TForm {
 public:
  explicit TfHelp(TComponent* AOwner);
  std::string ClassName() const override { return "TfHelp"; }
};
