// The main program's start and preset loads on the largest files a user may have: a preset
// file of 10,000 presets of 31 faders (3.4 MB), and a skin whose style sheet is at the size
// limit. Each start runs from nothing to the main window's first showing done, offscreen on
// the virtual devices (as BM_MainWindowStartup); reports milliseconds, the preset loads
// microseconds (compare with BM_PresetLoad31Bands on the shipped file).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/windows/main_form.h"
#include "app/program_windows.h"
#include "app/startup_wiring.h"
#include "app/logic/stored_settings.h"
#include "app/logic/user_data.h"
#include "bench/offscreen_program.h"
#include "platform/forms/application.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/skin.h"
#include "platform/win/paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPresets = 10000;

// A user's preset file and name list of kPresets presets, written as the program writes them.
void WriteLargePresetFiles() {
  std::string Presets = "[OpenDlg]\r\nInitialDir=/\r\n", Names;
  for (int P = 0; P < kPresets; ++P) {
    const std::string Name = "Preset " + std::to_string(P);
    Presets += "[" + Name + "]\r\n";
    for (int k = 1; k <= 31; ++k) Presets += "Fader" + std::to_string(k) + "=" + std::to_string((P + k) % 25 - 12) + "\r\n";
    Names += Name + "\r\n";
  }
  std::ofstream(PresetFilePath(), std::ios::binary) << Presets;
  std::ofstream(PresetListPath(), std::ios::binary) << Names;
}

// The files as a start finds them: written long before.
void AgeUserFiles() {
  for (const std::string& File : {PresetFilePath(), PresetListPath(), DefaultProjectPath()})
    fs::last_write_time(File, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// Runs one start per iteration on the user files PrepareFiles leaves (after a first start
// that seeded the folders); Check tells what the start must show, "" when it did.
template <class Prepare, class Check>
void TimeStarts(benchmark::State& State, const std::string& Tag, Prepare PrepareFiles, Check Checked) {
  const fs::path Temp = PrepareOffscreenProgram(Tag);
  bool Started = false;
  for (auto _ : State) {
    State.PauseTiming();
    if (!Started) {
      TComponentPtr<TApplication> First(new TApplication());
      WireProgramStartUp();
      PrepareFiles();
      Started = true;
    }
    AgeUserFiles();
    State.ResumeTiming();
    TComponentPtr<TApplication> App(new TApplication());
    WireProgramStartUp();
    const TProgramWindows Windows = CreateProgramWindows(App.get());
    Windows.Form1->Show();
    App->ProcessMessages();
    State.PauseTiming();
    if (const std::string Fault = Checked(*Windows.Form1); !Fault.empty()) State.SkipWithError(Fault.c_str());
    Windows.Form1->Close();
    App.reset();
    State.ResumeTiming();
  }
  fs::remove_all(Temp);
}

void BM_StartWithLargePresetFile(benchmark::State& State) {
  TimeStarts(State, "auralux-large-presets-bench", [] {
    WriteLargePresetFiles();
    WriteMainInteger(storekey::Presets, kPresets - 1);
  }, [](TForm1& Main) {
    return Main.LEDLAB->GetCaption() == "PRESET 9999" ? std::string() : "the last preset was not chosen";
  });
}
BENCHMARK(BM_StartWithLargePresetFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartWithLargestSkin(benchmark::State& State) {
  TimeStarts(State, "auralux-largest-skin-bench", [] {
    // Rules for every control name of the main window's kind, up to the limit.
    std::string Style = "QWidget { background: #202028; color: #e0e0e0; }\n";
    for (int N = 0; Style.size() + 200 < kLargestStyleSheet; ++N)
      Style += "QPushButton#Button" + std::to_string(N) + ":hover, QLabel#Label" + std::to_string(N) +
               " { color: #" + std::to_string(100000 + N % 800000) + "; border: 1px solid #445566; }\n";
    const std::string Skin = UserDataFolder() + "/largest.skn";
    std::ofstream(Skin) << "AURALUX-SKIN 1\nname: Largest\n@style\n" << Style << "@end\n";
    WriteMainString(storekey::Skin, Skin);
  }, [](TForm1& Main) {
    return Main.SkinData1->GetSkinFile() == UserDataFolder() + "/largest.skn" ? std::string() : "the skin did not load";
  });
}
BENCHMARK(BM_StartWithLargestSkin)->Unit(benchmark::kMillisecond)->Iterations(5);

// BM_PresetLoad31Bands's loads on the large preset file.
void PresetLoadOnLargeFile(benchmark::State& State) {
  const fs::path Temp = PrepareOffscreenProgram("auralux-large-preset-load-bench");
  {
    TComponentPtr<TApplication> App(new TApplication());
    WireProgramStartUp();
    WriteLargePresetFiles();
    AgeUserFiles();
    const TProgramWindows Windows = CreateProgramWindows(App.get());
    TForm1* Main = Windows.Form1;
    Main->Show();
    App->ProcessMessages();
    std::int64_t Loads = 0;
    const std::string Presets[2] = {"Preset 1234", "Preset 8765"};
    for (auto _ : State) Main->LoadPresetFaders(Presets[Loads++ % 2]);
    Main->Close();
  }
  fs::remove_all(Temp);
}
const auto* const kPresetLoadOnLargeFile =
    benchmark::RegisterBenchmark("BM_PresetLoad31Bands/presets:10000", PresetLoadOnLargeFile)
        ->Unit(benchmark::kMicrosecond);

}  // namespace
