#pragma once
// The DSP plug-in host: a chain node that runs every 16-bit PCM buffer passing it through
// one module of an effect plug-in library loaded at run time, and the routines that load
// such a library, bind its module records and call them.
//
// A library exports an entry function returning a header (outside/include/dsp_module.h).
// The entries are looked up in the order "winampDSPGetHeader", "MMPlugInDSPGetHeader",
// "winampDSPGetHeader2"; the first one found is used, the first two handing out the pack's
// module records and the third the Winamp ones. A header older than version 16 is refused.
//
// Every call into a library runs with the floating-point environment at its default, and
// the caller's environment comes back afterwards, so neither side sees the other's
// rounding or exception settings. A C++ exception leaving the library is caught; a crash
// inside it cannot be.
//
// A library with Winamp-layout modules may also export "winampDSPGetStream": then a restart
// clears its module's stream state (a render starts from silence, not from the sound that
// passed before) and the node knows the module's delay (GetLatency). Without that entry the
// interface has no way to clear such a module but Quit and Init, which close and reopen its
// window and save its settings; its restart then leaves the module as it is, and its delay
// counts as 0.
//
// Threads: loading, opening, selecting, Init, Restart, Quit and unloading run on the main
// thread (a module's Init may create its window there). BufferReady and BufferLoad run on
// the thread that moves the buffers. One recursive lock per node serialises all of them,
// the whole pull path included; the onward push to Output runs outside it. Enabled and
// SelectModule are not locked.
//
// One library has one state for the whole process, so a second chain that wants the same
// effect shares the node that loaded it (ShareModuleOf) instead of loading and initialising
// the library again: its buffers then go through that node's module under that node's lock,
// so calls from the two chains never overlap. The module serves one run at a time: the run
// of the node started first (the host's or a sharer's) holds it until that node stops; a
// node started meanwhile neither restarts the module nor hands it buffers for its whole run
// (they pass untouched), so neither stream is cut or carries the other's state. A restart
// asked for while another node's run holds the module leaves the module as it is.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dsp_component.h"
#include "engine/mm_object.h"
#include "outside/include/dsp_module.h"
#include "platform/win/types.h"

constexpr std::int32_t MaxPlugInModules = 100;

// One module of a library. At most one of PackModule and Module is set, and only while the
// library is opened.
struct TDSPModule {
  std::string Description;               // copied when the library is loaded
  bool Active = false;                   // Init succeeded and Quit has not run
  MMPlugInDSPModule* PackModule = nullptr;
  winampDSPModule* Module = nullptr;
  // The library's stream record, for a Winamp-layout module of a library that has one.
  const winampDSPStream* Stream = nullptr;
};
using PDSPModule = TDSPModule*;

struct TPlugInDSP {
  std::string FileName;                  // the name as given, upper-cased, for showing
  std::string LoadName;                  // the name as given: what is opened
  HMODULE Handle = nullptr;              // while opened
  std::string Description;               // from the header
  std::array<TDSPModule, MaxPlugInModules> Modules;
  std::int32_t Count = 0;
  bool Opened = false;
  const void* Header = nullptr;          // the library's header record while opened
};
using PPlugInDSP = TPlugInDSP*;

