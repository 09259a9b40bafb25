#include "engine/wave_out.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/busy_cursor.h"
#include "engine/clock.h"
#include "engine/os_flags.h"
#include "engine/pack_strings.h"
#include "engine/wave_device_common.h"
#include "engine/wave_device_thread.h"
#include "engine/wave_format.h"
#include "platform/win/threads.h"

namespace {

constexpr int NoticeRounds = 500;   // rounds of 10 ms for open, close and stop
constexpr int ResetRounds = 100;    // rounds of 10 ms for the returns of a reset
constexpr int DoneChecks = 65000;

// Restores the cursor when priming ends, also by an exception.
class TBusyCursorScope {
 public:
  explicit TBusyCursorScope(bool Show) : shown_(Show) {
    if (shown_) MMShowBusyCursor(true);
  }
  ~TBusyCursorScope() { Restore(); }
  void Restore() {
    if (shown_) MMShowBusyCursor(false);
    shown_ = false;
  }

 private:
  bool shown_;
};

}  // namespace

std::string GetWaveOutDeviceName(std::int32_t DeviceID) {
  return WaveDeviceName(&waveOutGetNumDevs, &waveOutGetDevCapsA, DeviceID);
}

TMMWaveOut::TMMWaveOut(TComponent* AOwner) : TMMCustomWaveOutComponent(AOwner) {
  numDevs_ = static_cast<std::int32_t>(waveOutGetNumDevs());
  TMMCustomWaveOutComponent::SetBufferSize(bufferSize_);
  SetDeviceID(0);
}

void TMMWaveOut::BeforeDestruction() {
  if (handle_.load()) CloseDevice();
  EndThread();
  DeallocateHWnd(window_);
  window_ = nullptr;
  TMMCustomWaveOutComponent::BeforeDestruction();
}

bool TMMWaveOut::PublishesLink(std::string_view Name) const {
  return SameLinkName(Name, "Input") || SameLinkName(Name, "Output");
}

// --- Properties ----------------------------------------------------------------------------

void TMMWaveOut::CheckRefused() {
  if (InState(stOpen)) DeviceError(LoadPackString(60));
}

void TMMWaveOut::SetBufferSize(std::int32_t Value) {
  if (Value == bufferSize_) return;
  CheckRefused();
  allocator_.FreeUnused();
  bufferSize_ = std::max(Value, 32);
  TMMCustomWaveOutComponent::SetBufferSize(bufferSize_);
}

void TMMWaveOut::SetNumBuffers(std::int32_t Value) {
  if (Value == numBuffers_ || Value < 2) return;
  CheckRefused();
  numBuffers_ = std::min(Value, MaxWaveOutBuffers);
}

void TMMWaveOut::SetDeviceID(TMMDeviceId Value) {
  CheckRefused();
  productName_ = LoadPackString(161);
  deviceId_ = SelectWaveDevice(&waveOutGetDevCapsA, numDevs_, Value, productName_, driverVersion_, lastResult_);
}

void TMMWaveOut::SetCallBackMode(TMMCBMode Value) {
  CheckRefused();
  if (Value == callBackMode_) return;
  if (CallBackModeAllowed(Value, "TMMWaveOut")) callBackMode_ = Value;
}

void TMMWaveOut::SetLooping(bool Value) {
  if (Value == looping_) return;
  looping_ = Value;
  loopsLeft_ = loopCount_;
}

void TMMWaveOut::SetLoopCount(std::uint16_t Value) {
  if (Value == loopCount_) return;
  loopCount_ = Value;
  loopsLeft_ = Value;
}

void TMMWaveOut::SetPriority(TThreadPriority Value) {
  priority_ = Value;
  if (thread_) thread_->SetPriority(Value);
}

void TMMWaveOut::SetWaveFormat(const WAVEFORMATEX* Format) {
  CloseDevice();
  TMMCustomWaveOutComponent::SetWaveFormat(Format);
}

// --- Errors --------------------------------------------------------------------------------

