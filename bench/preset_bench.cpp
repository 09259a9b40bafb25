// A preset chosen on the main window: from the call that loads the 31 faders of a preset
// (read from "Equalizer.dat") to the equalizer's new kernel in place, with the equalizer
// running at 44.1 kHz 16-bit stereo and the main window's 2048-point setting. Two presets
// that differ in every band take turns, so each load moves all 31 sliders. Reports
// microseconds, and the kernel designs per load (more than one is a fault).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/windows/main_form.h"
#include "app/program_windows.h"
#include "app/startup_wiring.h"
#include "bench/offscreen_program.h"
#include "engine/equalizer.h"
#include "engine/pcm.h"
#include "platform/forms/application.h"
#include "platform/forms/bitmap_slider.h"

namespace {

void BM_PresetLoad31Bands(benchmark::State& State) {
  const std::filesystem::path Temp = PrepareOffscreenProgram("auralux-preset-bench");
  {
    TComponentPtr<TApplication> App(new TApplication());
    WireProgramStartUp();
    const TProgramWindows Windows = CreateProgramWindows(App.get());
    TForm1* Main = Windows.Form1;
    Main->Show();
    App->ProcessMessages();

    const char* Presets[2] = {"Bench Up", "Bench Down"};
    for (int P = 0; P < 2; ++P) {
      for (int k = 0; k < kBandCount; ++k) Main->Sliders[k]->SetPosition(P == 0 ? k % 12 + 1 : -(k % 12) - 1);
      Main->SavePresetFaders(Presets[P]);
    }
    WAVEFORMATEX Format{};
    MakePcmFormat(Format, 16, 2, 44100);
    Main->EQStereo->SetWaveFormat(&Format);
    Main->EQStereo->Open();

    const std::uint64_t Before = Main->EQStereo->GetKernelDesigns();
    std::int64_t Loads = 0;
    for (auto _ : State) Main->LoadPresetFaders(Presets[Loads++ % 2]);
    const double DesignsPerLoad = static_cast<double>(Main->EQStereo->GetKernelDesigns() - Before) / static_cast<double>(Loads);
    State.counters["designs_per_load"] = DesignsPerLoad;
    if (!Main->EQStereo->GetActive()) State.SkipWithError("the equalizer did not open");
    else if (DesignsPerLoad != 1.0) State.SkipWithError("a preset load designed the kernel more than once");

    Main->EQStereo->Close();
    Main->Close();
  }
  std::filesystem::remove_all(Temp);
}
BENCHMARK(BM_PresetLoad31Bands)->Unit(benchmark::kMicrosecond);

}  // namespace
