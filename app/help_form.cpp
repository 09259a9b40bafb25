/*
 * Gives the help window its name, caption, and 520 by 400 bounds at the origin.
 */
#include "app/help_form.h"

TfHelp::TfHelp(TComponent* AOwner) : TForm(AOwner) {
  SetName("fHelp");
  SetCaption("Direct help for the Wave Player or Refresher");
  SetBounds(0, 0, 520, 400);
}
