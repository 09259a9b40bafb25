/*
 * Loads DSP plug-in libraries of two entry layouts, the pack layout and the Winamp one, and runs
 * one of their modules on 16-bit PCM as a chain node. LoadPlugInDSP only reads the descriptions
 * and frees the library again; OpenPlugInDSP loads it anew and binds the module records, which
 * InitPlugInModule, RestartPlugInModule, ModifyPlugInSamples and QuitPlugInModule then drive, each
 * call going through CallPlugIn so that it runs in the default floating-point environment and a
 * raise becomes a failure value. TMMDSPPlugin owns such a record and may serve a module held by
 * another node set with ShareModuleOf. The first started run takes the serving node's
 * streamHolder_, and a run started while another holds it is locked out and passes buffers
 * unchanged. Pushed buffers are processed in place; pulls are refilled from the Input into a
 * private buffer of twice the buffer size, processed there, then copied out.
 */
#include "engine/dsp_plugin.h"

#include <algorithm>
#include <cfenv>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/global_mem.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "platform/win/dynlib.h"

namespace {

// Refills in one pull that may bring nothing from the module before the pull gives up.
constexpr int MaxEmptyRefills = 8;
// The longest delay a module is taken at its word for, in seconds of its rate.
constexpr std::int64_t MaxLatencySeconds = 10;
// What the pack layout is told without a format.
constexpr std::int32_t PackDefaultRate = 22050;
// With PackDefaultRate, the mono 22050 layout that WritePackFormat writes when there is no format.
constexpr std::int32_t PackDefaultChannels = 1;

// Atomic so SetPlugInParentWindowLookup and OpenPlugIn need no common lock; while it is null,
// modules are opened without a parent window.
std::atomic<TPlugInParentWindowLookup> ParentWindowLookup{nullptr};

// The library runs with the default floating-point environment, and the caller gets its
// own back, whatever the library left behind.
class TFloatEnvScope {
 public:
  // Saves the caller's environment before installing the default one, so the destructor can put it
  // back.
  TFloatEnvScope() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  // Runs on a normal return and during unwinding alike, so the caller's environment comes back on
  // both paths of CallPlugIn.
  ~TFloatEnvScope() { std::fesetenv(&saved_); }
  TFloatEnvScope(const TFloatEnvScope&) = delete;
  TFloatEnvScope& operator=(const TFloatEnvScope&) = delete;

 private:
  std::fenv_t saved_;
};

// Call's result, or Failed when it raised.
template <class R, class F>
R CallPlugIn(R Failed, F&& Call) {
  TFloatEnvScope Scope;
  try {
    // The return sits inside the scope, so the environment is restored after the call has produced
    // its value.
    return Call();
  } catch (...) {
    // A plug-in's entry point is foreign code: whatever it raises is the call failing, which
    // each caller answers as the interface says (no module, not active, no samples).
    return Failed;
  }
}

// True when Call returned without raising.
template <class F>
bool CallPlugInVoid(F&& Call) {
  TFloatEnvScope Scope;
  try {
    Call();
    return true;
  } catch (...) {
    // As in CallPlugIn: the caller answers the failed call.
    return false;
  }
}

// A null description gives an empty text.
std::string Text(const char* P) { return P ? std::string(P) : std::string(); }

// Only ASCII a to z are raised; every other byte, including non-ASCII ones, stays as it is.
std::string UpperCased(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(),
                 [](unsigned char C) { return static_cast<char>(C >= 'a' && C <= 'z' ? C - 32 : C); });
  return S;
}

// The header a library hands out through the first of its entries, when it passes the
// version test. Pack is set for the first two entry names, Winamp for the third.
struct THeaderRef {
  MMPlugInDSPHeader* Pack = nullptr;
  winampDSPHeader* Winamp = nullptr;

  // A library is usable when either layout passed the version test.
  bool Valid() const { return Pack || Winamp; }
  const void* Record() const { return Pack ? static_cast<const void*>(Pack) : static_cast<const void*>(Winamp); }
  const char* Description() const { return Pack ? Pack->description : Winamp ? Winamp->description : nullptr; }
};