bool TMMWaveOut::Fire(const TNotifyEvent& Event) {
  if (!Event) return false;
  Event(this);
  return true;
}

void TMMWaveOut::DeviceError(const std::string& Msg) {
  Fire(OnError);
  throw EMMWaveOutError(Msg);
}

std::string TMMWaveOut::ErrorText(MMRESULT Result) {
  return WaveErrorText(&waveOutGetErrorTextA, Result);
}

void TMMWaveOut::Fail(const std::string& Call, MMRESULT Result) {
  lastResult_ = Result;
  DeviceError(FailedCallText(Call, ErrorText(Result)));
}

// --- Open and close ------------------------------------------------------------------------

bool TMMWaveOut::QueryDevice(std::int32_t DeviceID, const WAVEFORMATEX* Format) {
  if (DeviceID < -1 || DeviceID >= numDevs_ || !Format) return false;
  return waveOutOpen(nullptr, static_cast<UINT>(DeviceID), Format, 0, 0, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
}

void TMMWaveOut::OpenDevice() {
  if (numDevs_ <= 0) DeviceError(LoadPackString(161));
  if (deviceId_ == InvalidId) DeviceError(LoadPackString(61));
  if (!GetWaveFormat()) DeviceError(FailedCallText("WaveOutOpen", LoadPackString(89)));
  if (InState(stOpen)) CloseDevice();
  if (InState(stOpen) || closing_) return;
  closing_ = false;
  resetting_ = false;
  stopping_ = false;
  runOutPosted_ = false;
  try {
    if (!QueryDevice(deviceId_, GetWaveFormat())) DeviceError(FailedCallText("WaveOutOpen", LoadPackString(70)));
    if (!window_) window_ = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    handle_ = nullptr;
    closePending_ = false;
    TMMCustomWaveOutComponent::Open();
    if (callBackMode_ == TMMCBMode::cmThread) StartThread();
    const DWORD Flags = (mapped_ && deviceId_ >= 0) ? WAVE_MAPPED : 0;
    windowCallback_ = !(IsWin9x() || IsWinNT4Up());
    HWAVEOUT Handle = nullptr;
    if (!windowCallback_)
      lastResult_ = waveOutOpen(&Handle, static_cast<UINT>(deviceId_), GetWaveFormat(),
                                reinterpret_cast<DWORD_PTR>(&TMMWaveOut::DeviceCallback),
                                reinterpret_cast<DWORD_PTR>(this), Flags | CALLBACK_FUNCTION);
    else
      lastResult_ = waveOutOpen(&Handle, static_cast<UINT>(deviceId_), GetWaveFormat(),
                                reinterpret_cast<DWORD_PTR>(window_), 0, Flags | CALLBACK_WINDOW);
    if (lastResult_ != MMSYSERR_NOERROR) Fail("WaveOutOpen", lastResult_);
    handle_ = Handle;
    for (int i = 0; i < NoticeRounds && !InState(stOpen); ++i) WaitWithMessages(10, PumpsWhileWaiting());
    if (!InState(stOpen)) DeviceError(FailedCallText("WaveOutOpen", LoadPackString(162)));
    Fire(OnOpen);
  } catch (const std::exception&) {
    Fire(OnError);
    state_ = stOpen;
    CloseDevice();
    state_ = stClosed;
    throw;
  }
}

void TMMWaveOut::CloseDevice() {
  if (!InState(stOpen) || (closing_ && !closePending_)) return;
  try {
    closing_ = true;
    if (InState(stStarted | stPaused)) StopDevice();
    if (stopDeferred_) {
      closePending_ = true;
      return;
    }
    closePending_ = false;
    bool TimedOut = false;
    if (HWAVEOUT Handle = handle_.load()) {
      lastResult_ = waveOutClose(Handle);
      if (lastResult_ != MMSYSERR_NOERROR) Fail("WaveOutClose", lastResult_);
      for (int i = 0; i < NoticeRounds && !InState(stClosed); ++i) WaitWithMessages(10, PumpsWhileWaiting());
      TimedOut = !InState(stClosed);
      std::lock_guard<TCriticalSection> Guard(lock_);
      wrap_.ClearWraps();
    } else {
      state_ = stClosed;
    }
    TMMCustomWaveOutComponent::Close();
    EndThread();
    handle_ = nullptr;
    closing_ = false;
    if (!HasState(csDestroying)) Fire(OnClose);
    if (TimedOut) DeviceError(FailedCallText("WaveOutClose", LoadPackString(163)));
  } catch (const std::exception&) {
    closing_ = false;
  }
}

// --- The worker thread ---------------------------------------------------------------------

void TMMWaveOut::StartThread() {
  EndThread();
  failure_.Take();
  if (!StartWaveThread(
          thread_, this, priority_, [this](TMessage& Msg) { ThreadMessage(Msg); },
          [this](std::exception_ptr Error) { HandOverFailure(Error); }))
    DeviceError(FailedCallText("WaveOut", LoadPackString(88)));
}

void TMMWaveOut::EndThread() { EndWaveThread(thread_); }

void TMMWaveOut::ThreadMessage(TMessage& Msg) {
  if (Msg.Msg == MM_WOM_DONE && reinterpret_cast<HWAVEOUT>(Msg.WParam) == handle_.load() && !stopping_) BufferDone();
}

void TMMWaveOut::HandOverFailure(std::exception_ptr Error) { failure_.Post(std::move(Error), window_); }

// --- Notices -------------------------------------------------------------------------------

void TMMWaveOut::DeviceCallback(void* hDevice, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR) {
  auto* Self = reinterpret_cast<TMMWaveOut*>(dwInstance);
  switch (uMsg) {
    case WOM_OPEN: Self->state_ = stOpen; break;
    case WOM_CLOSE: Self->state_ = stClosed; break;
    case WOM_DONE: Self->DoneNotice(hDevice, reinterpret_cast<WAVEHDR*>(dwParam1), false); break;
    default: break;
  }
}

void TMMWaveOut::DoneNotice(void* Device, WAVEHDR* Header, bool FromWindow) {
  {
    // Counting down and handing on happen under the lock, so once a stop has seen the
    // count reach 0 every notice it counted has also been posted and can be dropped.
    std::lock_guard<TCriticalSection> Guard(lock_);
    const int Left = --inDevice_;
    if (resetting_) {
      if (Left <= 0) resetting_ = false;
      return;
    }
    if (stopping_) return;
    if (!FromWindow) {
      if (callBackMode_ == TMMCBMode::cmWindow) {
        PostMessage(window_, MM_WOM_DONE, reinterpret_cast<WPARAM>(Device), reinterpret_cast<LPARAM>(Header));
        return;
      }
      if (callBackMode_ == TMMCBMode::cmThread) {
        if (thread_) PostMessage(thread_->GetWindow(), MM_WOM_DONE, reinterpret_cast<WPARAM>(Device),
                                 reinterpret_cast<LPARAM>(Header));
        return;
      }
    }
  }
  if (FromWindow) {
    BufferDone();
    return;
  }
  // cmCallback: the handling runs here, on the device's notice thread; a failure is
  // handed to the main thread, which closes the device and shows it.
  try {
    BufferDone();
  } catch (...) {
    HandOverFailure(std::current_exception());
  }
}

void TMMWaveOut::WndProc(TMessage& Msg) {
  try {
    if (Msg.Msg == MM_WAVEDEVICE_FAILED) {
      std::exception_ptr Error = failure_.Take();
      if (!Error) return;
      CloseDevice();
      HandleApplicationException(Error);
      return;
    }
    if (reinterpret_cast<HWAVEOUT>(Msg.WParam) != handle_.load() || !handle_.load()) return;
    switch (Msg.Msg) {
      case MM_WOM_OPEN: state_ = stOpen; break;
      case MM_WOM_CLOSE: state_ = stClosed; break;
      case MM_WOM_DONE:
        if (windowCallback_)
          DoneNotice(handle_.load(), reinterpret_cast<WAVEHDR*>(Msg.LParam), true);
        else if (!stopping_)
          BufferDone();
        break;
      case MM_WAVEOUT_STOP: StopDevice(); break;
      default: break;
    }
  } catch (...) {
    std::exception_ptr Error = std::current_exception();
    Fire(OnError);
    CloseDevice();
    HandleApplicationException(Error);
  }
}

// --- Buffers -------------------------------------------------------------------------------

void TMMWaveOut::AllocHeader(std::int32_t Index) {
  headers_[Index] = AllocWaveHeader(allocator_, bufferSize_);
  if (!headers_[Index]) DeviceError(LoadPackString(64));
}

void TMMWaveOut::FreeHeaders() { FreeWaveHeaders(allocator_, headers_, MaxWaveOutBuffers); }

void TMMWaveOut::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  PMMBufferHeader Header = MMBufferHeaderOf(lpWaveHdr);
  lpWaveHdr->dwBufferLength = static_cast<DWORD>(bufferSize_);
  lpWaveHdr->dwBytesRecorded = 0;
  Header->Looping = looping_ ? MMTrue : 0;
  if (looping_) {
    Header->LoopCount = loopCount_;
    Header->LoopsLeft = static_cast<std::int32_t>(loopsLeft_);
    Header->LoopRestarted = 0;
  }
  TMMCustomWaveOutComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  // A source never fills more than it was offered; a faulty one is cut to the buffer.
  lpWaveHdr->dwBytesRecorded = std::min<DWORD>(lpWaveHdr->dwBytesRecorded, static_cast<DWORD>(bufferSize_));
  lpWaveHdr->dwBufferLength = lpWaveHdr->dwBytesRecorded;
  if (looping_) loopsLeft_ = static_cast<std::uint32_t>(Header->LoopsLeft);
}

