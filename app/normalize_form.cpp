/*
 * Builds the empty "Normalize Wave file" window, 420 by 240.
 */
#include "app/normalize_form.h"

TfNormalize::TfNormalize(TComponent* AOwner) : TForm(AOwner) {
  SetName("fNormalize");
  SetCaption("Normalize Wave file");
  SetBounds(0, 0, 420, 240);
}
