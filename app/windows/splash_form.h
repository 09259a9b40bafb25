#pragma once
// TFrmQmk: the splash shown while the program starts, later the about box. A click on the
// window, on its picture or on "Close" closes it. GUI thread only.

#include "platform/forms/form.h"

class TButton;
class TImage;
class TLabel;

// The splash's picture, in the program folder.
inline constexpr const char* kSplashPicture = "splash.png";

class TFrmQmk : public TForm {
 public:
  explicit TFrmQmk(TComponent* AOwner);
  std::string ClassName() const override { return "TFrmQmk"; }
  TImage* Image1;
  TLabel* Label1;
  TButton* Button1;

  void FormClick() { Close(); }
  void Image1Click() { Close(); }
  void Button1Click() { Close(); }
};
