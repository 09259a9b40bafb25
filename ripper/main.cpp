// discgrab: the CD ripper. Its command line only carries the CD library's "/G" flag,
// which the start-up hands to the CD reader.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/termination_signals.h"
#include "ripper/cd_main_form.h"
#include "ripper/discgrab_startup.h"

int main(int argc, char** argv) {
  TComponentPtr<TApplication> App(new TApplication());
  App->Initialize();
  App->SetTitle("Trackpull");
  InitializeDiscGrab(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  App->CreateForm<TCDMainForm>();
  CloseOnTerminationSignals();
  // Non-zero when a close that a signal started could not do all it was asked.
  return App->Run();
}
