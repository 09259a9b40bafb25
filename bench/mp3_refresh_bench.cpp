// A 60 s 44.1 kHz stereo WAV file rendered by the trigger into an MP3 file at 128 kbit/s:
// refreshed by the player window through the main window's road (the analysis nodes, the
// equalizer and the effect plug-in with every effect on), and straight into the encoder.
// The counter x_realtime is seconds of audio per second of wall time; the work runs on the
// trigger's and the encoder's threads, so the times are wall times. The pair runs twice:
// free on every core, and with the whole process held to one core.
//
// BM_EncodeRefreshedPcm encodes what the refresh hands its encoder (the PCM the player's
// WAV refresh writes) straight into the encoder: the least a refresh can take, since the
// library works harder on the refreshed sound (every effect on) than on the source, and
// the refresh's MP3 stream is byte for byte the encoding of that PCM.
//
// The plug-in (dsp_viv.so) and the encoder library (lame_enc.so) are loaded from the
// program folder, the benchmark's own; settings go to a temporary folder. The windows are
// made offscreen on the virtual devices.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>

#include "app/windows/main_form.h"
#include "app/windows/player_form.h"
#include "app/program_windows.h"
#include "app/logic/refresh_target.h"
#include "app/startup_wiring.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/pcm.h"
#include "engine/trigger.h"
#include "media/audio_file.h"
#include "media/mp3_encoder_lame.h"
#include "media/wave_file.h"
#include "media/wave_object.h"
#include "platform/forms/application.h"
#include "platform/vcl/component.h"
#include "platform/win/messages.h"
#include "bench/all_effects_on.h"
#include "bench/bench_folder.h"
#include "bench/test_signal.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr int kSeconds = 60;
// The main window's trigger setting.
constexpr std::int32_t kTriggerBufferSize = 8192;

