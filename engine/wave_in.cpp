/*
 * Records from a wave input device. The format properties rebuild a PCM format, and the open path
 * checks that format and prepares the headers. StartDevice queues every header, and each returned
 * buffer passes through HandleData to BufferReady and goes back to the device. lock_ guards the
 * state that a stop and the handlers share (handlerDepth_, stopping_, resetting_, the wrap). This
 * lets StopDevice wait for running handlers and for returned buffers before StopCompletion. The
 * record limit is kept both in the chosen unit (maxRecordTime_) and in bytes (byteLimit_).
 */
#include "engine/wave_in.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "engine/clock.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "engine/wave_device_common.h"
#include "engine/wave_format.h"
#include "platform/vcl/property.h"
#include "platform/win/threads.h"

namespace {

// Saturates at the int32 range, so an unlimited byte limit (INT64_MAX) reads back as INT32_MAX.
std::int32_t ClampToInt32(std::int64_t Value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(Value, INT32_MIN, INT32_MAX));
}

}  // namespace

std::string GetWaveInDeviceName(std::int32_t DeviceID) {
  return WaveDeviceName(&waveInGetNumDevs, &waveInGetDevCapsA, DeviceID);
}

TMMCustomWaveIn::TMMCustomWaveIn(TComponent* AOwner) : TMMWaveDevice(AOwner) {
  RebuildFormat();
  EnsureWindow();
}

// BindDeviceAPI fills the table before BindDevice gets it; TMMWaveIn calls this from its own
// constructor.
void TMMCustomWaveIn::InitDevice() {
  TMMWaveInAPI API;
  BindDeviceAPI(API);
  BindDevice(API);
}

bool TMMCustomWaveIn::PublishesLink(std::string_view Name) const { return IsLinkName(Name, TMMLinks::Output); }

// --- Properties ----------------------------------------------------------------------------

void TMMCustomWaveIn::SetMode(TMMMode Value) {
  if (Value == TMMMode::mMono) SetChannels(1);
  if (Value == TMMMode::mStereo) SetChannels(2);
}

TMMMode TMMCustomWaveIn::GetMode() const {
  if (channels_ == 2) return TMMMode::mStereo;
  if (channels_ >= 3) return TMMMode::mMultiChannel;
  return TMMMode::mMono;
}

template <class T>
void TMMCustomWaveIn::StoreFormatPart(T& Field, T Value) {
  CheckRefused();
  Field = Value;
  RebuildFormat();
}

void TMMCustomWaveIn::SetChannels(std::int32_t Value) {
  if (Value != channels_) StoreFormatPart(channels_, std::clamp(Value, 1, 8));
}

void TMMCustomWaveIn::SetBitLength(TMMBits Value) {
  if (Value != bitLength_) StoreFormatPart(bitLength_, Value);
}

void TMMCustomWaveIn::SetSampleRate(std::int32_t Value) {
  if (Value != GetSampleRate())
    StoreFormatPart(sampleRate_, static_cast<std::uint32_t>(std::clamp(Value, 8000, 100000)));
}

void TMMCustomWaveIn::RebuildFormat() {
  MakePcmFormat(format_, static_cast<WORD>((static_cast<int>(bitLength_) + 1) * 8), static_cast<WORD>(channels_),
                sampleRate_);
  SetWaveFormat(&format_);
}

void TMMCustomWaveIn::SetWaveFormat(const WAVEFORMATEX* Format) {
  // Any format change closes the device first, so a new format takes effect only at the next open.
  CloseDevice();
  if (IsSupportedPcmFormat(Format)) {
    sampleRate_ = Format->nSamplesPerSec;
    // 8 bits gives b8Bit, and any other bit count gives b16Bit (24 / 8 - 1 = 2).
    bitLength_ = Format->wBitsPerSample / 8 - 1 == 0 ? TMMBits::b8Bit : TMMBits::b16Bit;
    channels_ = Format->nChannels;
  }
  TMMCustomSoundComponent::SetWaveFormat(Format);
}

