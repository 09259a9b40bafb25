#pragma once
// TMMWaveOut plays the audio of a chain on a wave output device. It pulls buffers from its
// Input (BufferLoad), writes them to the device and pushes every buffer the device has
// finished playing on to its Output (BufferReady), so the nodes behind it see exactly the
// audio that was heard. Its device operations carry open, start, pause, restart, stop and
// close to the plain nodes of its stretch of chain, and its chain slots map onto them, so
// an output behind another driver opens and starts with it.
//
// Threads:
// - Operations, property setters, OnOpen, OnStart, OnPause, OnRestart, OnStop, OnClose and
//   OnError of a failing operation run on the calling thread (the main thread).
// - Buffer-done handling, with OnBufferLoad, OnBufferFilled, OnBufferReady, OnLooping and
//   everything up- and downstream, runs on the main thread through the hidden window
//   (cmWindow), on TMMWaveOutThread (cmThread), or on the device's notice thread
//   (cmCallback, which only Windows 95 allows).
// - When the source has ended and the last buffer has played, the output stops itself:
//   StopDevice, with OnStop, runs on the main thread through a posted message.
// - StopDevice or CloseDevice called from inside the buffer-done handling complete when
//   the handling has returned (through the same posted message). Called from any other
//   thread they wait for a running handling to return first, so no buffer moves after
//   they return.
// - A failure in the buffer-done handling fires OnError on the handling's thread; the
//   device is then closed on the main thread and the exception goes to the application's
//   handler there.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "engine/allocator.h"
#include "engine/dsp_component.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "engine/wave_device_common.h"
#include "platform/win/messages.h"
#include "platform/win/wave_api.h"

class TMMWaveOutThread;

// Posted to the output's hidden window when the source ran out or a deferred stop is due.
constexpr UINT MM_WAVEOUT_STOP = WM_APP + 1;

constexpr std::int32_t MaxWaveOutBuffers = 500;

// The product name of output device DeviceID (-1: the mapper); empty when there is no
// such device or the query fails.
std::string GetWaveOutDeviceName(std::int32_t DeviceID);

class TMMWaveOut : public TMMCustomWaveOutComponent {
 public:
  explicit TMMWaveOut(TComponent* AOwner);
  std::string ClassName() const override { return "TMMWaveOut"; }

  // --- Device operations (failures raise EMMWaveOutError after OnError) ------------------
  void OpenDevice() override;
  // Failures are reported through OnError only.
  void CloseDevice() override;
  // Drops what is queued, pulls again from the source and plays on.
  void ResetDevice() override;
  void StartDevice() override;
  void PauseDevice() override;
  void RestartDevice() override;
  void StopDevice() override;
  // The playing position in TimeFormat units; 0 while closed.
  std::int64_t GetPosition() override;
  std::int32_t GetPositionHi() { return static_cast<std::int32_t>(GetPosition() >> 32); }
  std::int32_t GetDeviceCount() const { return numDevs_; }
  bool QueryDevice(std::int32_t DeviceID, const WAVEFORMATEX* Format);
  // Fires OnError, then raises EMMWaveOutError with Msg.
  virtual void DeviceError(const std::string& Msg);
  // The open device (nullptr while closed).
  HWAVEOUT GetHandle() const { return handle_.load(); }

  // --- Chain slots -------------------------------------------------------------------------
  // Closes the device first.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  std::int32_t GetBufferSize() const override { return bufferSize_; }
  // Ignored when equal; refused while open; frees the allocator's blocks; at least 32.
  void SetBufferSize(std::int32_t Value) override;
  void Open() override { OpenDevice(); }
  void Close() override { CloseDevice(); }
  void Start() override { StartDevice(); }
  void Pause() override { PauseDevice(); }
  void Restart() override { RestartDevice(); }
  void Stop() override { StopDevice(); }
  // Pushes from upstream are ignored: the output pulls.
  void BufferReady(PWaveHdr) override {}
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  bool PublishesLink(std::string_view Name) const override;

