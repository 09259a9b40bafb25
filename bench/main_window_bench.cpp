// The main program's start: from nothing to the main window's first showing done, offscreen
// on the virtual devices with the plug-in loaded from the program folder (the folder of this
// benchmark, where the build puts the plug-in and the shipped files). Reports milliseconds.
// Argument 1: a user's first start (empty settings and data folders, so the plug-in writes
// its defaults and the shipped files are copied); 0: a later start on what the first left.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/windows/main_form.h"
#include "app/program_windows.h"
#include "app/startup_wiring.h"
#include "bench/offscreen_program.h"
#include "platform/forms/application.h"

namespace {

// One start of the program to its main window's first showing done, and its close.
bool StartAndClose(benchmark::State* Timed) {
  TComponentPtr<TApplication> App(new TApplication());
  WireProgramStartUp();
  const TProgramWindows Windows = CreateProgramWindows(App.get());
  Windows.Form1->Show();
  App->ProcessMessages();
  const bool PlugIn = Windows.Form1->PlugInLoaded();
  if (Timed) Timed->PauseTiming();
  Windows.Form1->Close();
  App.reset();
  return PlugIn;
}

void BM_MainWindowStartup(benchmark::State& State) {
  const std::filesystem::path Temp = PrepareOffscreenProgram("auralux-bench");
  std::filesystem::remove_all(Temp);
  // A later start follows a first one, untimed.
  bool PlugIn = State.range(0) != 0 || StartAndClose(nullptr);
  for (auto _ : State) {
    PlugIn = StartAndClose(&State) && PlugIn;
    if (State.range(0) != 0) std::filesystem::remove_all(Temp);
    State.ResumeTiming();
  }
  std::filesystem::remove_all(Temp);
  if (!PlugIn) State.SkipWithError("the plug-in did not load from the program folder");
}
BENCHMARK(BM_MainWindowStartup)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