void TMMCustomWaveIn::SetTimeFormat(TMMTimeFormats Value) {
  if (!StoreChanged(timeFormat_, Value)) return;
  // A negative limit means none and stays as it is. A limit is converted into the new unit from
  // byteLimit_, which this leaves unchanged.
  if (maxRecordTime_ < 0) return;
  const WAVEFORMATEX* Format = GetWaveFormat();
  switch (Value) {
    case TMMTimeFormats::tfMillisecond:
      // Whole seconds and the remainder are scaled apart, so byteLimit_ * 1000 cannot overflow,
      // and the result rounds half up. For example, 264600 bytes at 176400 B/s give 1000 + (88200
      // * 1000 + 88200) / 176400 = 1500 ms. No format or a zero byte rate gives INT32_MAX.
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
  if (StoreChanged(maxRecordTime_, Value)) ComputeLimit();
}

void TMMCustomWaveIn::ComputeLimit() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  // INT64_MAX stands for no limit, and it stays when maxRecordTime_ is negative or no format is
  // set.
  byteLimit_ = INT64_MAX;
  if (maxRecordTime_ < 0 || !Format) return;
  const std::int64_t Value = maxRecordTime_;
  switch (timeFormat_) {
    // Rounds to the nearest byte: 1500 ms at 176400 B/s give (264600000 + 500) / 1000 = 264600,
    // which a block of 4 leaves as it is.
    case TMMTimeFormats::tfMillisecond: byteLimit_ = (Value * Format->nAvgBytesPerSec + 500) / 1000; break;
    case TMMTimeFormats::tfSample: byteLimit_ = WaveSamplesToBytes64(Format, Value); break;
    case TMMTimeFormats::tfByte: byteLimit_ = Value; break;
  }
  if (Format->nBlockAlign > 0) byteLimit_ -= byteLimit_ % Format->nBlockAlign;
}

// --- Open and close ------------------------------------------------------------------------

bool TMMCustomWaveIn::FormatAccepted() {
  const WAVEFORMATEX* Format = GetWaveFormat();
  if (deviceId_ < -1 || deviceId_ >= numDevs_ || !Format) return false;
  // A deviceId_ of -1 converts to the all-ones UINT, the wave API's mapper id.
  const UINT Id = static_cast<UINT>(deviceId_);
  // WAVE_FORMAT_QUERY asks the driver whether it takes the format, without opening the device.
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
  // Each band holds four bits, in the order mono 8, stereo 8, mono 16, stereo 16. 44100 Hz 16-bit
  // stereo is band 2, kind 3, so it checks bit 11. Other rates, channel counts or bit counts rest
  // on the query alone.
  return (Caps.dwFormats & (DWORD{1} << (Band * 4 + Kind))) != 0;
}

void TMMCustomWaveIn::DeviceOpened(HWAVEIN Handle) {
  // Headers are allocated and prepared once here and stay prepared until the close.
  if (bufferSize_ > 0)
    for (std::int32_t i = 0; i < numBuffers_; ++i)
      if (!headers_[i]) AllocHeader(i);
  for (PMMBufferHeader Header : headers_)
    if (Header) Check(api_.PrepareHeader(Handle, &Header->wh, sizeof(WAVEHDR)), "PrepareHeader");
}

void TMMCustomWaveIn::DeviceClosing(HWAVEIN Handle) {
  // Stop, then Reset, which hands every queued buffer back as done, so the headers can be
  // unprepared.
  api_.Stop(Handle);
  api_.Reset(Handle);
  UnprepareHeaders(true);
}

// --- Data ----------------------------------------------------------------------------------

