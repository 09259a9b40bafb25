#pragma once
// TMainForm, "Mp3 and Wav batch restoration and Mp3 converter Tool": batch restoration of MP3 and WAV files.

#include "platform/forms/form.h"

class TMainForm : public TForm {
 public:
  explicit TMainForm(TComponent* AOwner);
  std::string ClassName() const override { return "TMainForm"; }
};
