#include "engine/wave_in.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "engine/clock.h"
#include "engine/os_flags.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "engine/wave_device_common.h"
#include "engine/wave_device_thread.h"
#include "engine/wave_format.h"
#include "platform/win/threads.h"

namespace {

constexpr int NoticeRounds = 100;  // rounds of 10 ms for open, close and stop

std::int32_t ClampToInt32(std::int64_t Value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(Value, INT32_MIN, INT32_MAX));
}

}  // namespace

std::string GetWaveInDeviceName(std::int32_t DeviceID) {
  return WaveDeviceName(&waveInGetNumDevs, &waveInGetDevCapsA, DeviceID);
}

TMMCustomWaveIn::TMMCustomWaveIn(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {
  TMMCustomSoundComponent::SetBufferSize(bufferSize_);
  RebuildFormat();
  window_ = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
}

void TMMCustomWaveIn::InitDevice() {
  BindDeviceAPI(api_);
  numDevs_ = static_cast<std::int32_t>(api_.GetNumDevs());
  SetDeviceID(0);
}

void TMMCustomWaveIn::BeforeDestruction() {
  if (handle_.load()) CloseDevice();
  EndThread();
  DeallocateHWnd(window_);
  window_ = nullptr;
  TMMCustomSoundComponent::BeforeDestruction();
}

bool TMMCustomWaveIn::PublishesLink(std::string_view Name) const { return SameLinkName(Name, "Output"); }

// --- Properties ----------------------------------------------------------------------------

void TMMCustomWaveIn::CheckRefused() {
  if (InState(stOpen)) DeviceError(LoadPackString(60));
}

void TMMCustomWaveIn::SetBufferSize(std::int32_t Value) {
  if (Value == bufferSize_) return;
  CheckRefused();
  allocator_.FreeUnused();
  bufferSize_ = std::max(Value, 32);
  TMMCustomSoundComponent::SetBufferSize(bufferSize_);
}

void TMMCustomWaveIn::SetNumBuffers(std::int32_t Value) {
  if (Value == numBuffers_ || Value < 2) return;
  CheckRefused();
  numBuffers_ = std::min(Value, MaxWaveInBuffers);
}

void TMMCustomWaveIn::SetDeviceID(TMMDeviceId Value) {
  CheckRefused();
  productName_ = LoadPackString(160);
  deviceId_ = SelectWaveDevice(api_.GetDevCaps, numDevs_, Value, productName_, driverVersion_, lastResult_);
}

void TMMCustomWaveIn::SetCallBackMode(TMMCBMode Value) {
  CheckRefused();
  if (Value == callBackMode_) return;
  if (CallBackModeAllowed(Value, "TMMWaveIn")) callBackMode_ = Value;
}

void TMMCustomWaveIn::SetMode(TMMMode Value) {
  if (Value == TMMMode::mMono) SetChannels(1);
  if (Value == TMMMode::mStereo) SetChannels(2);
}

TMMMode TMMCustomWaveIn::GetMode() const {
  if (channels_ == 2) return TMMMode::mStereo;
  if (channels_ >= 3) return TMMMode::mMultiChannel;
  return TMMMode::mMono;
}

void TMMCustomWaveIn::SetChannels(std::int32_t Value) {
  if (Value == channels_) return;
  CheckRefused();
  channels_ = std::clamp(Value, 1, 8);
  RebuildFormat();
}

void TMMCustomWaveIn::SetBitLength(TMMBits Value) {
  if (Value == bitLength_) return;
  CheckRefused();
  bitLength_ = Value;
  RebuildFormat();
}

void TMMCustomWaveIn::SetSampleRate(std::int32_t Value) {
  if (Value == static_cast<std::int32_t>(sampleRate_)) return;
  CheckRefused();
  sampleRate_ = static_cast<std::uint32_t>(std::clamp(Value, 8000, 100000));
  RebuildFormat();
}

void TMMCustomWaveIn::RebuildFormat() {
  MakePcmFormat(format_, static_cast<WORD>((static_cast<int>(bitLength_) + 1) * 8), static_cast<WORD>(channels_),
                sampleRate_);
  SetWaveFormat(&format_);
}

void TMMCustomWaveIn::SetWaveFormat(const WAVEFORMATEX* Format) {
  CloseDevice();
  if (IsSupportedPcmFormat(Format)) {
    sampleRate_ = Format->nSamplesPerSec;
    bitLength_ = Format->wBitsPerSample / 8 - 1 == 0 ? TMMBits::b8Bit : TMMBits::b16Bit;
    channels_ = Format->nChannels;
  }
  TMMCustomSoundComponent::SetWaveFormat(Format);
}

void TMMCustomWaveIn::SetTimeFormat(TMMTimeFormats Value) {
  if (Value == timeFormat_) return;
  timeFormat_ = Value;
  if (maxRecordTime_ < 0) return;
  const WAVEFORMATEX* Format = GetWaveFormat();
  switch (Value) {
    case TMMTimeFormats::tfMillisecond:
      maxRecordTime_ =
          Format && Format->nAvgBytesPerSec
              ? ClampToInt32((byteLimit_ / Format->nAvgBytesPerSec) * 1000 +
                             ((byteLimit_ % Format->nAvgBytesPerSec) * 1000 + Format->nAvgBytesPerSec / 2) /
                                 Format->nAvgBytesPerSec)
              : INT32_MAX;
      break;
    case TMMTimeFormats::tfSample: maxRecordTime_ = ClampToInt32(WaveBytesToSamples64(Format, byteLimit_)); break;
    case TMMTimeFormats::tfByte: maxRecordTime_ = ClampToInt32(byteLimit_); break;
  }
}

void TMMCustomWaveIn::SetMaxRecordTime(std::int32_t Value) {
  if (Value == maxRecordTime_) return;
  maxRecordTime_ = Value;
  ComputeLimit();
}

void TMMCustomWaveIn::ComputeLimit() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  byteLimit_ = INT64_MAX;
  if (maxRecordTime_ < 0 || !Format) return;
  const std::int64_t Value = maxRecordTime_;
  switch (timeFormat_) {
    case TMMTimeFormats::tfMillisecond: byteLimit_ = (Value * Format->nAvgBytesPerSec + 500) / 1000; break;
    case TMMTimeFormats::tfSample: byteLimit_ = WaveSamplesToBytes64(Format, Value); break;
    case TMMTimeFormats::tfByte: byteLimit_ = Value; break;
  }
  if (Format->nBlockAlign > 0) byteLimit_ -= byteLimit_ % Format->nBlockAlign;
}