  // --- Properties (setters refused while open raise "Change to property while device was
  // open") -------------------------------------------------------------------------------
  // Ignored when equal or below 2; refused while open; at most 500.
  void SetNumBuffers(std::int32_t Value) override;
  std::int32_t GetNumBuffers() const override { return numBuffers_; }
  // Refused while open; an id below -1 or not below the device count is kept as -2.
  void SetDeviceID(TMMDeviceId Value) override;
  TMMDeviceId GetDeviceID() const override { return deviceId_; }
  // Read only: the setter does nothing.
  void SetProductName(const std::string&) override {}
  std::string GetProductName() const override { return productName_; }
  // Refused while open; cmCallback only on Windows 95, else a message box says so and the
  // mode stays.
  void SetCallBackMode(TMMCBMode Value) override;
  TMMCBMode GetCallBackMode() const override { return callBackMode_; }
  TMMTimeFormats GetTimeFormat() const { return timeFormat_; }
  void SetTimeFormat(TMMTimeFormats Value) { timeFormat_ = Value; }
  bool GetLooping() const { return looping_; }
  void SetLooping(bool Value);
  std::uint16_t GetLoopCount() const { return loopCount_; }
  void SetLoopCount(std::uint16_t Value);
  bool GetShowHourGlass() const { return showHourGlass_; }
  void SetShowHourGlass(bool Value) { showHourGlass_ = Value; }
  bool GetMapped() const { return mapped_; }
  void SetMapped(bool Value) { mapped_ = Value; }
  TThreadPriority GetPriority() const { return priority_; }
  void SetPriority(TThreadPriority Value);

  // --- Events --------------------------------------------------------------------------
  TNotifyEvent OnError;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;
  TNotifyEvent OnLooping;
  TMMBufferEvent OnBufferFilled;

 protected:
  void BeforeDestruction() override;

 private:
  enum : unsigned { stClosed = 1, stOpen = 2, stStarted = 4, stPaused = 8 };

  static void DeviceCallback(void* hDevice, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
  void WndProc(TMessage& Msg);
  void ThreadMessage(TMessage& Msg);
  void DoneNotice(void* Device, WAVEHDR* Header, bool FromWindow);
  void BufferDone();
  void StopCompletion();
  void DropPendingNotices();
  void WaitForHandlers();
  bool OnHandlerThread() const;
  bool InState(unsigned Bits) const { return (state_.load() & Bits) != 0; }
  void StartThread();
  void EndThread();
  void HandOverFailure(std::exception_ptr Error);
  void AllocHeader(std::int32_t Index);
  void FreeHeaders();
  std::int32_t Pull(PMMBufferHeader Header);
  void Write(PMMBufferHeader Header);
  std::int32_t Refill();
  std::uint32_t DevicePosition();
  void CheckRefused();
  std::string ErrorText(MMRESULT Result);
  void Fail(const std::string& Call, MMRESULT Result);
  bool Fire(const TNotifyEvent& Event);
  bool PumpsWhileWaiting() const { return windowCallback_; }

  HWND window_ = nullptr;
  TMMDeviceId deviceId_ = 0;
  std::atomic<HWAVEOUT> handle_{nullptr};
  std::atomic<unsigned> state_{stClosed};
  PMMBufferHeader headers_[MaxWaveOutBuffers] = {};
  std::int32_t ringIndex_ = 0;
  TMMCBMode callBackMode_ = TMMCBMode::cmWindow;
  MMRESULT lastResult_ = MMSYSERR_NOERROR;
  std::int32_t numDevs_ = 0;
  std::string productName_;
  DWORD driverVersion_ = 0;

  // Shared with the notice and handling threads.
  std::atomic<int> handlerDepth_{0};
  std::atomic<DWORD> handlerThread_{0};
  std::atomic<bool> stopDeferred_{false};
  std::atomic<bool> closePending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> resetting_{false};
  std::atomic<bool> runOutPosted_{false};
  std::atomic<int> inDevice_{0};
  // Written and not yet taken by a handling: the source has run out when it is 0.
  std::atomic<int> unplayed_{0};

  bool looping_ = false;
  std::uint16_t loopCount_ = 0;
  std::uint32_t loopsLeft_ = 0;
  std::int64_t loopStart_ = 0;
  std::int64_t positionOffset_ = 0;
  TMMPositionWrap wrap_;
  bool moreBuffers_ = false;
  bool emptiedByPause_ = false;
  std::int32_t numBuffers_ = 10;
  std::int32_t bufferSize_ = 2048;
  std::int32_t queued_ = 0;
  TMMTimeFormats timeFormat_ = TMMTimeFormats::tfByte;
  bool showHourGlass_ = true;
  bool mapped_ = false;
  bool windowCallback_ = false;
  TMMAllocator allocator_;
  TThreadPriority priority_ = TThreadPriority::tpHigher;
  std::unique_ptr<TMMWaveOutThread> thread_;
  TMMWaveFailureHandOff failure_;
  // Guards the in-device count against the notices, the entry of a handling against a
  // stop, and the position bookkeeping; lives as long as the component.
  TCriticalSection lock_;
};