// Reads the header and the module descriptions of the library FileName (a name resolved
// in the program folder as LoadLibrary does, or an absolute path) and frees the library
// again. nullptr when it can't be loaded, has none of the entries, or its header is
// missing or older than version 16.
PPlugInDSP LoadPlugInDSP(const std::string& FileName);
// Loads the library for use and binds its module records, writing ParentWnd and the
// library handle into each. True when P is opened (also when it already was, and with no
// module at all).
bool OpenPlugInDSP(PPlugInDSP P, HWND ParentWnd);
// Quit for every active module, then frees the library. Nothing unless P is opened.
void ClosePlugInDSP(PPlugInDSP P);
// Closes and deletes P; P becomes nullptr.
void FreePlugInDSP(PPlugInDSP& P);
// Init of a bound module (the pack layout gets the format first: rate and channels of
// Format, 22050 Hz mono without one, and BufferBytes in frames). Returns M.Active; an
// active module or BufferBytes <= 0 leaves it as it is.
bool InitPlugInModule(TDSPModule& M, const WAVEFORMATEX* Format, std::int32_t BufferBytes);
// Restart of an active module: the pack layout gets the format again and its Restart (none
// counts as success); the Winamp layout is cleared through the library's stream record,
// and has nothing to restart without one. False when the module's call raised.
bool RestartPlugInModule(TDSPModule& M, const WAVEFORMATEX* Format, std::int32_t BufferBytes);
// The frames an active module's output trails its input at Format's rate, as the library's
// stream record states it: 0 without a record or a format, when the call raised, or for a
// negative answer; at most ten seconds.
std::int32_t PlugInModuleLatency(TDSPModule& M, const WAVEFORMATEX* Format);
// Runs Bytes of 16-bit Data through an active module in place and returns the byte count
// it leaves: whole frames, at most MaxBytes (a Winamp module claiming more frames is held
// to that). 0 when the module isn't active or the call raised.
std::int64_t ModifyPlugInSamples(TDSPModule& M, void* Data, std::int64_t Bytes, std::int64_t MaxBytes,
                                 const WAVEFORMATEX* Format);
// Quit of an active module, then inactive; a Quit that raises leaves it active.
void QuitPlugInModule(TDSPModule& M);

// The window a component's plug-in window is owned by (the top-level window of the form
// that owns it), as the windows layer finds it; nullptr when there is no window.
using TPlugInParentWindowLookup = HWND (*)(const TComponent* Owner);
// Installed once by the program before plug-ins are opened; nullptr removes it.
void SetPlugInParentWindowLookup(TPlugInParentWindowLookup Lookup);

class TMMDSPPlugin : public TMMDSPComponent {
 public:
  explicit TMMDSPPlugin(TComponent* AOwner);
  ~TMMDSPPlugin() override;
  std::string ClassName() const override { return "TMMDSPPlugin"; }
  bool PublishesLink(std::string_view Name) const override;