void TMMCustomWaveIn::SetPriority(TThreadPriority Value) {
  priority_ = Value;
  if (thread_) thread_->SetPriority(Value);
}

// --- Errors --------------------------------------------------------------------------------

void TMMCustomWaveIn::Fire(const TNotifyEvent& Event) {
  if (Event) Event(this);
}

void TMMCustomWaveIn::DeviceError(const std::string& Msg) {
  Fire(OnError);
  throw EMMWaveInError(Msg);
}

std::string TMMCustomWaveIn::ErrorText(MMRESULT Result) {
  return WaveErrorText(api_.GetErrorText, Result);
}

void TMMCustomWaveIn::Fail(const std::string& Call, MMRESULT Result) {
  lastResult_ = Result;
  DeviceError(FailedCallText(Call, ErrorText(Result)));
}

// --- Open and close ------------------------------------------------------------------------

bool TMMCustomWaveIn::FormatCheck() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (deviceId_ < -1 || deviceId_ >= numDevs_ || !Format) return false;
  const UINT Id = static_cast<UINT>(deviceId_);
  if (api_.Open(nullptr, Id, Format, 0, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR) return false;
  if (Format->wFormatTag != WAVE_FORMAT_PCM) return true;
  WAVEINCAPSA Caps{};
  if (api_.GetDevCaps(Id, &Caps, sizeof Caps) != MMSYSERR_NOERROR) return false;
  // The capability bits cover three rate bands of mono/stereo 8/16-bit formats.
  const DWORD Rate = Format->nSamplesPerSec;
  int Band;
  if (Rate >= 8000 && Rate <= 11025)
    Band = 0;
  else if (Rate >= 11026 && Rate <= 22050)
    Band = 1;
  else if (Rate >= 22051 && Rate <= 48000)
    Band = 2;
  else
    return true;
  if ((Format->nChannels != 1 && Format->nChannels != 2) ||
      (Format->wBitsPerSample != 8 && Format->wBitsPerSample != 16))
    return true;
  const int Kind = (Format->nChannels == 2 ? 1 : 0) + (Format->wBitsPerSample == 16 ? 2 : 0);
  return (Caps.dwFormats & (DWORD{1} << (Band * 4 + Kind))) != 0;
}

