// The plug-in library's side of the DSP plug-in interface: the exported entries (the header
// and the stream record), the module functions over one global engine, preset store and set
// of settings, and the stream functions over the engine.
//
// Init and Quit are counted: a second host in the same process (the batch window next to
// the main window) shares the state the first Init set up, and only the Quit that ends the
// last Init saves and tears down. Init, Quit and Config run on the hosts' window thread;
// ModifySamples on their audio threads, which the engine serialises. No exception leaves
// an exported function.
//
// The window needs a QApplication and the GUI thread. A host without them (a test host, a
// batch tool) still gets the engine and the settings; the window then never exists.

#include <QApplication>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "outside/include/dsp_module.h"
#include "plugin/effect_engine.h"
#include "plugin/plugin_folder.h"
#include "plugin/preset_file.h"
#include "plugin/settings.h"
#include "plugin/vivifier_window.h"
#include "plugin/window_messages.h"

namespace {

// The engine of the current session. The library may stay mapped after the host closes
// it (a GUI host keeps it pinned), so every first Init starts a fresh engine rather than
// carrying the last session's filter and reverb state into the next. ModifySamples reads
// the published pointer; hosts call it only between Init and Quit.
std::optional<EffectEngine> EngineStorage;
std::atomic<EffectEngine*> ActiveEngine{nullptr};
PresetStore Presets;

struct TModuleState {
  std::mutex lock;
  int initCount = 0;
  TPluginSettings settings;
  void* hostWindow = nullptr;
  void* instance = nullptr;
  TVivifierWindow* window = nullptr;
  // Carries the message boxes queued during Init; they go with it at the last Quit.
  std::unique_ptr<QObject> messages;
};

TModuleState& State() {
  static TModuleState state;
  return state;
}

bool HasGui() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The host's window when Handle is one of the application's top-level widgets; a stale or
// foreign handle is never dereferenced.
QWidget* HostWidget(void* Handle) {
  if (Handle == nullptr) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (static_cast<void*>(w) == Handle) return w;
  return nullptr;
}

void Config(winampDSPModule*) noexcept {
  try {
    TModuleState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.window != nullptr && HasGui()) state.window->Config();
  } catch (...) {
    // Nothing may unwind into the host, and nothing is lost here: Config only shows the
    // window again, so a failure leaves the window as the user already sees it, and the host
    // has no way to take an error from Config.
  }
}

int32_t Init(winampDSPModule* Module) noexcept {
  try {
    TModuleState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.initCount++ > 0) return 0;
    EngineStorage.emplace();
    EffectEngine& engine = *EngineStorage;
    ActiveEngine.store(&engine, std::memory_order_release);
    state.hostWindow = Module != nullptr ? Module->hwndParent : nullptr;
    state.instance = Module != nullptr ? Module->hDllInstance : nullptr;
    const bool gui = HasGui();
    std::unique_ptr<TDeferredPluginMessages> defer;
    if (gui) {
      // Init runs under the host's lock: a box raised now is shown once Init has returned.
      state.messages = std::make_unique<QObject>();
      ConnectPluginMessages();
      defer = std::make_unique<TDeferredPluginMessages>(state.messages.get());
    }
    LoadSettings(state.settings);
    // The loaded values go to the engine straight away: an earlier pass with the sliders
    // still at zero would start the engine at −20 dB and fade every session in slowly.
    ApplySliders(engine, state.settings.Sliders);
    engine.SetBoosted(state.settings.Boosted);
    Presets.OpenPresets(PluginLibraryFolder());
    if (gui) {
      state.window = new TVivifierWindow(nullptr, engine, Presets, state.settings,
                                         HostWidget(state.hostWindow), PluginLibraryFolder());
      state.window->Place();
    }
  } catch (...) {
    // Init reports success in every case, so the host keeps the plug-in and the engine runs
    // on the values it has (the loaded ones, else its built-in ones). The failures a user
    // can act on are reported where they happen (the registry, the preset file); what
    // arrives here is the memory or the window system failing, where a box raised now, under
    // the host's lock, could fail the same way or deadlock.
  }
  return 0;
}

int32_t ModifySamples(winampDSPModule*, int16_t* Samples, int32_t NumSamples, int32_t Bps,
                      int32_t Nch, int32_t Srate) noexcept {
  const int32_t frames = NumSamples < 0 ? 0 : NumSamples;
  EffectEngine* engine = ActiveEngine.load(std::memory_order_acquire);
  if (engine == nullptr || !engine->GetPower()) return frames;
  try {
    return engine->Process(Samples, NumSamples, Bps, Nch, Srate);
  } catch (...) {
    // Only the engine's lock can throw, before any sample is touched: the buffer then passes
    // as it came, the one safe answer on an audio thread, which must neither block nor show
    // a box.
    return frames;
  }
}

void Quit(winampDSPModule*) noexcept {
  try {
    TModuleState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.initCount == 0 || --state.initCount > 0) return;
    if (state.window != nullptr) {
      state.window->SaveNow();
      FreeAndNil(state.window);
    } else {
      SaveSettings(state.settings, EngineStorage->GetVolume());
    }
    // The engine itself stays until the next first Init replaces it: a host's audio thread
    // finishing its last buffer may still be inside it.
    ActiveEngine.store(nullptr, std::memory_order_release);
    state.messages.reset();
    DisconnectPluginMessages();
    state.hostWindow = nullptr;
    state.instance = nullptr;
  } catch (...) {
    // Nothing may unwind into the host, which ignores Quit's outcome and is closing: the
    // settings then stay as last saved, and a box raised now, under the host's lock while
    // the window goes, could deadlock.
  }
}

// The stream entry: a render clears the engine before its first buffer and learns the delay
// it has to undo. With the power off ModifySamples passes the samples as they come.
void ClearStream(winampDSPModule*) noexcept {
  if (EffectEngine* engine = ActiveEngine.load(std::memory_order_acquire)) engine->ClearStream();
}

int32_t Latency(winampDSPModule*, int32_t) noexcept {
  const EffectEngine* engine = ActiveEngine.load(std::memory_order_acquire);
  return engine != nullptr && engine->GetPower() ? engine->Latency() : 0;
}

winampDSPStream Stream = {DSP_STREAM_VERSION, ClearStream, Latency};

winampDSPModule Module = {
    "Vivifier 0.17", nullptr, nullptr, Config, Init, ModifySamples, Quit, nullptr,
};

winampDSPModule* GetModule(int32_t Index) noexcept { return Index == 0 ? &Module : nullptr; }

winampDSPHeader Header = {DSP_HEADER_VERSION, "Vivifier v0.17", GetModule};

}  // namespace

extern "C" __attribute__((visibility("default"))) winampDSPHeader* winampDSPGetHeader2() noexcept {
  return &Header;
}

extern "C" __attribute__((visibility("default"))) winampDSPStream* winampDSPGetStream() noexcept {
  return &Stream;
}