// The first of the two pack names that exists decides the result: when its header is null or too
// old, the Ref comes back empty and winampDSPGetHeader2 is never tried.
THeaderRef FindHeader(HMODULE Handle) {
  THeaderRef Ref;
  for (const char* Name : {"winampDSPGetHeader", "MMPlugInDSPGetHeader"}) {
    if (void* Entry = GetProcAddress(Handle, Name)) {
      auto* Header = CallPlugIn<MMPlugInDSPHeader*>(
          nullptr, [Entry] { return reinterpret_cast<MMPlugInDSPGetHeaderType>(Entry)(); });
      if (Header && Header->version >= DSP_HEADER_VERSION_MIN) Ref.Pack = Header;
      return Ref;
    }
  }
  // Only reached when neither of the first two entry names exists.
  if (void* Entry = GetProcAddress(Handle, "winampDSPGetHeader2")) {
    auto* Header =
        CallPlugIn<winampDSPHeader*>(nullptr, [Entry] { return reinterpret_cast<winampDSPGetHeaderType>(Entry)(); });
    if (Header && Header->version >= DSP_HEADER_VERSION_MIN) Ref.Winamp = Header;
  }
  return Ref;
}

// Take(Index, PackModule, WinampModule) for the library's modules from 0 on, until its
// getModule gives none or MaxPlugInModules are taken.
template <class F>
void EachModule(const THeaderRef& Ref, F&& Take) {
  // Count ends up as the number of consecutive modules before the first null; a getModule that
  // raises counts as null.
  for (std::int32_t Index = 0; Index < MaxPlugInModules; ++Index) {
    MMPlugInDSPModule* Pack = nullptr;
    winampDSPModule* Winamp = nullptr;
    // A pack header takes precedence, so exactly one of Pack and Winamp can be set for each Take.
    if (Ref.Pack && Ref.Pack->getModule) {
      auto* Get = Ref.Pack->getModule;
      Pack = CallPlugIn<MMPlugInDSPModule*>(nullptr, [Get, Index] { return Get(Index); });
    } else if (Ref.Winamp && Ref.Winamp->getModule) {
      auto* Get = Ref.Winamp->getModule;
      Winamp = CallPlugIn<winampDSPModule*>(nullptr, [Get, Index] { return Get(Index); });
    }
    if (!Pack && !Winamp) return;
    Take(Index, Pack, Winamp);
  }
}

// The stream record of a library whose header entry is the Winamp one, when it has one of a
// version the host knows.
const winampDSPStream* FindStream(HMODULE Handle) {
  // A missing entry, a null record or one below DSP_STREAM_VERSION_MIN all give nullptr, and the
  // module then runs without Latency or Clear.
  void* Entry = GetProcAddress(Handle, "winampDSPGetStream");
  if (!Entry) return nullptr;
  const winampDSPStream* Stream =
      CallPlugIn<winampDSPStream*>(nullptr, [Entry] { return reinterpret_cast<winampDSPGetStreamType>(Entry)(); });
  return Stream && Stream->version >= DSP_STREAM_VERSION_MIN ? Stream : nullptr;
}

// Frames are 16-bit samples per channel: 4096 bytes in stereo give 4096 / (2 * 2) = 1024 samples
// per buffer. A channel count of 0 divides by 1 instead.
void WritePackFormat(MMPlugInDSPModule* M, const WAVEFORMATEX* Format, std::int32_t BufferBytes) {
  M->sampleRate = Format ? static_cast<std::int32_t>(Format->nSamplesPerSec) : PackDefaultRate;
  M->channels = Format ? Format->nChannels : PackDefaultChannels;
  M->samplesPerBuffer = BufferBytes / std::max(M->channels * 2, 1);
}

bool IsPcm16(const WAVEFORMATEX* Format) { return IsSupportedPcmFormat(Format) && Format->wBitsPerSample == 16; }

}  // namespace