void TMMCustomWaveIn::OpenDevice() {
  if (numDevs_ <= 0) DeviceError(LoadPackString(160));
  if (deviceId_ == InvalidId) DeviceError(LoadPackString(61));
  if (!GetWaveFormat()) DeviceError(LoadPackString(89));
  if (InState(stOpen)) CloseDevice();
  if (InState(stOpen) || closing_) return;
  closing_ = false;
  resetting_ = false;
  stopping_ = false;
  stopPosted_ = false;
  try {
    if (!FormatCheck()) DeviceError(FailedCallText("WaveInOpen", LoadPackString(87)));
    if (!window_) window_ = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    handle_ = nullptr;
    closePending_ = false;
    if (callBackMode_ == TMMCBMode::cmThread) StartThread();
    windowCallback_ = !(IsWin9x() || IsWinNT4Up());
    HWAVEIN Handle = nullptr;
    if (!windowCallback_)
      lastResult_ = api_.Open(&Handle, static_cast<UINT>(deviceId_), GetWaveFormat(),
                              reinterpret_cast<DWORD_PTR>(&TMMCustomWaveIn::DeviceCallback),
                              reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    else
      lastResult_ = api_.Open(&Handle, static_cast<UINT>(deviceId_), GetWaveFormat(),
                              reinterpret_cast<DWORD_PTR>(window_), 0, CALLBACK_WINDOW);
    if (lastResult_ != MMSYSERR_NOERROR) Fail("WaveInOpen", lastResult_);
    handle_ = Handle;
    const unsigned Saved = state_.exchange(stClosed);
    TMMCustomSoundComponent::Open();
    state_ = Saved;
    for (int i = 0; i < NoticeRounds && !InState(stOpen); ++i) WaitWithMessages(10, windowCallback_);
    if (!InState(stOpen)) DeviceError(FailedCallText("WaveInOpen", LoadPackString(162)));
    if (bufferSize_ > 0) {
      for (std::int32_t i = 0; i < numBuffers_; ++i) {
        if (headers_[i]) continue;
        headers_[i] = AllocWaveHeader(allocator_, bufferSize_);
        if (!headers_[i]) DeviceError(LoadPackString(64));
      }
    }
    for (PMMBufferHeader Header : headers_) {
      if (!Header) continue;
      const MMRESULT Result = api_.PrepareHeader(Handle, &Header->wh, sizeof(WAVEHDR));
      if (Result != MMSYSERR_NOERROR) Fail("WaveInPrepareHeader", Result);
    }
    Fire(OnOpen);
  } catch (const std::exception&) {
    Fire(OnError);
    state_ = stOpen;
    CloseDevice();
    state_ = stClosed;
    throw;
  }
}

void TMMCustomWaveIn::CloseDevice() {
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
    if (HWAVEIN Handle = handle_.load()) {
      api_.Stop(Handle);
      api_.Reset(Handle);
      for (PMMBufferHeader Header : headers_) {
        if (!Header) continue;
        SettleWaveHeader(Header->wh);
        const MMRESULT Result = api_.UnprepareHeader(Handle, &Header->wh, sizeof(WAVEHDR));
        if (Result != MMSYSERR_NOERROR) Fail("WaveInUnprepareHeader", Result);
      }
      lastResult_ = api_.Close(Handle);
      if (lastResult_ != MMSYSERR_NOERROR) Fail("WaveInClose", lastResult_);
      for (int i = 0; i < NoticeRounds && !InState(stClosed); ++i) WaitWithMessages(10, windowCallback_);
      TimedOut = !InState(stClosed);
      std::lock_guard<TCriticalSection> Guard(lock_);
      wrap_.ClearWraps();
    } else {
      state_ = stClosed;
    }
    TMMCustomSoundComponent::Close();
    EndThread();
    handle_ = nullptr;
    FreeHeaders();
    closing_ = false;
    if (!HasState(csDestroying)) Fire(OnClose);
    if (TimedOut) DeviceError(FailedCallText("WaveInClose", LoadPackString(163)));
  } catch (const std::exception&) {
    closing_ = false;
  }
}

void TMMCustomWaveIn::FreeHeaders() { FreeWaveHeaders(allocator_, headers_, MaxWaveInBuffers); }

// --- The worker thread ---------------------------------------------------------------------