// The folder of the source, the target and the settings store.
TBenchFolder& Folder() {
  static TBenchFolder F("auralux-mp3-bench", true);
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

// The file pulled by the trigger into an MP3 encoder at 128 kbit/s; Through, when given,
// sits between the trigger and the encoder.
struct TRenderChain {
  explicit TRenderChain(const std::string& Source) {
    RegisterWaveFileClass();
    File = new TMMAudioFile(Owner.get());
    File->SetFileName(Source);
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

// The whole process on one core while this lives: every thread it has now, and so every
// thread they start, which inherits the mask. The masks it found come back at the end.
class THeldToOneCore {
 public:
  THeldToOneCore() {
    cpu_set_t Allowed;
    CPU_ZERO(&Allowed);
    sched_getaffinity(0, sizeof Allowed, &Allowed);
    int First = 0;
    while (First < CPU_SETSIZE - 1 && !CPU_ISSET(First, &Allowed)) ++First;
    cpu_set_t One;
    CPU_ZERO(&One);
    CPU_SET(First, &One);
    std::error_code Error;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task", Error)) {
      const pid_t Thread = static_cast<pid_t>(std::stol(Task.path().filename().string()));
      cpu_set_t Mask;
      if (sched_getaffinity(Thread, sizeof Mask, &Mask) != 0) continue;
      if (sched_setaffinity(Thread, sizeof One, &One) == 0) saved_.emplace_back(Thread, Mask);
    }
  }
  ~THeldToOneCore() {
    for (const auto& [Thread, Mask] : saved_) sched_setaffinity(Thread, sizeof Mask, &Mask);
  }
  THeldToOneCore(const THeldToOneCore&) = delete;
  THeldToOneCore& operator=(const THeldToOneCore&) = delete;

 private:
  std::vector<std::pair<pid_t, cpu_set_t>> saved_;
};

// Body(Player) with the program's windows made and the source loaded in the player: the
// plug-in with every effect on, a user's curve on the sliders, the encoder at 128 kbit/s.
// The benchmark is skipped when the plug-in did not load.
template <class TBody>
void WithRefreshWindows(benchmark::State& State, TBody Body) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("AURALUX_AUDIO", "virtual", 0);
  Folder();
  StoreAllEffectsOn();
  static int Argc = 1;
  static char Name[] = "auralux_bench";
  static char* Argv[] = {Name, nullptr};
  if (!QApplication::instance()) new QApplication(Argc, Argv);
  TComponentPtr<TApplication> App(new TApplication());
  WireProgramStartUp();
  const TProgramWindows Windows = CreateProgramWindows(App.get());
  TForm1* Main = Windows.Form1;
  TFrmWavFile* Player = Windows.FrmWavFile;
  Main->Show();
  App->ProcessMessages();
  if (!Main->PlugInLoaded() || !Main->DSPPlugin->GetEnabled()) {
    State.SkipWithError("the plug-in did not load from the program folder");
    Main->Close();
    return;
  }
  // A user's curve on the sliders, the encoder at 128 kbit/s, the file loaded.
  std::array<int, kBandCount> Curve{};
  for (int B = 0; B < kBandCount; ++B) Curve[static_cast<std::size_t>(B)] = (B * 7) % 25 - 12;
  Main->MoveSliders(Curve);
  Main->mp3Encoder->SetBitrate(128);
  Main->WavFilePlay->SetFileName(SourceFile());
  Player->FileLoaded();
  Body(Player);
  Main->Close();
}

void RefreshToMp3(benchmark::State& State) {
  if (!EncoderThere(State)) return;
  WithRefreshWindows(State, [&State](TFrmWavFile* Player) {
    const std::string Target = RefreshTargetName(SourceFile(), TRefreshKind::rkMp3);
    for (auto _ : State) {
      // The last round's target goes first: a refresh asks before it replaces a file there.
      std::filesystem::remove(Target);
      Player->btn_writeClick();
      PumpMainLoop(600000, [Player] { return !Player->RefreshRunning(); });
      // 128 kbit/s over the whole file.
      std::error_code Error;
      if (std::filesystem::file_size(Target, Error) < std::uintmax_t{128000 / 8} * kSeconds) {
        State.SkipWithError("the MP3 target came out short");
        break;
      }
    }
    Report(State);
  });
}

void BM_RefreshToMp3(benchmark::State& State) { RefreshToMp3(State); }
BENCHMARK(BM_RefreshToMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshToMp3OneCore(benchmark::State& State) {
  THeldToOneCore Held;
  RefreshToMp3(State);
}
BENCHMARK(BM_RefreshToMp3OneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

void EncodeMp3Only(benchmark::State& State, const std::string& Source) {
  TRenderChain C(Source);
  C.Link(C.Trigger);
  for (auto _ : State) {
    if (!C.Run()) {
      State.SkipWithError("the MP3 target came out short");
      break;
    }
  }
  Report(State);
}

void BM_EncodeMp3Only(benchmark::State& State) {
  if (EncoderThere(State)) EncodeMp3Only(State, SourceFile());
}
BENCHMARK(BM_EncodeMp3Only)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeMp3OnlyOneCore(benchmark::State& State) {
  THeldToOneCore Held;
  if (EncoderThere(State)) EncodeMp3Only(State, SourceFile());
}
BENCHMARK(BM_EncodeMp3OnlyOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PCM the refresh hands its encoder, as the player's WAV refresh writes it; made once.
// Empty when the refresh wrote nothing (the benchmark then says why).
const std::string& RefreshedPcmFile(benchmark::State& State) {
  static std::string Name;
  if (!Name.empty()) return Name;
  WithRefreshWindows(State, [](TFrmWavFile* Player) {
    const std::string Target = RefreshTargetName(SourceFile(), TRefreshKind::rkWav);
    std::filesystem::remove(Target);
    Player->btn_waveClick();
    PumpMainLoop(600000, [Player] { return !Player->RefreshRunning(); });
    std::error_code Error;
    if (std::filesystem::file_size(Target, Error) >= std::uintmax_t{kRate} * 4 * kSeconds) Name = Target;
  });
  return Name;
}

void BM_EncodeRefreshedPcm(benchmark::State& State) {
  if (!EncoderThere(State)) return;
  const std::string& Pcm = RefreshedPcmFile(State);
  if (Pcm.empty()) {
    if (!State.error_occurred()) State.SkipWithError("the WAV refresh wrote no file");
    return;
  }
  EncodeMp3Only(State, Pcm);
}
BENCHMARK(BM_EncodeRefreshedPcm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