// Returns nullptr when the library does not load or has no valid header; the caller owns the
// record and releases it with FreePlugInDSP. FileName is kept upper-cased, while LoadName keeps
// the spelling that LoadLibrary is given again later.
PPlugInDSP LoadPlugInDSP(const std::string& FileName) {
  HMODULE Handle = LoadLibrary(FileName);
  if (!Handle) return nullptr;
  std::unique_ptr<TPlugInDSP> P;
  try {
    const THeaderRef Ref = FindHeader(Handle);
    if (Ref.Valid()) {
      P = std::make_unique<TPlugInDSP>();
      P->FileName = UpperCased(FileName);
      P->LoadName = FileName;
      P->Description = Text(Ref.Description());
      EachModule(Ref, [&P](std::int32_t Index, MMPlugInDSPModule* Pack, winampDSPModule* Winamp) {
        // EachModule passes only non-null pairs, so Winamp is set whenever Pack is not.
        P->Modules[Index].Description = Text(Pack ? Pack->description : Winamp->description);
        P->Count = Index + 1;
      });
    }
  } catch (...) {
    // Frees the library before the raise goes on, so a failed read leaves it unloaded.
    FreeLibrary(Handle);
    throw;
  }
  // The record keeps only texts: the library is not resident until it is opened.
  FreeLibrary(Handle);
  return P.release();
}

// Returns at once when the record is already open. Otherwise it loads the library again and
// rebinds every module, writing the parent window and instance handle into each module record
// before any Init. Count is recounted because the library may now hand out fewer modules.
bool OpenPlugInDSP(PPlugInDSP P, HWND ParentWnd) {
  if (!P) return false;
  if (P->Opened) return true;
  P->Handle = LoadLibrary(P->LoadName);
  if (!P->Handle) return false;
  const THeaderRef Ref = FindHeader(P->Handle);
  if (Ref.Valid()) {
    P->Header = Ref.Record();
    P->Count = 0;
    const HMODULE Handle = P->Handle;
    // Only the Winamp layout has a stream record, and all of its modules share the one found.
    const winampDSPStream* Stream = Ref.Winamp ? FindStream(Handle) : nullptr;
    EachModule(Ref, [P, ParentWnd, Handle, Stream](std::int32_t Index, MMPlugInDSPModule* Pack,
                                                   winampDSPModule* Winamp) {
      TDSPModule& M = P->Modules[Index];
      if (Pack) {
        Pack->hwndParent = ParentWnd;
        Pack->hDllInstance = Handle;
      } else {
        Winamp->hwndParent = ParentWnd;
        Winamp->hDllInstance = Handle;
      }
      M.PackModule = Pack;
      M.Module = Winamp;
      M.Stream = Winamp ? Stream : nullptr;
      // Freshly bound modules need InitPlugInModule before they run.
      M.Active = false;
      P->Count = Index + 1;
    });
    P->Opened = true;
  }
  // A library whose header fails on reopening is freed again and the record stays closed.
  if (!P->Opened) {
    FreeLibrary(P->Handle);
    P->Handle = nullptr;
  }
  return P->Opened;
}

void ClosePlugInDSP(PPlugInDSP P) {
  if (!P || !P->Opened) return;
  for (std::int32_t I = 0; I < P->Count; ++I) {
    // QuitPlugInModule leaves Active set when Quit raises; the lines below clear it regardless.
    QuitPlugInModule(P->Modules[I]);
    // The records go with the library, whatever Quit did.
    P->Modules[I].PackModule = nullptr;
    P->Modules[I].Module = nullptr;
    P->Modules[I].Stream = nullptr;
    P->Modules[I].Active = false;
  }
  P->Header = nullptr;
  P->Opened = false;
  if (P->Handle) FreeLibrary(P->Handle);
  P->Handle = nullptr;
}

// Takes the caller's pointer by reference and nulls it, so a second call does nothing.
void FreePlugInDSP(PPlugInDSP& P) {
  if (!P) return;
  ClosePlugInDSP(P);
  delete P;
  P = nullptr;
}

