#pragma once
// TfNormalize, "Normalize Wave file": the tool that normalises a WAV file.

#include "platform/forms/form.h"

class TfNormalize : public TForm {
 public:
  explicit TfNormalize(TComponent* AOwner);
  std::string ClassName() const override { return "TfNormalize"; }
};
