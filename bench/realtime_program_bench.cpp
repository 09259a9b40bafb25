// The program left running in real time, as a user leaves it all day between the sound card
// and the speakers: started offscreen straight into real time (its setup done before) on
// the virtual devices, the input fed the music stand-in, the output playing on the silent
// device, every display of the main window showing, the main loop run as the program runs
// it. After a second to settle, a span of audio on the devices' real-time clock is measured,
// in percent of one core (CPU seconds per second of audio, times 100):
//   process_pct  the whole process;
//   audio_pct    the audio path: the wave devices' own threads (named "wave...": they move
//                the frames and hand the notices on, as a sound card's driver does), the
//                other threads the program's own code starts (they carry the process's
//                name; the timer service's, which runs the displays' peak hold, and Qt's
//                carry names of their own) but the GUI thread, and the output's buffer
//                handling (pull, play, push) wherever it runs on the GUI thread;
//   device_pct   of that, the wave devices' own threads (here the virtual devices' clocks);
//   gui_pct      the GUI thread without that handling: painting, the connectors' feeding
//                passes, the analyzer and the timers.
// Argument 0: the plug-in at its default settings; 1: every effect of the plug-in on.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QTimer>

#include "app/windows/main_form.h"
#include "app/program_windows.h"
#include "app/startup_wiring.h"
#include "app/logic/stored_settings.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/forms/application.h"
#include "platform/win/virtual/virtual_wave.h"
#include "bench/all_effects_on.h"
#include "bench/offscreen_program.h"
#include "bench/test_signal.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr int kSettleMs = 1000;
constexpr int kSpanMs = 10000;

std::int32_t DeviceNamed(std::int32_t Count, std::string (*Name)(std::int32_t), const char* Wanted) {
  for (std::int32_t Id = 0; Id < Count; ++Id)
    if (Name(Id) == Wanted) return Id;
  return -1;
}

std::int64_t Nanoseconds(clockid_t Clock) {
  timespec T{};
  clock_gettime(Clock, &T);
  return std::int64_t{T.tv_sec} * 1000000000 + T.tv_nsec;
}

// Nanoseconds on a core of every thread of the process now, by thread id, with the
// thread's name.
struct TThreadTime {
  std::string Name;
  std::int64_t Ns = 0;
};
std::map<pid_t, TThreadTime> ThreadTimes() {
  std::map<pid_t, TThreadTime> Times;
  std::error_code Error;
  for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task", Error)) {
    TThreadTime T;
    std::ifstream Comm(Task.path() / "comm");
    std::getline(Comm, T.Name);
    if (!(std::ifstream(Task.path() / "schedstat") >> T.Ns)) continue;
    Times[static_cast<pid_t>(std::stol(Task.path().filename().string()))] = T;
  }
  return Times;
}

// Runs the program's main loop, as TApplication::Run does, for Milliseconds.
void RunMainLoop(int Milliseconds) {
  QEventLoop Loop;
  QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
  Loop.exec();
}

void BM_RealTimeProgram(benchmark::State& State) {
  const std::filesystem::path Temp = PrepareOffscreenProgram("auralux-rt-bench");
  const pid_t GuiThread = ::gettid();
  double ProcessNs = 0, AudioNs = 0, DeviceNs = 0, GuiNs = 0, AudioSeconds = 0;
  for (auto _ : State) {
    std::filesystem::remove_all(Temp);
    VirtualWaveResetHooks();
    VirtualWaveSetClock(TVirtualClock::vcRealTime);
    VirtualWaveFeedInput(kVirtualCableOutput, [] {
      const std::vector<std::int16_t> Pcm =
          TestSignal(kRate, static_cast<std::size_t>(kRate) * (kSettleMs + kSpanMs + 2000) / 1000);
      const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Pcm.data());
      return std::vector<std::uint8_t>(Bytes, Bytes + Pcm.size() * 2);
    }());
    WriteMainInteger(storekey::DeviceIdIn, DeviceNamed(static_cast<std::int32_t>(waveInGetNumDevs()),
                                                       GetWaveInDeviceName, kVirtualCableOutput));
    WriteMainInteger(storekey::DeviceIdOut, DeviceNamed(static_cast<std::int32_t>(waveOutGetNumDevs()),
                                                        GetWaveOutDeviceName, kVirtualSilentOutput));
    WriteMainInteger(storekey::SoundSetupOkay, 1);
    if (State.range(0) != 0) StoreAllEffectsOn();

    TComponentPtr<TApplication> App(new TApplication());
    WireProgramStartUp();
    const TProgramWindows Windows = CreateProgramWindows(App.get());
    TForm1* Main = Windows.Form1;
    // The output's buffer handling where it runs on the GUI thread: from the push of a
    // played buffer to the written refill.
    std::int64_t HandlingStart = -1, HandlingNs = 0;
    Main->MMWaveOut1->OnBufferReady = [&](TObject*, PWaveHdr) {
      if (::gettid() == GuiThread) HandlingStart = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    };
    Main->MMWaveOut1->OnBufferFilled = [&](TObject*, PWaveHdr) {
      if (::gettid() != GuiThread || HandlingStart < 0) return;
      HandlingNs += Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - HandlingStart;
      HandlingStart = -1;
    };
    Main->Show();
    RunMainLoop(kSettleMs);
    if (!Main->PlugInLoaded() || !Main->MMWaveOut1->GetHandle() || !Main->MMWaveIn1->GetHandle()) {
      State.SkipWithError("real time did not start (is the plug-in in the program folder?)");
      break;
    }

    const std::map<pid_t, TThreadTime> Before = ThreadTimes();
    const std::int64_t ProcessBefore = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const std::int64_t HandlingBefore = HandlingNs;
    const std::int64_t WallBefore = Nanoseconds(CLOCK_MONOTONIC);
    RunMainLoop(kSpanMs);
    const std::int64_t Wall = Nanoseconds(CLOCK_MONOTONIC) - WallBefore;
    const std::int64_t Process = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID) - ProcessBefore;
    const std::int64_t Handling = HandlingNs - HandlingBefore;
    const std::map<pid_t, TThreadTime> After = ThreadTimes();
    std::int64_t Gui = 0, Audio = Handling, Device = 0;
    for (const auto& [Id, Now] : After) {
      const auto Was = Before.find(Id);
      const std::int64_t Ns = Now.Ns - (Was == Before.end() ? 0 : Was->second.Ns);
      if (Id == GuiThread) {
        Gui = Ns - Handling;
      } else if (Now.Name.starts_with("wave")) {
        Device += Ns;
        Audio += Ns;
      } else if (Now.Name == After.at(GuiThread).Name) {
        Audio += Ns;
      }
    }
    ProcessNs += static_cast<double>(Process);
    AudioNs += static_cast<double>(Audio);
    DeviceNs += static_cast<double>(Device);
    GuiNs += static_cast<double>(Gui);
    AudioSeconds += static_cast<double>(Wall) / 1e9;

    Main->Close();
    App.reset();
  }
  std::filesystem::remove_all(Temp);
  VirtualWaveResetHooks();
  if (AudioSeconds <= 0) return;
  // Nanoseconds per second of audio / 1e7 = percent of one core.
  State.counters["process_pct"] = ProcessNs / AudioSeconds / 1e7;
  State.counters["audio_pct"] = AudioNs / AudioSeconds / 1e7;
  State.counters["device_pct"] = DeviceNs / AudioSeconds / 1e7;
  State.counters["gui_pct"] = GuiNs / AudioSeconds / 1e7;
}
BENCHMARK(BM_RealTimeProgram)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