// An active module returns true without a second Init; a BufferBytes of 0 or less returns the
// current state. Init must return 0: a raise counts as -1, and a module without Init stays
// inactive.
bool InitPlugInModule(TDSPModule& M, const WAVEFORMATEX* Format, std::int32_t BufferBytes) {
  if (M.Active || BufferBytes <= 0) return M.Active;
  if (MMPlugInDSPModule* Pack = M.PackModule) {
    WritePackFormat(Pack, Format, BufferBytes);
    if (Pack->Init) M.Active = CallPlugIn<std::int32_t>(-1, [Pack] { return Pack->Init(Pack); }) == 0;
  } else if (winampDSPModule* Winamp = M.Module) {
    if (Winamp->Init) M.Active = CallPlugIn<std::int32_t>(-1, [Winamp] { return Winamp->Init(Winamp); }) == 0;
  }
  return M.Active;
}

// Needs an active module. A pack module without Restart, or a Winamp module without stream or
// Clear, counts as restarted. The pack layout is rewritten first, so a changed format reaches the
// module here.
bool RestartPlugInModule(TDSPModule& M, const WAVEFORMATEX* Format, std::int32_t BufferBytes) {
  if (!M.Active || BufferBytes <= 0) return false;
  if (MMPlugInDSPModule* Pack = M.PackModule) {
    WritePackFormat(Pack, Format, BufferBytes);
    if (!Pack->Restart) return true;
    return CallPlugIn<std::int32_t>(-1, [Pack] { return Pack->Restart(Pack); }) == 0;
  }
  winampDSPModule* Winamp = M.Module;
  if (!Winamp) return false;
  const winampDSPStream* Stream = M.Stream;
  if (!Stream || !Stream->Clear) return true;
  return CallPlugInVoid([Stream, Winamp] { Stream->Clear(Winamp); });
}

// Frames of delay at the format's rate, clamped to 0 to ten seconds: at 44100 Hz, at most 441000.
// Pack modules have no Module and always give 0.
std::int32_t PlugInModuleLatency(TDSPModule& M, const WAVEFORMATEX* Format) {
  winampDSPModule* Winamp = M.Module;
  const winampDSPStream* Stream = M.Stream;
  if (!M.Active || !Winamp || !Stream || !Stream->Latency || !Format) return 0;
  const auto Rate = static_cast<std::int32_t>(Format->nSamplesPerSec);
  const std::int32_t Frames =
      CallPlugIn<std::int32_t>(0, [Stream, Winamp, Rate] { return Stream->Latency(Winamp, Rate); });
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(Frames, 0, MaxLatencySeconds * Rate));
}

// Returns the bytes kept, 0 on any failure. Block is the frame size: 16-bit stereo gives 2 * 2 =
// 4. A pack Process works in place on the whole buffer and keeps Bytes. A Winamp module gets 4096
// / 4 = 1024 frames and returns a frame count, clamped to MaxBytes / Block: 2048 frames with
// MaxBytes 8192 keep 8192 bytes, and with MaxBytes 4096 keep 4096.
std::int64_t ModifyPlugInSamples(TDSPModule& M, void* Data, std::int64_t Bytes, std::int64_t MaxBytes,
                                 const WAVEFORMATEX* Format) {
  if (!M.Active || !Data || !Format || Bytes <= 0) return 0;
  const std::int64_t Block = static_cast<std::int64_t>(Format->wBitsPerSample / 8) * Format->nChannels;
  if (Block <= 0) return 0;
  if (MMPlugInDSPModule* Pack = M.PackModule) {
    if (!Pack->Process) return 0;
    return CallPlugInVoid([Pack, Data] { Pack->Process(Pack, Data); }) ? Bytes : 0;
  }
  winampDSPModule* Winamp = M.Module;
  if (!Winamp || !Winamp->ModifySamples) return 0;
  const auto Frames = static_cast<std::int32_t>(std::min<std::int64_t>(Bytes / Block, INT32_MAX));
  const std::int32_t Result = CallPlugIn<std::int32_t>(0, [Winamp, Data, Frames, Format] {
    return Winamp->ModifySamples(Winamp, static_cast<std::int16_t*>(Data), Frames, Format->wBitsPerSample,
                                 Format->nChannels, static_cast<std::int32_t>(Format->nSamplesPerSec));
  });
  return std::clamp<std::int64_t>(Result, 0, std::max<std::int64_t>(MaxBytes, 0) / Block) * Block;
}

