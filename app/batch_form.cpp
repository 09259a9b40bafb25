#include "app/batch_form.h"

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("MainForm");
  SetCaption("Mp3 and Wav batch restoration and Mp3 converter Tool");
  SetBounds(0, 0, 760, 560);
}
