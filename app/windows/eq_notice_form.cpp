/*
 * A small always-on-top notice: ShowNotice sets its text, shows it and starts a two-second timer,
 * whose tick closes the window and stops the timer again, so each notice stays up for one
 * interval.
 */
#include "app/windows/eq_notice_form.h"

#include "platform/forms/controls_text.h"
#include "platform/forms/form_building.h"
#include "platform/forms/timer.h"

TfEq::TfEq(TComponent* AOwner) : TForm(AOwner) {
  SetUpCentredWindow(*this, "fEq", "Tonvera", TBorderStyle::bsToolWindow, TFormStyle::fsStayOnTop, 260, 60);
  Label1 = Place<TLabel>(this, this, "Label1", 10, 18, 240, 24);
  Label1->SetAutoSize(false);
  Label1->SetAlignment(TAlignment::taCenter);
  Label1->Font().SetBold(true);
  Label1->SetCaption("Graphic Equalizer On");
  Timer1 = MakeTimer(this, "Timer1", 2000, [this](TObject*) { Timer1Timer(); });
}

void TfEq::ShowNotice(const std::string& Text) {
  Timer1->SetEnabled(true);
  Label1->SetCaption(Text);
  Show();
}

void TfEq::Timer1Timer() {
  Close();
  Timer1->SetEnabled(false);
}