// A Quit that raises returns early and leaves the module marked active.
void QuitPlugInModule(TDSPModule& M) {
  if (M.Active) {
    if (MMPlugInDSPModule* Pack = M.PackModule) {
      if (Pack->Quit && !CallPlugInVoid([Pack] { Pack->Quit(Pack); })) return;
    } else if (winampDSPModule* Winamp = M.Module) {
      if (Winamp->Quit && !CallPlugInVoid([Winamp] { Winamp->Quit(Winamp); })) return;
    }
  }
  M.Active = false;
}

void SetPlugInParentWindowLookup(TPlugInParentWindowLookup Lookup) { ParentWindowLookup.store(Lookup); }

// --- TMMDSPPlugin --------------------------------------------------------------------------

TMMDSPPlugin::TMMDSPPlugin(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

TMMDSPPlugin::~TMMDSPPlugin() { FreeBuffer(); }

// Drops any hold on the serving node's stream and unloads the library before the base leaves the
// node list.
void TMMDSPPlugin::BeforeDestruction() {
  {
    std::lock_guard Guard(lock_);
    ReleaseModule();
  }
  UnloadPlugIn();
  TMMDSPComponent::BeforeDestruction();
}

bool TMMDSPPlugin::PublishesLink(std::string_view Name) const { return IsLinkName(Name, TMMLinks::InputOutput); }

bool TMMDSPPlugin::IndexValid(std::int32_t Index) const {
  return plugIn_ && Index >= 0 && Index < plugIn_->Count;
}

bool TMMDSPPlugin::IsModuleActive() const {
  std::lock_guard Guard(lock_);
  const std::int32_t Index = GetModuleIndex();
  return IndexValid(Index) && plugIn_->Modules[Index].Active;
}

// Takes no lock; callers hold lock_.
TDSPModule* TMMDSPPlugin::ActiveModule() const {
  const std::int32_t Index = GetModuleIndex();
  if (!IndexValid(Index) || !plugIn_->Modules[Index].Active) return nullptr;
  return &plugIn_->Modules[Index];
}

// Locks its own lock, then the serving node's, the same order GetLatency, RestartModule and Start
// use.
bool TMMDSPPlugin::IsModuleHeld() const {
  std::lock_guard Guard(lock_);
  const TMMDSPPlugin* Serving = Server();
  std::lock_guard ServerGuard(Serving->lock_);
  return Serving->streamHolder_ != nullptr;
}

bool TMMDSPPlugin::RunLockedOut() const {
  std::lock_guard Guard(lock_);
  return runLockedOut_;
}

// Reads streamHolder_ without locking; callers hold the serving node's lock.
bool TMMDSPPlugin::HeldByOther() const {
  const TMMDSPPlugin* Holder = Server()->streamHolder_;
  return Holder && Holder != this;
}

// A locked-out run gets no module, so its data passes unchanged. With a host, a pack module is
// refused unless this node's rate, channels and samples per buffer match what the host wrote: a
// host at 4096 stereo bytes wrote 1024, so a node with 2048 bytes (512) gets nullptr.
TDSPModule* TMMDSPPlugin::ServingModule() const {
  if (lockedOut_) return nullptr;
  if (!host_) return ActiveModule();
  TDSPModule* M = host_->ActiveModule();
  if (!M || !M->PackModule) return M;
  // The pack layout works on the format and buffer size it was given at Init.
  const WAVEFORMATEX* Format = GetWaveFormat();
  const MMPlugInDSPModule* Pack = M->PackModule;
  if (!Format || Pack->sampleRate != static_cast<std::int32_t>(Format->nSamplesPerSec) ||
      Pack->channels != Format->nChannels || Pack->samplesPerBuffer != GetBufferSize() / std::max(Pack->channels * 2, 1))
    return nullptr;
  return M;
}

// 0 while disabled or when the format is not 16-bit PCM.
std::int32_t TMMDSPPlugin::GetLatency() const {
  if (!GetEnabled() || !IsPcm16(GetWaveFormat())) return 0;
  std::lock_guard Guard(lock_);
  std::lock_guard ServerGuard(Server()->lock_);
  TDSPModule* M = ServingModule();
  return M ? PlugInModuleLatency(*M, GetWaveFormat()) : 0;
}

bool TMMDSPPlugin::ModuleReady() {
  std::lock_guard Guard(Server()->lock_);
  return ServingModule() != nullptr;
}

// -1 means no module serves, unlike 0, which is a module result of no bytes; callers then keep
// their data as it was.
std::int64_t TMMDSPPlugin::RunModule(void* Data, std::int64_t Bytes, std::int64_t MaxBytes) {
  std::lock_guard Guard(Server()->lock_);
  TDSPModule* M = ServingModule();
  if (!M) return -1;
  return ModifyPlugInSamples(*M, Data, Bytes, MaxBytes, GetWaveFormat());
}

// Passing this node means no host. The hold on the old server is dropped before switching, the
// free notification lets Notification clear host_ when the host is destroyed, and buffered bytes
// processed by the old module are discarded.
void TMMDSPPlugin::ShareModuleOf(TMMDSPPlugin* Host) {
  if (Host == this) Host = nullptr;
  std::lock_guard Guard(lock_);
  if (host_ == Host) return;
  ReleaseModule();
  if (host_) RemoveFreeNotification(host_);
  host_ = Host;
  if (host_) FreeNotification(host_);
  ClearPullPath();
}

TMMDSPPlugin* TMMDSPPlugin::GetModuleHost() const {
  std::lock_guard Guard(lock_);
  return host_;
}

void TMMDSPPlugin::Notification(TComponent* AComponent, TOperation Operation) {
  TMMDSPComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent != nullptr) {
    std::lock_guard Guard(lock_);
    if (AComponent == host_) host_ = nullptr;
  }
}

