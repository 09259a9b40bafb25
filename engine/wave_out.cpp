#include "engine/wave_out.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/busy_cursor.h"
#include "engine/clock.h"
#include "engine/pack_strings.h"
#include "engine/wave_device_common.h"
#include "engine/wave_format.h"
#include "platform/vcl/property.h"
#include "platform/win/threads.h"

namespace {

constexpr int ResetRounds = 100;  // rounds of NoticeRoundMs for the returns of a reset
// Rounds of 2 ms for the device to mark a returned buffer done.
constexpr int DoneRounds = 65000;
constexpr DWORD DoneRoundMs = 2;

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

TMMWaveDeviceAPI<HWAVEOUT, WAVEOUTCAPSA> WaveOutAPI() {
  TMMWaveDeviceAPI<HWAVEOUT, WAVEOUTCAPSA> API;
  API.GetNumDevs = &waveOutGetNumDevs;
  API.GetDevCaps = &waveOutGetDevCapsA;
  API.GetErrorText = &waveOutGetErrorTextA;
  API.Open = &waveOutOpen;
  API.Close = &waveOutClose;
  API.PrepareHeader = &waveOutPrepareHeader;
  API.UnprepareHeader = &waveOutUnprepareHeader;
  API.AddBuffer = &waveOutWrite;
  API.Start = &waveOutRestart;
  API.Stop = &waveOutPause;
  API.Reset = &waveOutReset;
  API.GetPosition = &waveOutGetPosition;
  return API;
}

}  // namespace

std::string GetWaveOutDeviceName(std::int32_t DeviceID) {
  return WaveDeviceName(&waveOutGetNumDevs, &waveOutGetDevCapsA, DeviceID);
}

TMMWaveOut::TMMWaveOut(TComponent* AOwner) : TMMWaveDevice(AOwner) { BindDevice(WaveOutAPI()); }

bool TMMWaveOut::PublishesLink(std::string_view Name) const {
  return IsLinkName(Name, TMMLinks::InputOutput);
}

// --- Properties ----------------------------------------------------------------------------

void TMMWaveOut::SetLooping(bool Value) {
  if (StoreChanged(looping_, Value)) loopsLeft_ = loopCount_;
}

void TMMWaveOut::SetLoopCount(std::uint16_t Value) {
  if (StoreChanged(loopCount_, Value)) loopsLeft_ = Value;
}

void TMMWaveOut::SetWaveFormat(const WAVEFORMATEX* Format) {
  CloseDevice();
  TMMCustomWaveOutComponent::SetWaveFormat(Format);
}

bool TMMWaveOut::QueryDevice(std::int32_t DeviceID, const WAVEFORMATEX* Format) {
  if (DeviceID < -1 || DeviceID >= numDevs_ || !Format) return false;
  return waveOutOpen(nullptr, static_cast<UINT>(DeviceID), Format, 0, 0, WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
}

// --- Notices -------------------------------------------------------------------------------

void TMMWaveOut::DeviceNotice(void* Device, PWaveHdr Header) { DoneNotice(Device, Header, false); }

void TMMWaveOut::NoticeArrived(PWaveHdr Header, bool FromWindow) {
  if (FromWindow && windowCallback_)
    DoneNotice(handle_.load(), Header, true);
  else if (!stopping_)
    BufferDone();
}

void TMMWaveOut::DoneNotice(void* Device, PWaveHdr Header, bool FromWindow) {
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
    if (!FromWindow && PostNotice(Device, Header)) return;
  }
  if (FromWindow)
    BufferDone();
  else
    HandleOnNoticeThread(Header);
}

// --- Buffers -------------------------------------------------------------------------------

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
    Fail("Write", Result);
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
      for (int i = 0; i < DoneRounds && !(Header->wh.dwFlags & WHDR_DONE); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(DoneRoundMs));
      if (Pull(Header) <= 0 && !stopDeferred_) DeviceError(LoadPackString(TMMMessage::ErrorFillingBuffer));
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
      if ((stopDeferred_ || unplayed_ <= 0) && !stopPosted_) {
        stopPosted_ = true;
        stopping_ = true;
        PostStop = true;
      }
    }
  }
  if (PostStop) {
    const HWAVEOUT Handle = handle_.load();
    const MMRESULT Result = waveOutPause(Handle);
    PostMessage(window_, MM_WAVEOUT_STOP, reinterpret_cast<WPARAM>(Handle), 0);
    if (!Error) Check(Result, "Pause");
  }
  if (Error) std::rethrow_exception(Error);
}

