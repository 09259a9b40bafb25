/*
 * Builds the borderless, stay-on-top splash window, 420 by 240 and centred. It shows a picture
 * from the program folder across the top 150 pixels, the program's name in bold 20-point type
 * below it, and a "Close" button. A click on the window, the picture or the button each reaches a
 * handler that closes the window.
 */
#include "app/windows/splash_form.h"

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "platform/win/paths.h"

TFrmQmk::TFrmQmk(TComponent* AOwner) : TForm(AOwner) {
  SetUpCentredWindow(*this, "FrmQmk", "Sonobrite", TBorderStyle::bsNone, TFormStyle::fsStayOnTop, 420, 240);
  // Without its picture the splash still shows the name and the button.
  Image1 = Place<TImage>(this, this, "Image1", 0, 0, 420, 150);
  Image1->LoadFromFile(ResolveProgramPath(kSplashPicture));
  Image1->OnClick = [this](TObject*) { Image1Click(); };
  Label1 = Place<TLabel>(this, this, "Label1", 10, 156, 400, 36);
  // With AutoSize off the label keeps its 400-pixel width, so taCenter centres the name across the
  // window.
  Label1->SetAutoSize(false);
  Label1->SetAlignment(TAlignment::taCenter);
  Label1->Font().SetSize(20);
  Label1->Font().SetBold(true);
  Label1->SetCaption("Sonobrite");
  Button1 = PlaceButton(this, this, "Button1", "Close", 170, 202, 80, 28, &TFrmQmk::Button1Click);
  OnClick = [this](TObject*) { FormClick(); };
}