// Unloads the previous record first; the new one stays unopened until OpenPlugIn.
bool TMMDSPPlugin::LoadPlugIn(const std::string& FileName) {
  std::lock_guard Guard(lock_);
  UnloadPlugIn();
  plugIn_ = LoadPlugInDSP(FileName);
  return plugIn_ != nullptr;
}

// Does nothing when nothing is loaded or the record is already open; raises when opening fails.
void TMMDSPPlugin::OpenPlugInWnd(HWND ParentWnd) {
  std::lock_guard Guard(lock_);
  if (!plugIn_ || plugIn_->Opened) return;
  if (!OpenPlugInDSP(plugIn_, ParentWnd)) throw EMMPlugInError("Unable to open Module");
}

void TMMDSPPlugin::OpenPlugIn() {
  const TPlugInParentWindowLookup Lookup = ParentWindowLookup.load();
  OpenPlugInWnd(Lookup ? Lookup(GetOwner()) : nullptr);
}

void TMMDSPPlugin::UnloadPlugIn() {
  std::lock_guard Guard(lock_);
  FreePlugInDSP(plugIn_);
}

// Checks the index against the loaded record and stores it without taking lock_.
void TMMDSPPlugin::SelectModule(std::int32_t Index) {
  if (!IndexValid(Index)) throw EMMPlugInError("Invalid Module index");
  moduleIndex_.store(Index, std::memory_order_relaxed);
}

// An invalid index returns silently. Opening rebinds the modules, so the index is checked again
// afterwards, and the Init uses this node's format and buffer size. OpenPlugInWnd and
// RestartModule take lock_ again while it is held here.
void TMMDSPPlugin::InitModule() {
  std::lock_guard Guard(lock_);
  if (!IndexValid(GetModuleIndex())) return;
  OpenPlugIn();
  // Opening binds the modules afresh; the library may hand out fewer than it described.
  const std::int32_t Index = GetModuleIndex();
  if (!IndexValid(Index) || !InitPlugInModule(plugIn_->Modules[Index], GetWaveFormat(), GetBufferSize()))
    throw EMMPlugInError("Unable to initialise Module");
  RestartModule();
}

// Drops buffered bytes and any wrap not yet reported, and clears the end-of-input mark so that the
// next pull refills.
void TMMDSPPlugin::ClearPullPath() {
  buffer_.wh.dwBytesRecorded = 0;
  buffer_.LoopRestarted = 0;
  readPos_ = 0;
  inputDone_ = false;
}