std::int32_t TMMWaveOut::Pull(PMMBufferHeader Header) {
  bool More = false;
  moreBuffers_ = false;
  BufferLoad(&Header->wh, More);
  moreBuffers_ = More;
  const auto Got = static_cast<std::int32_t>(Header->wh.dwBytesRecorded);
  if (Got <= 0) moreBuffers_ = false;
  return Got;
}

void TMMWaveOut::Write(PMMBufferHeader Header) {
  if (OnBufferFilled) OnBufferFilled(this, &Header->wh);
  if (stopping_) return;
  Header->wh.dwFlags = (Header->wh.dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  Header->SavedBytes = Header->wh.dwBytesRecorded;
  // Counted before the write: its notice may come at once on another thread.
  ++inDevice_;
  ++unplayed_;
  const MMRESULT Result = waveOutWrite(handle_.load(), &Header->wh, sizeof(WAVEHDR));
  if (Result != MMSYSERR_NOERROR) {
    --inDevice_;
    --unplayed_;
    Fail("WaveOutWrite", Result);
  }
  Header->wh.dwBytesRecorded = Header->SavedBytes;
}

std::int32_t TMMWaveOut::Refill() {
  moreBuffers_ = true;
  std::int32_t Written = 0;
  for (std::int32_t i = 0; i < numBuffers_ && moreBuffers_; ++i) {
    if (!headers_[i]) AllocHeader(i);
    waveOutPrepareHeader(handle_.load(), &headers_[i]->wh, sizeof(WAVEHDR));
    if (Pull(headers_[i]) < 1) break;
    Write(headers_[i]);
    Written = i + 1;
  }
  return Written;
}

bool TMMWaveOut::OnHandlerThread() const { return handlerThread_.load() == GetCurrentThreadId(); }

void TMMWaveOut::BufferDone() {
  {
    // Entry and the stop's decision are taken under one lock: a stop either sees this
    // handling counted or the handling sees the stop.
    std::lock_guard<TCriticalSection> Guard(lock_);
    if (!InState(stStarted) || resetting_ || stopping_ || queued_ <= 0) return;
    ++handlerDepth_;
    --unplayed_;
    handlerThread_ = GetCurrentThreadId();
  }
  std::exception_ptr Error;
  try {
    PMMBufferHeader Header = headers_[ringIndex_];
    if (++ringIndex_ >= queued_) ringIndex_ = 0;
    Header->wh.dwBytesRecorded = Header->SavedBytes;
    PMMBufferHeader Next = headers_[ringIndex_];
    Header->NextHeader = Next;
    if (Next) Next->wh.dwBytesRecorded = Next->SavedBytes;
    TMMCustomWaveOutComponent::BufferReady(&Header->wh);
    std::uint32_t Position = 0;
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      Position = DevicePosition();
      wrap_.Track(Position);
    }
    // A wrap is reported also when the source has ended meanwhile: the last buffers of a
    // finite loop count are all queued by then, and their wraps must not go unheard.
    if (!stopDeferred_ && looping_ && Header->LoopRestarted) {
      {
        std::lock_guard<TCriticalSection> Guard(lock_);
        loopStart_ = static_cast<std::int64_t>(Position) + wrap_.Wrapped() + positionOffset_;
        Header->LoopRestarted = 0;
      }
      Looped();
      Fire(OnLooping);
    }
    if (moreBuffers_ && !stopDeferred_) {
      for (int i = 0; i < DoneChecks && !(Header->wh.dwFlags & WHDR_DONE); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (Pull(Header) <= 0 && !stopDeferred_) DeviceError(LoadPackString(81));
      if (!stopDeferred_) Write(Header);
    }
  } catch (...) {
    Error = std::current_exception();
    Fire(OnError);
  }
  bool PostStop = false;
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    if (--handlerDepth_ == 0) {
      handlerThread_ = 0;
      // The device's count of its buffers runs ahead of the handlings that push them on,
      // so the last buffer is not known to be through until no written one is left.
      if ((stopDeferred_ || unplayed_ <= 0) && !runOutPosted_) {
        runOutPosted_ = true;
        stopping_ = true;
        PostStop = true;
      }
    }
  }
  if (PostStop) {
    const HWAVEOUT Handle = handle_.load();
    const MMRESULT Result = waveOutPause(Handle);
    PostMessage(window_, MM_WAVEOUT_STOP, reinterpret_cast<WPARAM>(Handle), 0);
    if (Result != MMSYSERR_NOERROR && !Error) Fail("WaveOutPause", Result);
  }
  if (Error) std::rethrow_exception(Error);
}

