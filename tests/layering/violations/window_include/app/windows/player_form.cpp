#include "app/windows/player_form.h"
#include "app/windows/help_form.h"

// Opening the help is fine; choosing its tab reaches into it.
void TFrmWavFile::Button1Click() {
  OpenWindow(windows_.fHelp);
  windows_.fHelp->TabSheet1->Show();
}
