/*
 * Runs the open, pause, stop and close machine shared by the wave output and input, keeping the
 * device's progress in the state_ bits and a set of atomic flags that the notice and handling
 * threads also read. The device's open, close and data notices arrive either through the static
 * DeviceCallback, which gets this back as its instance value, or as messages to the hidden
 * window's WndProc. A data notice is then handled on the hidden window, the worker thread or the
 * notice thread itself, depending on the callback mode. A handling that fails off the main thread
 * is handed to the window, which closes the device. A stop is split into BeginStopCompletion and
 * FinishStopCompletion so that a running handling can defer the stop and any close queued behind
 * it.
 */
#include "engine/wave_device.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/clock.h"
#include "engine/os_flags.h"
#include "engine/pack_strings.h"
#include "engine/wave_format.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/threads.h"

namespace {

// Rounds of 2 ms for a handling on another thread to finish its buffer.
constexpr int HandlerRounds = 2500;
// Together with HandlerRounds this bounds WaitForHandlers at about 2500 × 2 = 5000 ms.
constexpr DWORD HandlerRoundMs = 2;

}  // namespace

template <class TBase, class TTraits>
TMMWaveDevice<TBase, TTraits>::TMMWaveDevice(TComponent* AOwner) : TBase(AOwner) {
  // Hands the default 2048 to the chain, so the base and bufferSize_ agree before any setter runs.
  TBase::SetBufferSize(bufferSize_);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::BindDevice(const TAPI& API) {
  api_ = API;
  // The count has to be set before SetDeviceID, because the selection checks the id against
  // numDevs_.
  numDevs_ = static_cast<std::int32_t>(api_.GetNumDevs());
  // The device is still closed at this point, so the refusal check inside SetDeviceID passes.
  SetDeviceID(0);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::BeforeDestruction() {
  // The device closes while the window and the worker thread still exist, because the close can
  // wait for notices that come through them.
  if (handle_.load()) CloseDevice();
  EndThread();
  // The window's procedure captures this, so the window has to go before the object does.
  DeallocateHWnd(window_);
  window_ = nullptr;
  TBase::BeforeDestruction();
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::EnsureWindow() {
  // The window is created at most once and kept until BeforeDestruction.
  if (!window_) window_ = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
}

// --- Properties ----------------------------------------------------------------------------

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::CheckRefused() {
  // The refusal goes through DeviceError, so OnError fires before the direction's error is raised.
  if (InState(stOpen)) DeviceError(LoadPackString(TMMMessage::ChangedWhileOpen));
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::SetBufferSize(std::int32_t Value) {
  // An equal value returns before the refusal check, so setting the same size while open does not
  // raise.
  if (Value == bufferSize_) return;
  CheckRefused();
  // Unused blocks sized for the old buffer size are freed before the new size takes effect.
  allocator_.FreeUnused();
  // The value is clamped, for example 16 becomes 32, and the base receives the clamped value.
  bufferSize_ = std::max(Value, 32);
  TBase::SetBufferSize(bufferSize_);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::SetNumBuffers(std::int32_t Value) {
  // Values below 2 are dropped silently, even while the device is open.
  if (Value == numBuffers_ || Value < 2) return;
  CheckRefused();
  // For example, 600 on the output is stored as 500.
  numBuffers_ = std::min(Value, TTraits::Direction.MaxBuffers);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::SetDeviceID(TMMDeviceId Value) {
  // The refusal comes before any comparison, so even the same id raises while the device is open.
  CheckRefused();
  // The no-device text is set first and stays as the product name unless the selection replaces
  // it.
  productName_ = LoadPackString(TTraits::Direction.NoDeviceText);
  deviceId_ = SelectWaveDevice(api_.GetDevCaps, numDevs_, Value, productName_, driverVersion_, lastResult_);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::SetCallBackMode(TMMCBMode Value) {
  CheckRefused();
  // Here too the refusal comes before the equality test.
  if (Value == callBackMode_) return;
  if (CallBackModeAllowed(Value, TTraits::Direction.Caption)) callBackMode_ = Value;
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::SetPriority(TThreadPriority Value) {
  // The value is kept even without a thread, so that StartWaveThread uses it later.
  priority_ = Value;
  if (thread_) thread_->SetPriority(Value);
}

// --- Errors --------------------------------------------------------------------------------

template <class TBase, class TTraits>
bool TMMWaveDevice<TBase, TTraits>::Fire(const TNotifyEvent& Event) {
  // Returns whether a handler was assigned and called.
  if (!Event) return false;
  Event(this);
  return true;
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::DeviceError(const std::string& Msg) {
  Fire(OnError);
  // Each direction raises its own error type, so callers can tell output failures from input
  // failures.
  throw typename TTraits::TError(Msg);
}

template <class TBase, class TTraits>
std::string TMMWaveDevice<TBase, TTraits>::ErrorText(MMRESULT Result) {
  return WaveErrorText(api_.GetErrorText, Result);
}

template <class TBase, class TTraits>
std::string TMMWaveDevice<TBase, TTraits>::CallText(const char* Call, const std::string& Reason) const {
  // For example, "WaveOut" + "Open" names the failing call.
  return FailedCallText(std::string(TTraits::Direction.CallPrefix) + Call, Reason);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::Fail(const char* Call, MMRESULT Result) {
  // The failing result stays in lastResult_ after the error has been raised.
  lastResult_ = Result;
  DeviceError(CallText(Call, ErrorText(Result)));
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::Check(MMRESULT Result, const char* Call) {
  if (Result != MMSYSERR_NOERROR) Fail(Call, Result);
}

// --- Open and close ------------------------------------------------------------------------

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::OpenDevice() {
  // These preconditions run outside Guarded, so a failure here raises without touching the device
  // or its state.
  if (numDevs_ <= 0) DeviceError(LoadPackString(TTraits::Direction.NoDeviceText));
  if (deviceId_ == InvalidId) DeviceError(LoadPackString(TMMMessage::InvalidDeviceID));
  if (!this->GetWaveFormat()) {
    const std::string Text = LoadPackString(TMMMessage::InvalidFormatOnOpen);
    DeviceError(TTraits::Direction.NamesOpenWithoutFormat ? CallText("Open", Text) : Text);
  }
  // Reopening closes first; if that close is deferred or still running, the open returns without
  // doing anything.
  if (InState(stOpen)) CloseDevice();
  if (InState(stOpen) || closing_) return;
  // Clears the flags left over from the previous run.
  closing_ = false;
  resetting_ = false;
  stopping_ = false;
  stopPosted_ = false;
  // On failure the Open mark sets stOpen so that CloseDevice really runs, and the device then ends
  // as stClosed.
  Guarded(TFailState::Open, [&] {
    if (!FormatAccepted()) DeviceError(CallText("Open", LoadPackString(TTraits::Direction.FormatRefusedText)));
    EnsureWindow();
    handle_ = nullptr;
    closePending_ = false;
    if (TTraits::Direction.ChainOpensFirst) TBase::Open();
    if (callBackMode_ == TMMCBMode::cmThread) StartThread();
    // Only when neither OS test holds does the device report to the hidden window;
    // PumpsWhileWaiting then pumps messages, since the notices arrive as window messages.
    windowCallback_ = !(IsWin9x() || IsWinNT4Up());
    THandle Handle = nullptr;
    if (!windowCallback_)
      lastResult_ = api_.Open(&Handle, static_cast<UINT>(deviceId_), this->GetWaveFormat(),
                              reinterpret_cast<DWORD_PTR>(&TMMWaveDevice::DeviceCallback),
                              reinterpret_cast<DWORD_PTR>(this), OpenFlags() | CALLBACK_FUNCTION);
    else
      lastResult_ = api_.Open(&Handle, static_cast<UINT>(deviceId_), this->GetWaveFormat(),
                              reinterpret_cast<DWORD_PTR>(window_), 0, OpenFlags() | CALLBACK_WINDOW);
    Check(lastResult_, "Open");
    // The handle is stored only after Check has accepted the open.
    handle_ = Handle;
    if (!TTraits::Direction.ChainOpensFirst) {
      // The chain's nodes open while the device reads as closed, whatever its open notice
      // has set meanwhile.
      const unsigned Saved = state_.exchange(stClosed);
      TBase::Open();
      state_ = Saved;
    }
    // Waits for the open notice to set stOpen, for up to NoticeRounds rounds: 500 on the output,
    // 100 on the input.
    PollUntil([&] { return InState(stOpen); }, TTraits::Direction.NoticeRounds, NoticeRoundMs, PumpsWhileWaiting());
    if (!InState(stOpen)) DeviceError(CallText("Open", LoadPackString(TMMMessage::UnableToOpenDevice)));
    DeviceOpened(Handle);
    Fire(OnOpen);
  });
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::CloseDevice() {
  // Returns if the device is closed, or if a close is already under way, unless it is a pending
  // close being resumed from FinishStopCompletion.
  if (!InState(stOpen) || (closing_ && !closePending_)) return;
  try {
    closing_ = true;
    if (InState(stStarted | stPaused)) StopDevice();
    // A handling still running deferred the stop, so the close is recorded as pending. closing_
    // stays true so other close calls return.
    if (stopDeferred_) {
      closePending_ = true;
      return;
    }
    closePending_ = false;
    bool TimedOut = false;
    // Without a handle no close notice will come, so the state is set to closed directly.
    if (THandle Handle = handle_.load()) {
      DeviceClosing(Handle);
      lastResult_ = api_.Close(Handle);
      Check(lastResult_, "Close");
      // A timeout does not cut the cleanup short; it is raised only after the thread and headers
      // are released and OnClose has fired.
      TimedOut = !PollUntil([&] { return InState(stClosed); }, TTraits::Direction.NoticeRounds, NoticeRoundMs,
                            PumpsWhileWaiting());
      // The wraps are cleared under lock_, which PositionInTimeFormat also takes.
      std::lock_guard<TCriticalSection> Guard(lock_);
      wrap_.ClearWraps();
    } else {
      state_ = stClosed;
    }
    TBase::Close();
    EndThread();
    handle_ = nullptr;
    FreeHeaders();
    closing_ = false;
    // OnClose is skipped while the component is being destroyed.
    if (!this->HasState(csDestroying)) Fire(OnClose);
    if (TimedOut) DeviceError(CallText("Close", LoadPackString(TMMMessage::UnableToCloseDevice)));
  } catch (const typename TTraits::TError&) {
    // A device call that failed fired OnError before it raised, and a close reports through
    // OnError only.
    closing_ = false;
  } catch (const std::exception&) {
    // Anything else (a node of the chain, a handler) would vanish: it goes to the
    // application's handler, as a failure on the device's window does.
    closing_ = false;
    HandleApplicationException(std::current_exception());
  }
}

// --- Pause and stop ------------------------------------------------------------------------

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::PauseDevice() {
  // With the Kept mark, a failure closes the device but leaves the state bits as they were.
  Guarded(TFailState::Kept, [&] {
    // Pausing a closed device opens it first; if the open did not take effect, the pause does
    // nothing.
    if (!InState(stOpen)) OpenDevice();
    if (!InState(stOpen) || InState(stPaused)) return;
    if (InState(stStarted)) {
      // The device is stopped only while it is started. The paused bit is set before
      // PausedWhileStarted runs so the hook sees it.
      Check(api_.Stop(handle_.load()), "Pause");
      state_ |= stPaused;
      PausedWhileStarted();
    }
    // An open but unstarted device is only marked as paused.
    state_ |= stPaused;
    TBase::Pause();
    Fire(OnPause);
  });
}

template <class TBase, class TTraits>
bool TMMWaveDevice<TBase, TTraits>::BeginStopCompletion() {
  // Returns false when there is nothing to stop.
  if (!InState(stStarted | stPaused)) return false;
  // A running handling defers the stop through stopDeferred_ and leaves the bits untouched.
  if (handlerDepth_ > 0) {
    stopDeferred_ = true;
    return false;
  }
  state_ &= ~static_cast<unsigned>(stStarted | stPaused);
  return true;
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::FinishStopCompletion() {
  if (!this->HasState(csDestroying)) Fire(OnStop);
  // Resumes a close that CloseDevice left pending behind a deferred stop.
  if (closePending_) CloseDevice();
}

// --- Buffers -------------------------------------------------------------------------------

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::AllocHeader(std::int32_t Index) {
  headers_[Index] = AllocWaveHeader(allocator_, bufferSize_);
  // A failed allocation raises after OnError fires.
  if (!headers_[Index]) DeviceError(LoadPackString(TMMMessage::NoHeaderMemory));
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::UnprepareHeaders(bool Checked) {
  const THandle Handle = handle_.load();
  for (PMMBufferHeader Header : headers_) {
    if (!Header) continue;
    // Each header is settled even without a handle; only the unprepare needs the device.
    SettleWaveHeader(Header->wh);
    if (!Handle) continue;
    const MMRESULT Result = api_.UnprepareHeader(Handle, &Header->wh, sizeof(WAVEHDR));
    if (Checked) Check(Result, "UnprepareHeader");
  }
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::FreeHeaders() {
  // All MaxBuffers slots are freed, not only numBuffers_, so no header from an earlier, larger
  // count is left behind.
  FreeWaveHeaders(allocator_, headers_, TTraits::Direction.MaxBuffers);
}

// --- The worker thread ---------------------------------------------------------------------

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::StartThread() {
  // Any earlier thread is ended, and a stale handed-over failure is discarded before the new run
  // starts.
  EndThread();
  failure_.Take();
  if (!StartWaveThread(
          thread_, this, priority_, [this](TMessage& Msg) { ThreadMessage(Msg); },
          [this](std::exception_ptr Error) { HandOverFailure(std::move(Error)); }))
    DeviceError(FailedCallText(TTraits::Direction.CallPrefix, LoadPackString(TMMMessage::CouldNotCreateThread)));
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::EndThread() {
  EndWaveThread(thread_);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::ThreadMessage(TMessage& Msg) {
  // A notice carrying a handle other than the current one is ignored.
  if (Msg.Msg == TTraits::Direction.DataNotice && reinterpret_cast<THandle>(Msg.WParam) == handle_.load())
    NoticeArrived(reinterpret_cast<PWaveHdr>(Msg.LParam), false);
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::HandOverFailure(std::exception_ptr Error) {
  // The failure is posted to the window, where WndProc's MM_WAVEDEVICE_FAILED branch takes it back
  // on the main thread.
  failure_.Post(std::move(Error), window_);
}

// --- Notices -------------------------------------------------------------------------------

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::DeviceCallback(void* hDevice, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                                   DWORD_PTR) {
  // dwInstance is the this that OpenDevice passed with CALLBACK_FUNCTION.
  auto* Self = reinterpret_cast<TMMWaveDevice*>(dwInstance);
  if (uMsg == TTraits::Direction.OpenNotice)
    Self->state_ = stOpen;
  else if (uMsg == TTraits::Direction.CloseNotice)
    Self->state_ = stClosed;
  else if (uMsg == TTraits::Direction.DataNotice)
    Self->DeviceNotice(hDevice, reinterpret_cast<PWaveHdr>(dwParam1));
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::DeviceNotice(void* Device, PWaveHdr Header) {
  if (!PostNotice(Device, Header)) HandleOnNoticeThread(Header);
}

template <class TBase, class TTraits>
bool TMMWaveDevice<TBase, TTraits>::PostNotice(void* Device, PWaveHdr Header) {
  const auto W = reinterpret_cast<WPARAM>(Device);
  const auto L = reinterpret_cast<LPARAM>(Header);
  switch (callBackMode_) {
    case TMMCBMode::cmWindow: PostMessage(window_, TTraits::Direction.DataNotice, W, L); return true;
    case TMMCBMode::cmThread:
      // Without a thread the notice is dropped, but true is still returned so it is not handled on
      // the notice thread.
      if (thread_) PostMessage(thread_->GetWindow(), TTraits::Direction.DataNotice, W, L);
      return true;
    case TMMCBMode::cmCallback: break;
  }
  return false;
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::HandleOnNoticeThread(PWaveHdr Header) {
  // The handling runs on the device's notice thread; a failure is handed to the main
  // thread, which closes the device and shows it.
  if (std::exception_ptr Error = FailureOf([&] { NoticeArrived(Header, false); })) HandOverFailure(std::move(Error));
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::WndProc(TMessage& Msg) {
  try {
    if (Msg.Msg == MM_WAVEDEVICE_FAILED) {
      // An empty hand-off means there is nothing to report.
      std::exception_ptr Error = failure_.Take();
      if (!Error) return;
      // The device closes before the application's handler shows the failure.
      CloseDevice();
      HandleApplicationException(Error);
      return;
    }
    const THandle Handle = handle_.load();
    // Messages for another handle, or any message while no device is open, are ignored.
    if (reinterpret_cast<THandle>(Msg.WParam) != Handle || !Handle) return;
    // The window messages carry the numbers of the callback's notices.
    if (Msg.Msg == TTraits::Direction.OpenNotice)
      state_ = stOpen;
    else if (Msg.Msg == TTraits::Direction.CloseNotice)
      state_ = stClosed;
    else if (Msg.Msg == TTraits::Direction.DataNotice)
      NoticeArrived(reinterpret_cast<PWaveHdr>(Msg.LParam), true);
    else if (Msg.Msg == TTraits::Direction.StopMessage)
      StopDevice();
  } catch (...) {
    std::exception_ptr Error = std::current_exception();
    // The output fires OnError once more here; the input does not.
    if (TTraits::Direction.WindowFailureFiresError) Fire(OnError);
    CloseDevice();
    HandleApplicationException(Error);
  }
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::DropPendingNotices() {
  if (windowCallback_) return;  // the window's notices still count the device's buffers
  // Removal runs under lock_, the same lock that guards the entry of a handling.
  std::lock_guard<TCriticalSection> Guard(lock_);
  if (window_) {
    RemovePendingMessages(window_, TTraits::Direction.DataNotice, TTraits::Direction.DataNotice);
    RemovePendingMessages(window_, TTraits::Direction.StopMessage, TTraits::Direction.StopMessage);
  }
  if (thread_ && thread_->GetWindow())
    RemovePendingMessages(thread_->GetWindow(), TTraits::Direction.DataNotice, TTraits::Direction.DataNotice);
}

template <class TBase, class TTraits>
bool TMMWaveDevice<TBase, TTraits>::OnHandlerThread() const {
  // Compares the thread recorded for the handling with the caller's thread.
  return handlerThread_.load() == GetCurrentThreadId();
}

template <class TBase, class TTraits>
void TMMWaveDevice<TBase, TTraits>::WaitForHandlers() {
  // Waiting on the caller's own handling would never end, so it returns at once in that case.
  if (handlerDepth_ == 0 || OnHandlerThread()) return;
  // A handling on another thread finishes its buffer first; on the main thread the wait
  // serves the queue, so a handling inside Synchronize can finish.
  PollUntil([&] { return handlerDepth_ <= 0; }, HandlerRounds, HandlerRoundMs, IsMainThread());
}

// --- Position ------------------------------------------------------------------------------

template <class TBase, class TTraits>
std::uint32_t TMMWaveDevice<TBase, TTraits>::DevicePosition() {
  const THandle Handle = handle_.load();
  const WAVEFORMATEX* Format = this->GetWaveFormat();
  if (!InState(stOpen) || !Handle) return 0;
  // The input returns 0 without a format or during a close; the output goes on to ask the device.
  if (TTraits::Direction.PositionZeroWhileClosing && (!Format || closing_)) return 0;
  std::uint32_t Samples = 0;
  // A failed read raises after OnError.
  Check(ReadWavePosition(api_.GetPosition, Handle, Format, Samples), "GetPosition");
  return Samples;
}

template <class TBase, class TTraits>
std::int64_t TMMWaveDevice<TBase, TTraits>::PositionInTimeFormat() {
  const WAVEFORMATEX* Format = this->GetWaveFormat();
  // A pending close also reads as 0, since the run's counts are being torn down.
  if (!InState(stOpen) || !Format || closePending_) return 0;
  std::int64_t Samples = 0;
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    // Only the sample read is done under the lock; the conversion to time units runs after it is
    // released.
    Samples = DeviceSamples();
  }
  return WaveSamplesToTime64(Format, timeFormat_, Samples);
}

// Explicit instantiations matching the extern declarations in the header, one for each direction.
template class TMMWaveDevice<TMMCustomWaveOutComponent, TMMWaveOutTraits>;
template class TMMWaveDevice<TMMCustomSoundComponent, TMMWaveInTraits>;