void TMMWaveOut::DropPendingNotices() {
  if (windowCallback_) return;  // the window's notices still count the device's buffers
  std::lock_guard<TCriticalSection> Guard(lock_);
  if (window_) {
    RemovePendingMessages(window_, MM_WOM_DONE, MM_WOM_DONE);
    RemovePendingMessages(window_, MM_WAVEOUT_STOP, MM_WAVEOUT_STOP);
  }
  if (thread_ && thread_->GetWindow()) RemovePendingMessages(thread_->GetWindow(), MM_WOM_DONE, MM_WOM_DONE);
}

void TMMWaveOut::WaitForHandlers() {
  if (handlerDepth_ == 0 || OnHandlerThread()) return;
  // A handling on another thread finishes its buffer first; on the main thread the wait
  // serves the queue, so a handling inside Synchronize can finish.
  const bool Main = IsMainThread();
  for (int i = 0; i < NoticeRounds * 5 && handlerDepth_ > 0; ++i) WaitWithMessages(2, Main);
}

// --- Transport -----------------------------------------------------------------------------

void TMMWaveOut::StartDevice() {
  try {
    if (!InState(stOpen)) OpenDevice();
    if (!InState(stOpen) || InState(stStarted)) return;
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      positionOffset_ = 0;
      wrap_.Clear();
      loopStart_ = 0;
    }
    loopsLeft_ = loopCount_;
    handlerDepth_ = 0;
    stopDeferred_ = false;
    resetting_ = false;
    stopping_ = false;
    runOutPosted_ = false;
    emptiedByPause_ = false;
    ringIndex_ = 0;
    inDevice_ = 0;
    unplayed_ = 0;
    TBusyCursorScope Cursor(showHourGlass_ && static_cast<std::int64_t>(bufferSize_) * numBuffers_ > 100000);
    const MMRESULT Result = waveOutPause(handle_.load());
    if (Result != MMSYSERR_NOERROR) Fail("WaveOutPause", Result);
    TMMCustomWaveOutComponent::Start();
    queued_ = Refill();
    state_ |= stStarted;
    Cursor.Restore();
    if (queued_ == 0) {
      TMMCustomWaveOutComponent::Stop();
      DeviceError(FailedCallText("WaveOutStart", LoadPackString(80)));
    }
    if (!InState(stPaused)) {
      const MMRESULT Restart = waveOutRestart(handle_.load());
      if (Restart != MMSYSERR_NOERROR) Fail("WaveOutRestart", Restart);
    }
    Fire(OnStart);
  } catch (const std::exception&) {
    Fire(OnError);
    state_ |= stStarted;
    CloseDevice();
    state_ = stClosed;
    throw;
  }
}

