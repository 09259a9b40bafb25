// The batch window's restoration over ten 30 s MP3 files (44.1 kHz stereo, 128 kbit/s):
// each decoded, run through the effect plug-in, encoded at 192 kbit/s (the list's first
// choice), tagged and moved into another folder, one after the other, as a user's run does.
// Counters: files_per_min, and x_realtime (seconds of audio per second of wall time). The
// work runs on the trigger's and the encoder's threads, so the times are wall times.
//
// The plug-in (dsp_viv.so), the encoder (bladeenc.so) and the MPEG library (doreze32.so)
// are loaded from the program folder, the benchmark's own; files and settings go to a
// temporary folder.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/logic/batch_restoration.h"
#include "engine/dsp_plugin.h"
#include "media/mp3_encoder_blade.h"
#include "media/mpeg_file.h"
#include "media/wave_file.h"
#include "platform/vcl/component.h"
#include "platform/win/messages.h"
#include "plugin/settings.h"
#include "bench/test_signal.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10;
constexpr int kSeconds = 30;
constexpr DWORD kRate = 44100;

// Restores Files into Out with Chain; the number restored.
int Restore(const TRestorationChain& Chain, std::vector<TRestoreSource> Files, const fs::path& Out) {
  TBatchRestoration Loop(Chain);
  int Restored = 0;
  Loop.OnFinish = [&Restored](int Count, int) { Restored = Count; };
  Loop.OnTagFor = [](const std::string& Source, TID3v1Tag& Tag) { Tag.LoadFromFile(Source); };
  // Each pass replaces the targets of the one before.
  Loop.OnAskReplace = [](const std::vector<std::string>&) { return true; };
  Loop.Start(std::move(Files), 0, Out.string());
  PumpMainLoop(3600000, [&Loop] { return !Loop.Running(); });
  return Restored;
}

// The 30 s test signal as WAV, restored once into an MP3 without effect
// (at the chain's design rate, 128 kbit/s), then copied to ten sources in Folder/in.
std::vector<TRestoreSource> MakeSources(const TRestorationChain& Chain, const fs::path& Folder) {
  const fs::path In = Folder / "in";
  fs::create_directories(In);
  WriteTestSignalWav((Folder / "tone.wav").string(), kRate, kSeconds);
  if (Restore(Chain, {{Folder.string() + "/", "tone.wav", false}}, Folder) != 1) return {};
  std::vector<TRestoreSource> Sources;
  for (int I = 0; I < kFiles; ++I) {
    const std::string Name = "song" + std::to_string(I) + ".mp3";
    fs::copy_file(Folder / "tone_EQ.Mp3", In / Name);
    Sources.push_back({In.string() + "/", Name, false});
  }
  return Sources;
}

void BM_BatchRestore(benchmark::State& State) {
  const fs::path Folder = fs::temp_directory_path() / ("auralux-batch-bench-" + std::to_string(::getpid()));
  fs::create_directories(Folder / "out");
  ::setenv("AURALUX_CONFIG_DIR", Folder.c_str(), 1);
  ::setenv("AURALUX_DATA_DIR", Folder.c_str(), 1);
  RegisterWaveFileClass();
  RegisterMpegFileClass();
  TComponentPtr<TComponent> Owner(new TComponent(nullptr));
  const TRestorationChain Chain = MakeRestorationChain(Owner.get());
  const std::vector<TRestoreSource> Sources = MakeSources(Chain, Folder);
  Chain.mp3Encoder->SetBitrate(mmblade::TMMBitrates::br192);
  // The plug-in with its window hidden, as its first Init reads the store.
  TPluginSettings Settings;
  Settings.WindowState = kWindowHidden;
  SaveSettings(Settings, 1.0);
  if (Sources.empty()) {
    State.SkipWithError("bladeenc.so did not encode (is it in the program folder?)");
  } else if (!Chain.DSPPlugin->LoadPlugIn("DSP_VIV.DLL")) {
    State.SkipWithError("dsp_viv.so is not in the program folder");
  } else {
    Chain.DSPPlugin->SelectModule(0);
    Chain.DSPPlugin->InitModule();
    double Seconds = 0;
    for (auto _ : State) {
      const auto Begin = std::chrono::steady_clock::now();
      if (Restore(Chain, Sources, Folder / "out") != kFiles) {
        State.SkipWithError("not every file was restored (is doreze32.so in the program folder?)");
        break;
      }
      Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
    }
    if (Seconds > 0) State.counters["files_per_min"] = static_cast<double>(State.iterations()) * kFiles * 60 / Seconds;
    State.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(State.iterations()) * kFiles * kSeconds, benchmark::Counter::kIsRate);
    Chain.DSPPlugin->UnloadPlugIn();
  }
  std::error_code Ignored;
  fs::remove_all(Folder, Ignored);
}
BENCHMARK(BM_BatchRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