void TMMCustomWaveIn::AddHeader(PMMBufferHeader Header) {
  // WHDR_DONE is cleared so that the flag marks the device's next return of this buffer, and
  // WHDR_PREPARED is kept set.
  Header->wh.dwFlags = (Header->wh.dwFlags & ~WHDR_DONE) | WHDR_PREPARED;
  // Counted before the add: the buffer may come back at once on another thread.
  ++inDevice_;
  const MMRESULT Result = api_.AddBuffer(handle_.load(), &Header->wh, sizeof(WAVEHDR));
  if (Result != MMSYSERR_NOERROR) {
    // A refused add undoes the count, so a stop never waits for a buffer the device never took.
    --inDevice_;
    Fail("AddBuffer", Result);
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
    // Winding notices are buffers coming back from a stop or reset, and they are counted down on
    // the way out. Normal notices are counted down here, before the re-add counts them again.
    Winding = resetting_ || stopping_;
    ++handlerDepth_;
    handlerThread_ = GetCurrentThreadId();
    if (!Winding) --inDevice_;
  }
  std::exception_ptr Error;
  try {
    if (Winding) {
      // A stop hands back what the device had already filled, the buffer it was filling, and
      // the empty rest. The filled ones may still be on their way to this handler when the
      // stop resets the device; what they carry was recorded before the stop and is kept.
      if (Header->dwBytesRecorded > 0) BufferReady(Header);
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
    // OnError fires only for normal notices. The error is rethrown only after the counters are set
    // back, so a failure leaves handlerDepth_ and inDevice_ balanced.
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
  // Only a positive maxRecordTime_ caps recording, so 0 or a negative value records without a
  // limit. With a limit of 1000, 900 recorded and a 400-byte buffer, the total is 1300; the header
  // keeps 100 and the total becomes 1000.
  if (maxRecordTime_ > 0 && bytesRecorded_ >= byteLimit_) {
    lpWaveHdr->dwBytesRecorded -= static_cast<DWORD>(bytesRecorded_ - byteLimit_);
    bytesRecorded_ = byteLimit_;
    Reached = true;
  }
  if (++ringIndex_ >= numBuffers_) ringIndex_ = 0;
  TMMCustomSoundComponent::BufferReady(lpWaveHdr);
  if (Reached && !stopping_) StopDevice();
}

// --- Transport -----------------------------------------------------------------------------

void TMMCustomWaveIn::StartDevice() {
  Guarded(TFailState::Started, [&] {
    if (!InState(stOpen)) OpenDevice();
    if (!InState(stOpen) || InState(stStarted)) return;
    // The counters are reset before any header is queued, since a buffer may come back as soon as
    // it is added.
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
    // Marked started before the device runs, so HandleData accepts the first notices. When paused,
    // the buffers are queued but the device starts only in RestartDevice.
    state_ |= stStarted;
    if (!InState(stPaused)) Check(api_.Start(handle_.load()), "Start");
    TMMCustomSoundComponent::Start();
    Fire(OnStart);
  });
}

void TMMCustomWaveIn::RestartDevice() {
  if (!InState(stStarted) || !InState(stPaused)) return;
  Guarded(TFailState::Kept, [&] {
    Check(api_.Start(handle_.load()), "Restart");
    state_ &= ~static_cast<unsigned>(stPaused);
    TMMCustomSoundComponent::Restart();
    Fire(OnRestart);
  });
}

void TMMCustomWaveIn::StopDevice() {
  if (!InState(stStarted | stPaused)) return;
  Guarded(TFailState::Kept, [&] {
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      stopping_ = true;
    }
    // stopping_ is set first, so handlers that enter now take the winding path, and those already
    // running are waited for before the device stops.
    WaitForHandlers();
    const HWAVEIN Handle = handle_.load();
    Check(api_.Stop(Handle), "Stop");
    {
      std::lock_guard<TCriticalSection> Guard(lock_);
      // The wraps are dropped under the lock that Track runs under in HandleData, and resetting_
      // marks the buffers that Reset is about to return.
      wrap_.ClearWraps();
      resetting_ = true;
    }
    Check(api_.Reset(Handle), "Reset");
    // Inside a running handler on its own thread the wait is skipped, because notices this thread
    // handles later count the returned buffers down.
    if (handlerDepth_ == 0 || !OnHandlerThread()) {
      // The returned buffers count down where the data is handled: on this thread's queue
      // in cmWindow, on the worker in cmThread.
      PollUntil([&] { return inDevice_ <= 0; }, TMMWaveInTraits::Direction.NoticeRounds, NoticeRoundMs, IsMainThread());
      WaitForHandlers();
    }
    StopCompletion();
  });
}

void TMMCustomWaveIn::StopCompletion() {
  if (!BeginStopCompletion()) return;
  DropPendingNotices();
  ringIndex_ = 0;
  // Forced to 0 even when the bounded wait ended before every buffer came back.
  inDevice_ = 0;
  stopDeferred_ = false;
  TMMCustomSoundComponent::Stop();
  FinishStopCompletion();
}

// --- Position ------------------------------------------------------------------------------

std::int64_t TMMCustomWaveIn::GetPosition() {
  const std::int64_t Position = PositionInTimeFormat();
  return maxRecordTime_ > 0 ? std::min<std::int64_t>(Position, maxRecordTime_) : Position;
}

// The 32-bit reading plus the wraps. One wrap after a reading of 0xFFFFF000 makes WrapValue 2^32,
// so a reading of 100 gives 4294967396.
std::int64_t TMMCustomWaveIn::DeviceSamples() { return static_cast<std::int64_t>(DevicePosition()) + wrap_.Wrapped(); }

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