void TMMWaveOut::PauseDevice() {
  try {
    if (!InState(stOpen)) OpenDevice();
    if (!InState(stOpen) || InState(stPaused)) return;
    if (InState(stStarted)) {
      MMRESULT Result = waveOutPause(handle_.load());
      if (Result != MMSYSERR_NOERROR) Fail("WaveOutPause", Result);
      state_ |= stPaused;
      if (GetDriven()) {
        // Another driver feeds this stretch: what is queued is dropped, and the restart
        // plays on from fresh pulls. The returns of the reset are awaited, so the
        // in-device count stays true.
        {
          std::lock_guard<TCriticalSection> Guard(lock_);
          const std::uint32_t Position = DevicePosition();
          wrap_.Track(Position);
          positionOffset_ += static_cast<std::int64_t>(Position) + wrap_.Wrapped();
          wrap_.Clear();
          resetting_ = true;
        }
        WaitForHandlers();
        DropPendingNotices();
        Result = waveOutReset(handle_.load());
        if (Result != MMSYSERR_NOERROR) Fail("WaveOutReset", Result);
        for (int i = 0; i < ResetRounds && inDevice_ != 0; ++i) WaitWithMessages(10, PumpsWhileWaiting());
        resetting_ = false;
        ringIndex_ = 0;
        unplayed_ = 0;
        emptiedByPause_ = true;
      }
    }
    state_ |= stPaused;
    TMMCustomWaveOutComponent::Pause();
    Fire(OnPause);
  } catch (const std::exception&) {
    Fire(OnError);
    CloseDevice();
    throw;
  }
}

