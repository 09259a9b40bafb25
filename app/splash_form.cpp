/*
 * Builds the centred, borderless, stay-on-top splash with a large bold title. Its OK button and a
 * click anywhere on the form both close it.
 */
#include "app/splash_form.h"

#include "app/form_building.h"

#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_text.h"

TFrmQmk::TFrmQmk(TComponent* AOwner) : TForm(AOwner) {
  SetName("FrmQmk");
  SetCaption("Sonobrite");
  SetBorderStyle(TBorderStyle::bsNone);
  SetFormStyle(TFormStyle::fsStayOnTop);
  SetPosition(TPosition::poScreenCenter);
  SetBounds(0, 0, 360, 180);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  // With auto size off the label keeps its 340 width, so the centred caption sits mid-window.
  Label1->SetAutoSize(false);
  Label1->SetAlignment(TAlignment::taCenter);
  Label1->SetBounds(10, 40, 340, 40);
  Label1->Font().SetSize(18);
  Label1->Font().SetBold(true);
  Label1->SetCaption("Sonobrite");
  Button1 = Place<TButton>(this, this, "Button1", 140, 120, 80, 30);
  Button1->SetCaption("OK");
  Button1->OnClick = [this](TObject*) { Close(); };
  OnClick = [this](TObject*) { Close(); };
}
