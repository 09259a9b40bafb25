/*
 * Names, captions and sizes a 300 by 420 window with no controls.
 */
#include "app/skins_form.h"

TfSkins::TfSkins(TComponent* AOwner) : TForm(AOwner) {
  SetName("fSkins");
  SetCaption("Bars preference");
  SetBounds(0, 0, 300, 420);
}
