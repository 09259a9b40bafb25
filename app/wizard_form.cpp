/*
 * Sets up the wizard window: named "Form2", 520 by 380, centred on the screen.
 */
#include "app/wizard_form.h"

TForm2::TForm2(TComponent* AOwner) : TForm(AOwner) {
  SetName("Form2");
  SetCaption("Step by step ");
  SetBounds(0, 0, 520, 380);
  SetPosition(TPosition::poScreenCenter);
}