void TMMWaveOut::AwaitReturns() {
  PollUntil([&] { return inDevice_ == 0; }, ResetRounds, NoticeRoundMs, PumpsWhileWaiting());
}

// --- Transport -----------------------------------------------------------------------------

void TMMWaveOut::StartDevice() {
  Guarded(TFailState::Started, [&] {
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
    stopPosted_ = false;
    emptiedByPause_ = false;
    ringIndex_ = 0;
    inDevice_ = 0;
    unplayed_ = 0;
    TBusyCursorScope Cursor(showHourGlass_ && static_cast<std::int64_t>(bufferSize_) * numBuffers_ > 100000);
    Check(waveOutPause(handle_.load()), "Pause");
    TMMCustomWaveOutComponent::Start();
    queued_ = Refill();
    state_ |= stStarted;
    Cursor.Restore();
    if (queued_ == 0) {
      TMMCustomWaveOutComponent::Stop();
      DeviceError(CallText("Start", LoadPackString(TMMMessage::UnableToStart)));
    }
    if (!InState(stPaused)) Check(waveOutRestart(handle_.load()), "Restart");
    Fire(OnStart);
  });
}

void TMMWaveOut::PausedWhileStarted() {
  if (!GetDriven()) return;
  // Another driver feeds this stretch: what is queued is dropped, and the restart plays
  // on from fresh pulls. The returns of the reset are awaited, so the in-device count
  // stays true.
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
  Check(waveOutReset(handle_.load()), "Reset");
  AwaitReturns();
  resetting_ = false;
  ringIndex_ = 0;
  unplayed_ = 0;
  emptiedByPause_ = true;
}

void TMMWaveOut::RestartDevice() {
  if (!InState(stStarted) || !InState(stPaused)) return;
  resetting_ = false;
  Guarded(TFailState::Kept, [&] {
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
    Check(waveOutRestart(handle_.load()), "Restart");
    state_ &= ~static_cast<unsigned>(stPaused);
    Fire(OnRestart);
  });
}

void TMMWaveOut::ResetDevice() {
  if (!InState(stStarted | stPaused) || resetting_) return;
  Guarded(TFailState::Kept, [&] {
    try {
      ResetAndRefill();
    } catch (const std::exception&) {
      resetting_ = false;
      throw;
    }
  });
}

void TMMWaveOut::ResetAndRefill() {
  Check(waveOutPause(handle_.load()), "Pause");
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    resetting_ = true;
  }
  WaitForHandlers();
  DropPendingNotices();
  Check(waveOutReset(handle_.load()), "Reset");
  AwaitReturns();
  Check(waveOutRestart(handle_.load()), "Restart");
  Check(waveOutPause(handle_.load()), "Pause");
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
  if (!InState(stPaused)) Check(waveOutRestart(handle_.load()), "Restart");
  if (queued_ == 0) StopDevice();
}

void TMMWaveOut::StopDevice() {
  if (!InState(stStarted | stPaused)) return;
  Guarded(TFailState::Kept, [&] {
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      stopping_ = true;
      resetting_ = true;
      wrap_.ClearWraps();
    }
    WaitForHandlers();
    if (HWAVEOUT Handle = handle_.load()) Check(waveOutReset(Handle), "Reset");
    {
      // The reset put the device's counter back to 0; read against the last reading before
      // it, that drop would count as a wrap and the stopped output would read a position
      // far beyond what it played.
      std::lock_guard<TCriticalSection> Guard(lock_);
      wrap_.Clear();
    }
    StopCompletion();
  });
}

void TMMWaveOut::StopCompletion() {
  if (!BeginStopCompletion()) return;
  PollUntil([&] { return inDevice_ == 0; }, TMMWaveOutTraits::Direction.NoticeRounds, NoticeRoundMs,
            PumpsWhileWaiting());
  DropPendingNotices();
  TMMCustomWaveOutComponent::Stop();
  UnprepareHeaders(false);
  FreeHeaders();
  queued_ = 0;
  inDevice_ = 0;
  unplayed_ = 0;
  ringIndex_ = 0;
  resetting_ = false;
  stopDeferred_ = false;
  FinishStopCompletion();
}
// --- Position ------------------------------------------------------------------------------

std::int64_t TMMWaveOut::GetPosition() { return PositionInTimeFormat(); }

std::int64_t TMMWaveOut::DeviceSamples() {
  const std::uint32_t Position = DevicePosition();
  wrap_.Track(Position);
  return static_cast<std::int64_t>(Position) + positionOffset_ + wrap_.Wrapped() - loopStart_;
}