void TMMDSPPlugin::RestartModule() {
  std::lock_guard Guard(lock_);
  TMMDSPPlugin* Serving = Server();
  std::lock_guard ServerGuard(Serving->lock_);
  TDSPModule* M = Serving->ActiveModule();
  if (host_ || M) ClearPullPath();
  // The module's state is the stream of the run that holds it: clearing it would cut that
  // stream where it plays.
  if (!M || HeldByOther()) return;
  // A sharing node restarts the module as its host does, with the host's format; the
  // host's own pull path stays.
  if (!RestartPlugInModule(*M, Serving->GetWaveFormat(), Serving->GetBufferSize()))
    throw EMMPlugInError("Unable to restart Module");
}

// Callers hold lock_. Clearing lockedOut_ lets the next Start decide afresh.
void TMMDSPPlugin::ReleaseModule() {
  TMMDSPPlugin* Serving = Server();
  std::lock_guard ServerGuard(Serving->lock_);
  if (Serving->streamHolder_ == this) Serving->streamHolder_ = nullptr;
  lockedOut_ = false;
}

// Quits the module of this node's own record, even when a host serves it.
void TMMDSPPlugin::QuitModule() {
  std::lock_guard Guard(lock_);
  const std::int32_t Index = GetModuleIndex();
  if (IndexValid(Index)) QuitPlugInModule(plugIn_->Modules[Index]);
}

// nullptr and any format at design time pass; otherwise the format must be supported 16-bit PCM.
void TMMDSPPlugin::SetWaveFormat(const WAVEFORMATEX* Format) {
  if (Format && !HasState(csDesigning) && !IsPcm16(Format))
    throw EMMPlugInError(LoadPackString(TMMMessage::InvalidWaveFormat));
  TMMDSPComponent::SetWaveFormat(Format);
}

// Runs after the base has set the real buffer size. The private area holds twice that size while
// pulls ask the input for one size, so a Winamp module may return up to twice what it got. Nothing
// happens when already prepared or when the format is not 16-bit.
void TMMDSPPlugin::Open() {
  TMMDSPComponent::Open();
  if (prepared_ || !IsPcm16(GetWaveFormat())) return;
  const std::int32_t Size = GetBufferSize();
  {
    std::lock_guard Guard(lock_);
    bufferCapacity_ = 2 * static_cast<std::int64_t>(Size);
    buffer_.wh.lpData = static_cast<char*>(GlobalAllocMem(bufferCapacity_));
    buffer_.wh.dwBufferLength = static_cast<DWORD>(Size);
    buffer_.wh.dwBytesRecorded = 0;
    readPos_ = 0;
    prepared_ = true;
  }
  OpenPlugIn();
}

void TMMDSPPlugin::FreeBuffer() {
  std::lock_guard Guard(lock_);
  prepared_ = false;
  GlobalFreeMem(buffer_.wh.lpData);
  buffer_.wh.dwBytesRecorded = 0;
  bufferCapacity_ = 0;
  readPos_ = 0;
}

void TMMDSPPlugin::Close() {
  if (prepared_) FreeBuffer();
  TMMDSPComponent::Close();
}

// Only the first Start of a run takes the hold: while another node holds the serving node's
// stream, this run is locked out for its whole length.
void TMMDSPPlugin::Start() {
  if (!moduleStarted_) {
    {
      std::lock_guard Guard(lock_);
      TMMDSPPlugin* Serving = Server();
      std::lock_guard ServerGuard(Serving->lock_);
      lockedOut_ = HeldByOther();
      runLockedOut_ = lockedOut_;
      if (!lockedOut_) Serving->streamHolder_ = this;
    }
    try {
      RestartModule();
    } catch (...) {
      // A caller need not stop a node whose start raised, so the hold goes back here: a run
      // that never started must keep no later run of either chain off the module.
      std::lock_guard Guard(lock_);
      ReleaseModule();
      throw;
    }
    moduleStarted_ = true;
  }
  TMMDSPComponent::Start();
}

// Clears moduleStarted_ first, so the next Start decides the hold again.
void TMMDSPPlugin::Stop() {
  moduleStarted_ = false;
  {
    std::lock_guard Guard(lock_);
    ReleaseModule();
  }
  TMMDSPComponent::Stop();
}

