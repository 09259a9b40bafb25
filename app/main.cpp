// auralux: the real-time equalizer program. No arguments are read.
#include "app/program_windows.h"
#include "app/startup_wiring.h"
#include "platform/forms/application.h"
#include "platform/forms/termination_signals.h"

int main() {
  TComponentPtr<TApplication> App(new TApplication());
  WireProgramStartUp();
  CreateProgramWindows(App.get());
  CloseOnTerminationSignals();
  return App->Run();
}