void TMMCustomWaveIn::StartThread() {
  EndThread();
  failure_.Take();
  if (!StartWaveThread(
          thread_, this, priority_, [this](TMessage& Msg) { ThreadMessage(Msg); },
          [this](std::exception_ptr Error) { HandOverFailure(Error); }))
    DeviceError(FailedCallText("WaveIn", LoadPackString(88)));
}

void TMMCustomWaveIn::EndThread() { EndWaveThread(thread_); }

void TMMCustomWaveIn::ThreadMessage(TMessage& Msg) {
  if (Msg.Msg == MM_WIM_DATA && reinterpret_cast<HWAVEIN>(Msg.WParam) == handle_.load())
    HandleData(reinterpret_cast<PWaveHdr>(Msg.LParam));
}

void TMMCustomWaveIn::HandOverFailure(std::exception_ptr Error) { failure_.Post(std::move(Error), window_); }

// --- Notices -------------------------------------------------------------------------------

void TMMCustomWaveIn::DeviceCallback(void* hDevice, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR) {
  auto* Self = reinterpret_cast<TMMCustomWaveIn*>(dwInstance);
  switch (uMsg) {
    case WIM_OPEN: Self->state_ = stOpen; break;
    case WIM_CLOSE: Self->state_ = stClosed; break;
    case WIM_DATA:
      switch (Self->callBackMode_) {
        case TMMCBMode::cmWindow:
          PostMessage(Self->window_, MM_WIM_DATA, reinterpret_cast<WPARAM>(hDevice), static_cast<LPARAM>(dwParam1));
          break;
        case TMMCBMode::cmThread:
          if (Self->thread_)
            PostMessage(Self->thread_->GetWindow(), MM_WIM_DATA, reinterpret_cast<WPARAM>(hDevice),
                        static_cast<LPARAM>(dwParam1));
          break;
        case TMMCBMode::cmCallback:
          // The handling runs on the notice thread; a failure is handed to the main
          // thread, which closes the device and shows it.
          try {
            Self->HandleData(reinterpret_cast<PWaveHdr>(dwParam1));
          } catch (...) {
            Self->HandOverFailure(std::current_exception());
          }
          break;
      }
      break;
    default: break;
  }
}

void TMMCustomWaveIn::WndProc(TMessage& Msg) {
  try {
    if (Msg.Msg == MM_WAVEDEVICE_FAILED) {
      std::exception_ptr Error = failure_.Take();
      if (!Error) return;
      CloseDevice();
      HandleApplicationException(Error);
      return;
    }
    if (reinterpret_cast<HWAVEIN>(Msg.WParam) != handle_.load() || !handle_.load()) return;
    switch (Msg.Msg) {
      case MM_WIM_OPEN: state_ = stOpen; break;
      case MM_WIM_CLOSE: state_ = stClosed; break;
      case MM_WIM_DATA: HandleData(reinterpret_cast<PWaveHdr>(Msg.LParam)); break;
      case MM_WAVEIN_STOP: StopDevice(); break;
      default: break;
    }
  } catch (...) {
    std::exception_ptr Error = std::current_exception();
    CloseDevice();
    HandleApplicationException(Error);
  }
}

// --- Data ----------------------------------------------------------------------------------

void TMMCustomWaveIn::AddHeader(PMMBufferHeader Header) {
  Header->wh.dwFlags = (Header->wh.dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  // Counted before the add: the buffer may come back at once on another thread.
  ++inDevice_;
  const MMRESULT Result = api_.AddBuffer(handle_.load(), &Header->wh, sizeof(WAVEHDR));
  if (Result != MMSYSERR_NOERROR) {
    --inDevice_;
    Fail("WaveInAddBuffer", Result);
  }
}

void TMMCustomWaveIn::PostStopIfDue() {
  std::lock_guard<TCriticalSection> Guard(lock_);
  if (stopDeferred_ && handlerDepth_ == 0 && !stopPosted_) {
    stopPosted_ = true;
    stopping_ = true;
    PostMessage(window_, MM_WAVEIN_STOP, reinterpret_cast<WPARAM>(handle_.load()), 0);
  }
}

void TMMCustomWaveIn::HandleData(PWaveHdr Header) {
  bool Winding = false;
  {
    // Entry and the stop's decision are taken under one lock: a stop either sees this
    // handling counted or the handling sees the stop.
    std::lock_guard<TCriticalSection> Guard(lock_);
    if (!InState(stStarted) || !Header) return;
    Winding = resetting_ || stopping_;
    ++handlerDepth_;
    handlerThread_ = GetCurrentThreadId();
    if (!Winding) --inDevice_;
  }
  std::exception_ptr Error;
  try {
    if (Winding) {
      // Buffers returned by a stop still carry what was recorded; a reset's are dropped.
      if (!resetting_ && Header->dwBytesRecorded > 0) BufferReady(Header);
    } else {
      BufferReady(Header);
      if (!stopDeferred_ && !stopping_) {
        {
          std::lock_guard<TCriticalSection> Guard(lock_);
          const std::uint32_t Position = DevicePosition();
          if (Position > 0) wrap_.Track(Position);
        }
        // Given back whatever the position said: a device that answers 0 still records.
        AddHeader(MMBufferHeaderOf(Header));
      }
    }
  } catch (...) {
    Error = std::current_exception();
    if (!Winding) Fire(OnError);
  }
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    if (Winding && --inDevice_ == 0) resetting_ = false;
    if (--handlerDepth_ == 0) handlerThread_ = 0;
  }
  PostStopIfDue();
  if (Error) std::rethrow_exception(Error);
}

