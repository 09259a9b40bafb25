// A 60 s 44.1 kHz stereo WAV file rendered by the trigger into an MP3 file at 128 kbit/s:
// through the equalizer and the effect plug-in as the refresher wires them, and straight
// into the encoder. The counter x_realtime is seconds of audio per second of wall time; the
// work runs on the trigger's and the encoder's threads, so the times are wall times.
//
// The plug-in (dsp_viv.so) and the encoder library (lame_enc.so) are loaded from the
// program folder, the benchmark's own; settings go to a temporary folder.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/wave_file.h"
#include "platform/vcl/component.h"
#include "platform/win/messages.h"
#include "plugin/settings.h"
#include "bench/test_signal.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr int kSeconds = 60;
// The main window's trigger and equalizer settings.
constexpr std::int32_t kTriggerBufferSize = 8192;
constexpr std::int32_t kEqualizerFFTLength = 2048;

// A folder of its own for the source, the target and the settings store, removed at exit.
class TBenchFolder {
 public:
  TBenchFolder() {
    char Template[] = "/tmp/auralux-mp3-bench-XXXXXX";
    path_ = ::mkdtemp(Template);
    ::setenv("AURALUX_CONFIG_DIR", path_.c_str(), 1);
    ::setenv("AURALUX_DATA_DIR", path_.c_str(), 1);
  }
  ~TBenchFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(path_, Ignored);
  }
  std::string File(const char* Name) const { return (path_ / Name).string(); }

 private:
  std::filesystem::path path_;
};

TBenchFolder& Folder() {
  static TBenchFolder F;
  return F;
}

// The test signal, written once.
const std::string& SourceFile() {
  static const std::string Name = [] {
    const std::string Path = Folder().File("source.wav");
    WriteTestSignalWav(Path, kRate, kSeconds);
    return Path;
  }();
  return Name;
}

// Every effect of the plug-in on, as its first Init reads them from the store.
void StoreAllEffectsOn() {
  Folder();
  TPluginSettings Settings;
  Settings.Sliders = {72, 60, 50, 60, 50, 100, 60, 50, 60, 50};
  Settings.Boosted = true;
  Settings.WindowState = kWindowHidden;
  SaveSettings(Settings, 1.0);
}

// The file pulled by the trigger into an MP3 encoder at 128 kbit/s; Through, when given,
// sits between the trigger and the encoder.
struct TRenderChain {
  TRenderChain() {
    RegisterWaveFileClass();
    File = new TMMAudioFile(Owner.get());
    File->SetFileName(SourceFile());
    Trigger = new TMMTrigger(Owner.get());
    Trigger->SetBufferSize(kTriggerBufferSize);
    Trigger->SetInput(File);
    Trigger->OnStop = [this](TObject*) { Stopped = true; };
    Encoder = new mmlame::TMMMP3Encoder(Owner.get());
    Encoder->SetBitrate(128);
    Encoder->SetFileName(Folder().File("target.mp3"));
    Encoder->OnBufferReady = [this](TObject*, PWaveHdr H) { Encoded += H->dwBytesRecorded; };
  }
  void Link(TMMDSPComponent* Last) { Encoder->SetInput(Last); }

  // One whole run: the file from its start to the completed target. False when the target
  // came out short.
  bool Run() {
    Stopped = false;
    Encoded = 0;
    Trigger->StartTrigger();
    PumpMainLoop(600000, [this] { return Stopped.load(); });
    Trigger->CloseTrigger();
    // 128 kbit/s over the whole file.
    return Encoded >= std::int64_t{128000 / 8} * kSeconds;
  }

  TComponentPtr<TComponent> Owner{new TComponent(nullptr)};
  TMMAudioFile* File;
  TMMTrigger* Trigger;
  mmlame::TMMMP3Encoder* Encoder;
  std::atomic<bool> Stopped{false};
  std::atomic<std::int64_t> Encoded{0};
};

// False, with the benchmark skipped, when the encoder library is not in the program folder.
bool EncoderThere(benchmark::State& State) {
  if (mmlame::LoadLameEncoder()) return true;
  State.SkipWithError("lame_enc.so is not in the program folder");
  return false;
}

void Report(benchmark::State& State) {
  State.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(State.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

void BM_RefreshToMp3(benchmark::State& State) {
  if (!EncoderThere(State)) return;
  StoreAllEffectsOn();
  TRenderChain C;
  auto* Eq = new TMMEqualizer(C.Owner.get());
  Eq->SetFFTLength(kEqualizerFFTLength);
  Eq->SetWindow(TMMFFTWindow::fwHanning);
  // One third-octave band each from 20 Hz to 20 kHz, with the gains of a user's curve.
  for (int B = 0; B < 31; ++B) {
    const double Centre = 1000.0 * std::pow(2.0, (B - 17) / 3.0);
    Eq->GetFilters()->Add(new TMMEQFilter(static_cast<float>(Centre * 0.891), static_cast<float>(Centre * 1.122),
                                          static_cast<float>((B * 7) % 25 - 12)));
  }
  auto* Plugin = new TMMDSPPlugin(C.Owner.get());
  Eq->SetInput(C.Trigger);
  Plugin->SetInput(Eq);
  C.Link(Plugin);
  if (!Plugin->LoadPlugIn("DSP_VIV.DLL")) {
    State.SkipWithError("dsp_viv.so is not in the program folder");
    return;
  }
  Plugin->SelectModule(0);
  Plugin->InitModule();
  if (!Plugin->IsModuleActive()) {
    State.SkipWithError("the plug-in's module did not start");
    return;
  }
  for (auto _ : State) {
    if (!C.Run()) {
      State.SkipWithError("the MP3 target came out short");
      break;
    }
  }
  Report(State);
  Plugin->UnloadPlugIn();
}
BENCHMARK(BM_RefreshToMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeMp3Only(benchmark::State& State) {
  if (!EncoderThere(State)) return;
  TRenderChain C;
  C.Link(C.Trigger);
  for (auto _ : State) {
    if (!C.Run()) {
      State.SkipWithError("the MP3 target came out short");
      break;
    }
  }
  Report(State);
}
BENCHMARK(BM_EncodeMp3Only)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
