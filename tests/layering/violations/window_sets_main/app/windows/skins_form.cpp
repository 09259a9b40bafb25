#include "app/windows/skins_form.h"
#include "app/windows/main_form.h"

// Handed the main window, the chooser sets its analyzer itself.
TfSkins::TfSkins(TComponent* AOwner, TForm1& Main) : TForm(AOwner), main_(Main) {}

void TfSkins::Button2Click() { main_.spec->SetColor(clBlack); }
