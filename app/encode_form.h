#pragma once
// TfEncode, "Wave to Mp3 file ": the tool that encodes a WAV file to MP3.

#include "platform/forms/form.h"

class TfEncode : public TForm {
 public:
  explicit TfEncode(TComponent* AOwner);
  std::string ClassName() const override { return "TfEncode"; }
};
