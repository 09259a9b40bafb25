#pragma once
// TfConvert, "MP3 To Wave file": the tool that converts an MP3 file to WAV.

#include "platform/forms/form.h"

class TfConvert : public TForm {
 public:
  explicit TfConvert(TComponent* AOwner);
  std::string ClassName() const override { return "TfConvert"; }
};
