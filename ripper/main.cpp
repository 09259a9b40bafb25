// discgrab: the CD ripper. It reads no command line of its own (the CD reader looks for
// "/G" itself).
#include <exception>

#include "platform/forms/application.h"
#include "platform/forms/termination_signals.h"
#include "ripper/cd_main_form.h"
#include "ripper/discgrab_startup.h"

int main() {
  TComponentPtr<TApplication> App(new TApplication());
  App->Initialize();
  App->SetTitle("Trackpull");
  InitializeDiscGrab();
  App->CreateForm<TCDMainForm>();
  CloseOnTerminationSignals();
  App->Run();
  return 0;
}