void TMMCustomWaveIn::BufferReady(PWaveHdr lpWaveHdr) {
  bytesRecorded_ += lpWaveHdr->dwBytesRecorded;
  bool Reached = false;
  if (maxRecordTime_ > 0 && bytesRecorded_ >= byteLimit_) {
    lpWaveHdr->dwBytesRecorded -= static_cast<DWORD>(bytesRecorded_ - byteLimit_);
    bytesRecorded_ = byteLimit_;
    Reached = true;
  }
  if (++ringIndex_ >= numBuffers_) ringIndex_ = 0;
  TMMCustomSoundComponent::BufferReady(lpWaveHdr);
  if (Reached && !stopping_) StopDevice();
}

void TMMCustomWaveIn::DropPendingNotices() {
  if (windowCallback_) return;
  if (window_) {
    RemovePendingMessages(window_, MM_WIM_DATA, MM_WIM_DATA);
    RemovePendingMessages(window_, MM_WAVEIN_STOP, MM_WAVEIN_STOP);
  }
  if (thread_ && thread_->GetWindow()) RemovePendingMessages(thread_->GetWindow(), MM_WIM_DATA, MM_WIM_DATA);
}

void TMMCustomWaveIn::WaitForHandlers() {
  if (handlerDepth_ == 0 || handlerThread_.load() == GetCurrentThreadId()) return;
  const bool Main = IsMainThread();
  for (int i = 0; i < 2500 && handlerDepth_ > 0; ++i) WaitWithMessages(2, Main);
}

// --- Transport -----------------------------------------------------------------------------

void TMMCustomWaveIn::StartDevice() {
  try {
    if (!InState(stOpen)) OpenDevice();
    if (!InState(stOpen) || InState(stStarted)) return;
    bytesRecorded_ = 0;
    ringIndex_ = 0;
    handlerDepth_ = 0;
    stopDeferred_ = false;
    stopping_ = false;
    resetting_ = false;
    stopPosted_ = false;
    inDevice_ = 0;
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      wrap_.Clear();
    }
    ComputeLimit();
    for (std::int32_t i = 0; i < numBuffers_; ++i)
      if (headers_[i]) AddHeader(headers_[i]);
    state_ |= stStarted;
    if (!InState(stPaused)) {
      const MMRESULT Result = api_.Start(handle_.load());
      if (Result != MMSYSERR_NOERROR) Fail("WaveInStart", Result);
    }
    TMMCustomSoundComponent::Start();
    Fire(OnStart);
  } catch (const std::exception&) {
    Fire(OnError);
    state_ |= stStarted;
    CloseDevice();
    state_ = stClosed;
    throw;
  }
}

void TMMCustomWaveIn::PauseDevice() {
  try {
    if (!InState(stOpen)) OpenDevice();
    if (!InState(stOpen) || InState(stPaused)) return;
    if (InState(stStarted)) {
      const MMRESULT Result = api_.Stop(handle_.load());
      if (Result != MMSYSERR_NOERROR) Fail("WaveInPause", Result);
    }
    state_ |= stPaused;
    TMMCustomSoundComponent::Pause();
    Fire(OnPause);
  } catch (const std::exception&) {
    Fire(OnError);
    CloseDevice();
    throw;
  }
}