void TMMWaveOut::RestartDevice() {
  if (!InState(stStarted) || !InState(stPaused)) return;
  resetting_ = false;
  try {
    TMMCustomWaveOutComponent::Restart();
    if (emptiedByPause_) {
      emptiedByPause_ = false;
      ringIndex_ = 0;
      queued_ = Refill();
      if (queued_ == 0) {
        StopDevice();
        return;
      }
    }
    const MMRESULT Result = waveOutRestart(handle_.load());
    if (Result != MMSYSERR_NOERROR) Fail("WaveOutRestart", Result);
    state_ &= ~stPaused;
    Fire(OnRestart);
  } catch (const std::exception&) {
    Fire(OnError);
    CloseDevice();
    throw;
  }
}

void TMMWaveOut::ResetDevice() {
  if (!InState(stStarted | stPaused) || resetting_) return;
  try {
    MMRESULT Result = waveOutPause(handle_.load());
    if (Result != MMSYSERR_NOERROR) Fail("WaveOutPause", Result);
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      resetting_ = true;
    }
    WaitForHandlers();
    DropPendingNotices();
    Result = waveOutReset(handle_.load());
    if (Result != MMSYSERR_NOERROR) Fail("WaveOutReset", Result);
    for (int i = 0; i < ResetRounds && inDevice_ != 0; ++i) WaitWithMessages(10, PumpsWhileWaiting());
    Result = waveOutRestart(handle_.load());
    if (Result != MMSYSERR_NOERROR) Fail("WaveOutRestart", Result);
    Result = waveOutPause(handle_.load());
    if (Result != MMSYSERR_NOERROR) Fail("WaveOutPause", Result);
    ringIndex_ = 0;
    unplayed_ = 0;
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      positionOffset_ = 0;
      wrap_.Clear();
      loopStart_ = 0;
      resetting_ = false;
    }
    TMMCustomWaveOutComponent::Reset();
    queued_ = Refill();
    if (!InState(stPaused)) {
      Result = waveOutRestart(handle_.load());
      if (Result != MMSYSERR_NOERROR) Fail("WaveOutRestart", Result);
    }
    if (queued_ == 0) StopDevice();
  } catch (const std::exception&) {
    resetting_ = false;
    Fire(OnError);
    CloseDevice();
    throw;
  }
}