  // While False, buffers pass untouched. Any thread.
  bool GetEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool Value) { enabled_.store(Value, std::memory_order_relaxed); }

  // --- The library (main thread) -------------------------------------------------------
  // Unloads the current library, then reads FileName's header and module descriptions.
  // False when no library could be read; the previous one is gone all the same.
  bool LoadPlugIn(const std::string& FileName);
  // Makes the loaded library resident and binds its modules, owned by ParentWnd. Nothing
  // without a library or when it is opened already; EMMPlugInError "Unable to open Module"
  // when it can't be opened.
  void OpenPlugInWnd(HWND ParentWnd);
  // OpenPlugInWnd with the window of the form that owns this node.
  void OpenPlugIn();
  // Quit for every active module, then the library is freed and forgotten.
  void UnloadPlugIn();
  // EMMPlugInError "Invalid Module index" unless a library is loaded and 0 <= Index < its
  // module count.
  void SelectModule(std::int32_t Index);
  std::int32_t GetModuleIndex() const { return moduleIndex_.load(std::memory_order_relaxed); }
  // Opens the library, then Init of the selected module with the node's format and buffer
  // size (EMMPlugInError "Unable to initialise Module" when it fails), then RestartModule.
  // Nothing without a library or with an index outside its modules.
  void InitModule();
  // Clears the pull path's held data and its input end, then restarts the selected module
  // (EMMPlugInError "Unable to restart Module" when that fails), which clears what it kept
  // of earlier buffers where the library lets it. Nothing unless the selected module is
  // active; the module stays as it is while another node's run holds it.
  void RestartModule();
  // Quit of the selected module; harmless when it isn't active.
  void QuitModule();
  // The frames by which what passes this node trails its input, as the node is wired now:
  // with Enabled, a 16-bit PCM format and a module that serves it (the own or the host's),
  // the delay the module states; else 0. Main thread.
  std::int32_t GetLatency() const;
  // Whether a run (this node's or another's) holds the module that serves this node now.
  // Any thread.
  bool IsModuleHeld() const;
  // Whether this node's run, the one going on or else the last one, found the module held
  // by another run and so passed its buffers untouched. The next run's Start answers
  // afresh. Any thread.
  bool RunLockedOut() const;
  bool IsLoaded() const { return plugIn_ != nullptr; }
  bool IsModuleActive() const;
  // The loaded library's record, nullptr when none. Main thread.
  const TPlugInDSP* GetPlugIn() const { return plugIn_; }

  // --- Sharing another node's module -----------------------------------------------------
  // From now on this node runs its buffers through the selected module of Host (a node
  // with a library of its own), called under Host's lock, while Host's module is active.
  // The sharing node loads, initialises and quits nothing itself; restarting clears its own
  // pull path and restarts Host's module, so a run of this chain starts clean too (unless
  // Host's run holds the module). A module of the pack layout, told its format and buffer
  // size at Init, takes only buffers of that format and size; others pass untouched. Host
  // freed or nullptr ends the sharing. Main thread; not while the chain runs.
  void ShareModuleOf(TMMDSPPlugin* Host);
  TMMDSPPlugin* GetModuleHost() const;

  // --- Chain ---------------------------------------------------------------------------
  // nullptr, or supported PCM of 16 bits; anything else raises EMMPlugInError
  // "Invalid WaveFormat".
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // On 16-bit PCM the node makes its pull buffer (twice the buffer size) and opens the
  // library; on no format it stays unprepared and passes buffers untouched.
  void Open() override;
  void Close() override;
  // The first Start after a Stop takes the module for this node's run and restarts it; a
  // module another node's run holds is left to that run, and this run passes its buffers
  // untouched. Stop lets the module go, and so does a Start whose restart raised: a run
  // that never started holds nothing.
  void Start() override;
  void Stop() override;
  void Reset() override;
  // While enabled and prepared with an active module: the module works in the buffer
  // itself and may leave at most the frames it was given; the rest is dropped.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  // While enabled and prepared with an active module: pulls upstream into the node's own
  // buffer, runs the module there (it may return up to twice the frames it got) and
  // delivers from it, holding back what doesn't fit for the next pulls. A module that
  // keeps returning nothing ends the pull after a few refills with MoreBuffers as the
  // input gave it, so an endless input can't hold the pulling thread.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 protected:
  void BeforeDestruction() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool IndexValid(std::int32_t Index) const;
  // Whether a buffer of this node would go through a module now (the own or the host's).
  bool ModuleReady();
  // Data through the module in place (its lock held for the call): the bytes it leaves, at
  // most MaxBytes, or -1 when no module takes the buffer, which then stays as it is.
  std::int64_t RunModule(void* Data, std::int64_t Bytes, std::int64_t MaxBytes);
  // The module of the node whose library serves this one (the host's or the own), when
  // it takes this node's buffers. Under that node's lock.
  TDSPModule* ServingModule() const;
  // The node whose library serves this one: the host, or this node.
  TMMDSPPlugin* Server() { return host_ ? host_ : this; }
  const TMMDSPPlugin* Server() const { return host_ ? host_ : this; }
  // Whether another node's run holds the module that serves this node. Under the server's
  // lock.
  bool HeldByOther() const;
  // Lets the module go when this node's run holds it. Under lock_.
  void ReleaseModule();
  void ClearPullPath();
  // The selected module when it is active, else nullptr. Under the lock.
  TDSPModule* ActiveModule() const;
  void FreeBuffer();

  mutable TMMCriticalSection lock_;
  std::atomic<bool> enabled_{true};
  bool prepared_ = false;
  bool moduleStarted_ = false;  // set by the first Start, cleared by Stop
  // On the node that holds the library: the node whose run holds its module, nullptr while
  // none does. Only compared, never followed. Under lock_.
  const TMMDSPPlugin* streamHolder_ = nullptr;
  // This node's run found the module held by another's and passes its buffers untouched.
  // Under lock_.
  bool lockedOut_ = false;
  // lockedOut_ as this node's last run found it, kept past its Stop. Under lock_.
  bool runLockedOut_ = false;
  std::atomic<std::int32_t> moduleIndex_{0};
  PPlugInDSP plugIn_ = nullptr;
  TMMDSPPlugin* host_ = nullptr;  // under lock_
  TMMBufferHeader buffer_{};
  std::int64_t bufferCapacity_ = 0;
  DWORD readPos_ = 0;
  bool moreBuffers_ = false;
  bool inputDone_ = false;
};