// RestartModule skips the module while another run holds it, but still clears this node's pull
// path.
void TMMDSPPlugin::Reset() {
  RestartModule();
  TMMDSPComponent::Reset();
}

// The module may keep only Given bytes, since nothing past dwBytesRecorded is known to fit. A
// result of -1 leaves the count alone.
void TMMDSPPlugin::BufferReady(PWaveHdr lpWaveHdr) {
  {
    std::lock_guard Guard(lock_);
    if (lpWaveHdr && GetEnabled() && prepared_) {
      const std::int64_t Given = lpWaveHdr->dwBytesRecorded;
      const std::int64_t Left = RunModule(lpWaveHdr->lpData, Given, Given);
      if (Left >= 0) lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Left);
    }
  }
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

// Disabled, unprepared or with no serving module, the node pulls straight through; otherwise the
// pull is served from the private buffer.
void TMMDSPPlugin::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  std::lock_guard Guard(lock_);
  if (!lpWaveHdr || !GetEnabled() || !prepared_ || !ModuleReady()) {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    return;
  }
  PMMBufferHeader Header = MMBufferHeaderOf(lpWaveHdr);
  lpWaveHdr->dwBytesRecorded = 0;
  // With no Input, the empty result ends the stream; MoreBuffers stays as the caller cleared it.
  if (!GetInput()) return;

  DWORD Wanted = lpWaveHdr->dwBufferLength;
  DWORD Delivered = 0;
  int EmptyRefills = 0;
  for (;;) {
    const DWORD Held = buffer_.wh.dwBytesRecorded - readPos_;
    if (Held > 0 && Wanted > 0) {
      const DWORD N = std::min(Held, Wanted);
      std::memcpy(lpWaveHdr->lpData + Delivered, buffer_.wh.lpData + readPos_, N);
      readPos_ += N;
      Delivered += N;
      Wanted -= N;
    }
    // Stops once the request is met or the input has ended; leftover bytes wait for the next pull.
    if (Wanted == 0 || inputDone_) break;

    bool Refilled = false;
    while (!inputDone_ && !Refilled && EmptyRefills < MaxEmptyRefills) {
      buffer_.wh.dwBytesRecorded = 0;
      // A wrap seen in the previous refill is reported in the caller's record, with the loops left
      // that the source counted down.
      if (buffer_.LoopRestarted) {
        Header->LoopRestarted = MMTrue;
        Header->LoopsLeft = buffer_.LoopsLeft;
        buffer_.LoopRestarted = 0;
      }
      buffer_.Looping = Header->Looping;
      if (buffer_.Looping) {
        buffer_.LoopCount = Header->LoopCount;
        buffer_.LoopsLeft = Header->LoopsLeft;
        buffer_.LoopRestarted = 0;
      }
      // A module or a node upstream may have left another rounding or exception mode.
      std::fesetenv(FE_DFL_ENV);
      moreBuffers_ = false;
      TMMDSPComponent::BufferLoad(&buffer_.wh, moreBuffers_);
      const DWORD Came = std::min(buffer_.wh.dwBytesRecorded, buffer_.wh.dwBufferLength);
      // The input ends when the source says so or brings nothing.
      if (!moreBuffers_ || Came == 0) inputDone_ = true;
      // A module gone since the pull began leaves the rest of it untouched.
      const std::int64_t Left = Came > 0 ? RunModule(buffer_.wh.lpData, Came, bufferCapacity_) : 0;
      // Without a serving module, the raw bytes are kept.
      buffer_.wh.dwBytesRecorded = static_cast<DWORD>(Left < 0 ? Came : Left);
      readPos_ = 0;
      if (buffer_.wh.dwBytesRecorded > 0)
        Refilled = true;
      else
        ++EmptyRefills;
    }
    // After MaxEmptyRefills refills with no bytes, the pull returns what it has.
    if (!Refilled) break;
  }
  // More stays set while undelivered bytes remain buffered, so the caller pulls again to drain
  // them after the input has ended.
  MoreBuffers = moreBuffers_ || buffer_.wh.dwBytesRecorded > readPos_;
  lpWaveHdr->dwBytesRecorded = Delivered;
}
