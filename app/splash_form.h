#pragma once
// TFrmQmk: the splash shown while the program starts, later the about box.

#include "platform/forms/form.h"

class TButton;
class TLabel;

class TFrmQmk : public TForm {
 public:
  explicit TFrmQmk(TComponent* AOwner);
  std::string ClassName() const override { return "TFrmQmk"; }
  TLabel* Label1;
  TButton* Button1;
};