void TMMCustomWaveIn::RestartDevice() {
  if (!InState(stStarted) || !InState(stPaused)) return;
  try {
    const MMRESULT Result = api_.Start(handle_.load());
    if (Result != MMSYSERR_NOERROR) Fail("WaveInRestart", Result);
    state_ &= ~static_cast<unsigned>(stPaused);
    TMMCustomSoundComponent::Restart();
    Fire(OnRestart);
  } catch (const std::exception&) {
    Fire(OnError);
    CloseDevice();
    throw;
  }
}

void TMMCustomWaveIn::StopDevice() {
  if (!InState(stStarted | stPaused)) return;
  try {
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      stopping_ = true;
    }
    WaitForHandlers();
    const HWAVEIN Handle = handle_.load();
    MMRESULT Result = api_.Stop(Handle);
    if (Result != MMSYSERR_NOERROR) Fail("WaveInStop", Result);
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      wrap_.ClearWraps();
      resetting_ = true;
    }
    Result = api_.Reset(Handle);
    if (Result != MMSYSERR_NOERROR) Fail("WaveInReset", Result);
    if (handlerDepth_ == 0 || handlerThread_.load() != GetCurrentThreadId()) {
      // The returned buffers count down where the data is handled: on this thread's queue
      // in cmWindow, on the worker in cmThread.
      for (int i = 0; i < NoticeRounds && inDevice_ > 0; ++i) WaitWithMessages(10, IsMainThread());
      WaitForHandlers();
    }
    StopCompletion();
  } catch (const std::exception&) {
    Fire(OnError);
    CloseDevice();
    throw;
  }
}

void TMMCustomWaveIn::StopCompletion() {
  if (!InState(stStarted | stPaused)) return;
  if (handlerDepth_ > 0) {
    stopDeferred_ = true;
    return;
  }
  state_ &= ~static_cast<unsigned>(stStarted | stPaused);
  DropPendingNotices();
  ringIndex_ = 0;
  inDevice_ = 0;
  stopDeferred_ = false;
  TMMCustomSoundComponent::Stop();
  if (!HasState(csDestroying)) Fire(OnStop);
  if (closePending_) CloseDevice();
}

// --- Position ------------------------------------------------------------------------------

std::uint32_t TMMCustomWaveIn::DevicePosition() {
  const HWAVEIN Handle = handle_.load();
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (!InState(stOpen) || !Handle || !Format || closing_) return 0;
  std::uint32_t Samples = 0;
  const MMRESULT Result = ReadWavePosition(api_.GetPosition, Handle, Format, Samples);
  if (Result != MMSYSERR_NOERROR) Fail("WaveInGetPosition", Result);
  return Samples;
}

std::int64_t TMMCustomWaveIn::GetPosition() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (!InState(stOpen) || !Format || closePending_) return 0;
  std::int64_t Samples = 0;
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    Samples = static_cast<std::int64_t>(DevicePosition()) + wrap_.Wrapped();
  }
  std::int64_t Position = Samples;
  switch (timeFormat_) {
    case TMMTimeFormats::tfMillisecond: Position = WaveSamplesToMs64(Format, Samples); break;
    case TMMTimeFormats::tfByte: Position = WaveSamplesToBytes64(Format, Samples); break;
    case TMMTimeFormats::tfSample: break;
  }
  if (maxRecordTime_ > 0) Position = std::min<std::int64_t>(Position, maxRecordTime_);
  return Position;
}

// --- TMMWaveIn -----------------------------------------------------------------------------

TMMWaveIn::TMMWaveIn(TComponent* AOwner) : TMMCustomWaveIn(AOwner) { InitDevice(); }

void TMMWaveIn::BindDeviceAPI(TMMWaveInAPI& API) {
  API.GetNumDevs = &waveInGetNumDevs;
  API.GetDevCaps = &waveInGetDevCapsA;
  API.GetErrorText = &waveInGetErrorTextA;
  API.Open = &waveInOpen;
  API.Close = &waveInClose;
  API.PrepareHeader = &waveInPrepareHeader;
  API.UnprepareHeader = &waveInUnprepareHeader;
  API.AddBuffer = &waveInAddBuffer;
  API.Start = &waveInStart;
  API.Stop = &waveInStop;
  API.Reset = &waveInReset;
  API.GetPosition = &waveInGetPosition;
  API.GetID = &waveInGetID;
}