void TMMWaveOut::StopDevice() {
  if (!InState(stStarted | stPaused)) return;
  try {
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      stopping_ = true;
      resetting_ = true;
      wrap_.ClearWraps();
    }
    WaitForHandlers();
    if (HWAVEOUT Handle = handle_.load()) {
      const MMRESULT Result = waveOutReset(Handle);
      if (Result != MMSYSERR_NOERROR) Fail("WaveOutReset", Result);
    }
    StopCompletion();
  } catch (const std::exception&) {
    Fire(OnError);
    CloseDevice();
    throw;
  }
}

void TMMWaveOut::StopCompletion() {
  if (!InState(stStarted | stPaused)) return;
  if (handlerDepth_ > 0) {
    stopDeferred_ = true;
    return;
  }
  state_ &= ~(stStarted | stPaused);
  for (int i = 0; i < NoticeRounds && inDevice_ != 0; ++i) WaitWithMessages(10, PumpsWhileWaiting());
  DropPendingNotices();
  TMMCustomWaveOutComponent::Stop();
  const HWAVEOUT Handle = handle_.load();
  for (PMMBufferHeader Header : headers_) {
    if (!Header) continue;
    SettleWaveHeader(Header->wh);
    if (Handle) waveOutUnprepareHeader(Handle, &Header->wh, sizeof(WAVEHDR));
  }
  FreeHeaders();
  queued_ = 0;
  inDevice_ = 0;
  unplayed_ = 0;
  ringIndex_ = 0;
  resetting_ = false;
  stopDeferred_ = false;
  if (!HasState(csDestroying)) Fire(OnStop);
  if (closePending_) CloseDevice();
}

// --- Position ------------------------------------------------------------------------------

std::uint32_t TMMWaveOut::DevicePosition() {
  const HWAVEOUT Handle = handle_.load();
  if (!InState(stOpen) || !Handle) return 0;
  std::uint32_t Samples = 0;
  const MMRESULT Result = ReadWavePosition(&waveOutGetPosition, Handle, GetWaveFormat(), Samples);
  if (Result != MMSYSERR_NOERROR) Fail("WaveOutGetPosition", Result);
  return Samples;
}

std::int64_t TMMWaveOut::GetPosition() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (!InState(stOpen) || !Format || closePending_) return 0;
  std::int64_t Samples = 0;
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    const std::uint32_t Position = DevicePosition();
    wrap_.Track(Position);
    Samples = static_cast<std::int64_t>(Position) + positionOffset_ + wrap_.Wrapped() - loopStart_;
  }
  switch (timeFormat_) {
    case TMMTimeFormats::tfMillisecond: return WaveSamplesToMs64(Format, Samples);
    case TMMTimeFormats::tfByte: return WaveSamplesToBytes64(Format, Samples);
    case TMMTimeFormats::tfSample: return Samples;
  }
  return Samples;
}
