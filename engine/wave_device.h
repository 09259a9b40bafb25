#pragma once
// TMMWaveDevice is what the wave output and the wave input have in common: the device
// function record, the four state bits and the flags of the open/start/pause/stop/close
// machine, the result check, the failure path of an operation, the hidden window and the
// worker thread that carry the device's notices, and the properties both publish. It is
// parametrised by direction: TBase is the chain class the device derives from, TTraits
// says which functions, notices, texts and limits belong to that direction. TMMWaveOut and
// TMMCustomWaveIn derive from it and add what only one direction does (the output's pulls,
// run-out and loops; the input's format properties and record limit).
//
// Threads:
// - Operations and property setters run on the calling thread (the main thread).
// - Notices of the device arrive on its notice thread; their handling (NoticeArrived)
//   runs on the main thread through the hidden window (cmWindow), on the worker thread
//   (cmThread), or on the notice thread itself (cmCallback).
// - A failure of the handling off the main thread is handed to the hidden window; the
//   device closes there and the application's handler shows it.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "engine/allocator.h"
#include "engine/dsp_component.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "engine/pack_strings.h"
#include "engine/wave_device_common.h"
#include "engine/wave_device_thread.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"
#include "platform/win/wave_api.h"

// The device functions a wave device uses, each with the signature of the wave function of
// the same role: the output's write, restart and pause fill AddBuffer, Start and Stop.
template <class THandle, class TCaps>
struct TMMWaveDeviceAPI {
  UINT (*GetNumDevs)() = nullptr;
  MMRESULT (*GetDevCaps)(UINT, TCaps*, UINT) = nullptr;
  MMRESULT (*GetErrorText)(MMRESULT, char*, UINT) = nullptr;
  MMRESULT (*Open)(THandle*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD) = nullptr;
  MMRESULT (*Close)(THandle) = nullptr;
  MMRESULT (*PrepareHeader)(THandle, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*UnprepareHeader)(THandle, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*AddBuffer)(THandle, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*Start)(THandle) = nullptr;
  MMRESULT (*Stop)(THandle) = nullptr;
  MMRESULT (*Reset)(THandle) = nullptr;
  MMRESULT (*GetPosition)(THandle, MMTIME*, UINT) = nullptr;
  MMRESULT (*GetID)(THandle, UINT*) = nullptr;
};

// Posted to the output's hidden window when the source ran out or a deferred stop is due.
constexpr UINT MM_WAVEOUT_STOP = WM_APP + 1;
// Posted to the input's hidden window when a deferred stop is due.
constexpr UINT MM_WAVEIN_STOP = WM_APP + 2;

constexpr std::int32_t MaxWaveOutBuffers = 500;
constexpr std::int32_t MaxWaveInBuffers = 4096;

// What tells the directions apart besides their types.
struct TMMWaveDirection {
  // Failing calls are named by it and the call ("WaveOut" + "Pause").
  const char* CallPrefix;
  // The caption of the message box that refuses cmCallback.
  const char* Caption;
  // The pack texts for "no device" and for a format the device refuses.
  TMMMessage NoDeviceText;
  TMMMessage FormatRefusedText;
  // Whether a missing format is reported as a failed open ("...Open:\n\r" + text).
  bool NamesOpenWithoutFormat;
  // The callback's notices; the window messages carry the same numbers.
  UINT OpenNotice;
  UINT CloseNotice;
  UINT DataNotice;
  // Posted to the hidden window when a deferred stop is due.
  UINT StopMessage;
  std::int32_t MaxBuffers;
  // Rounds of NoticeRoundMs for the open, close and stop notices.
  int NoticeRounds;
  // Whether the chain opens before the device (the output's sources are ready when it
  // primes) or once the device is open (the nodes behind the input see it in use).
  bool ChainOpensFirst;
  // Whether a failure in the window's handling fires OnError once more before the close.
  bool WindowFailureFiresError;
  // Whether the position reads 0 while a close is under way.
  bool PositionZeroWhileClosing;
};

struct TMMWaveOutTraits {
  using THandle = HWAVEOUT;
  using TCaps = WAVEOUTCAPSA;
  using TError = EMMWaveOutError;
  using TThread = TMMWaveOutThread;
  static constexpr TMMWaveDirection Direction{
      .CallPrefix = "WaveOut", .Caption = "TMMWaveOut", .NoDeviceText = TMMMessage::NoPlayingDevice,
      .FormatRefusedText = TMMMessage::CannotPlayFormat, .NamesOpenWithoutFormat = true, .OpenNotice = WOM_OPEN,
      .CloseNotice = WOM_CLOSE, .DataNotice = WOM_DONE, .StopMessage = MM_WAVEOUT_STOP,
      .MaxBuffers = MaxWaveOutBuffers, .NoticeRounds = 500, .ChainOpensFirst = true, .WindowFailureFiresError = true,
      .PositionZeroWhileClosing = false};
};

struct TMMWaveInTraits {
  using THandle = HWAVEIN;
  using TCaps = WAVEINCAPSA;
  using TError = EMMWaveInError;
  using TThread = TMMWaveInThread;
  static constexpr TMMWaveDirection Direction{
      .CallPrefix = "WaveIn", .Caption = "TMMWaveIn", .NoDeviceText = TMMMessage::NoRecordingDevice,
      .FormatRefusedText = TMMMessage::CannotRecordFormat, .NamesOpenWithoutFormat = false, .OpenNotice = WIM_OPEN,
      .CloseNotice = WIM_CLOSE, .DataNotice = WIM_DATA, .StopMessage = MM_WAVEIN_STOP,
      .MaxBuffers = MaxWaveInBuffers, .NoticeRounds = 100, .ChainOpensFirst = false, .WindowFailureFiresError = false,
      .PositionZeroWhileClosing = true};
};

template <class TBase, class TTraits>
class TMMWaveDevice : public TBase {
 public:
  using THandle = typename TTraits::THandle;
  using TAPI = TMMWaveDeviceAPI<THandle, typename TTraits::TCaps>;

  // --- Device operations (failures raise the direction's error after OnError) -----------
  // Fires OnError, then raises the direction's error with Msg.
  virtual void DeviceError(const std::string& Msg);
  virtual void OpenDevice();
  // Failures are reported through OnError only.
  virtual void CloseDevice();
  virtual void StartDevice() = 0;
  virtual void PauseDevice();
  virtual void RestartDevice() = 0;
  virtual void StopDevice() = 0;
  std::int32_t GetDeviceCount() const { return numDevs_; }
  // The open device (nullptr while closed).
  THandle GetHandle() const { return handle_.load(); }

  // --- Chain slots: the lifecycle maps onto the device operations ------------------------
  std::int32_t GetBufferSize() const override { return bufferSize_; }
  // Ignored when equal; refused while open; frees the allocator's blocks; at least 32.
  void SetBufferSize(std::int32_t Value) override;
  void Open() override { OpenDevice(); }
  void Close() override { CloseDevice(); }
  void Start() override { StartDevice(); }
  void Pause() override { PauseDevice(); }
  void Restart() override { RestartDevice(); }
  void Stop() override { StopDevice(); }

  // --- Properties (setters refused while open raise "Change to property while device was
  // open") -------------------------------------------------------------------------------
  // Ignored when equal or below 2; refused while open; at most the direction's maximum.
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
  TThreadPriority GetPriority() const { return priority_; }
  // Applied to the worker thread at once when one runs.
  void SetPriority(TThreadPriority Value);

  // --- Events (on the calling thread of the operation of that name) ---------------------
  TNotifyEvent OnError;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;

 protected:
  enum : unsigned { stClosed = 1, stOpen = 2, stStarted = 4, stPaused = 8 };
  // What a failed operation leaves in the state bits before it closes the device.
  enum class TFailState { Kept, Open, Started };

  explicit TMMWaveDevice(TComponent* AOwner);
  // Takes the device functions, counts the devices and selects device 0; the constructor
  // of the direction's class calls it.
  void BindDevice(const TAPI& API);
  void BeforeDestruction() override;

  // --- What the directions add ----------------------------------------------------------
  // The open's check that the device takes the chain's format.
  virtual bool FormatAccepted() = 0;
  // Flags added to the device's open.
  virtual DWORD OpenFlags() const { return 0; }
  // Once the device has announced that it is open: the input's headers.
  virtual void DeviceOpened(THandle) {}
  // Just before the device closes: the input takes its headers back.
  virtual void DeviceClosing(THandle) {}
  // After the device paused while started: the output drops what is queued when driven.
  virtual void PausedWhileStarted() {}
  // A data notice to handle: FromWindow when it came to the hidden window, else on the
  // worker thread or (cmCallback) the notice thread.
  virtual void NoticeArrived(PWaveHdr Header, bool FromWindow) = 0;
  // The device callback's data notice, on the notice thread: handed on by callback mode.
  virtual void DeviceNotice(void* Device, PWaveHdr Header);
  // Under lock_: the sample frames of the run so far, as the direction counts them.
  virtual std::int64_t DeviceSamples() = 0;

  // --- The pieces of the machine --------------------------------------------------------
  bool InState(unsigned Bits) const { return (state_.load() & Bits) != 0; }
  bool Fire(const TNotifyEvent& Event);
  // Runs Body; a failure fires OnError, sets the state as Mark says, closes the device,
  // leaves it closed (unless Kept) and goes on to the caller.
  template <class TBody>
  void Guarded(TFailState Mark, TBody&& Body);
  // Raises "<direction><Call>:\n\r" + the device's text when Result is a failure.
  void Check(MMRESULT Result, const char* Call);
  void Fail(const char* Call, MMRESULT Result);
  // "<direction><Call>:\n\r" + Reason.
  std::string CallText(const char* Call, const std::string& Reason) const;
  void CheckRefused();
  // Posts the data notice to where cmWindow or cmThread handle it; false in cmCallback.
  bool PostNotice(void* Device, PWaveHdr Header);
  // cmCallback: handles the notice here; a failure is handed to the main thread.
  void HandleOnNoticeThread(PWaveHdr Header);
  void DropPendingNotices();
  // Waits for a handling on another thread to return (not for one on this thread).
  void WaitForHandlers();
  bool OnHandlerThread() const;
  // False when a running handling defers the stop; else clears started and paused.
  bool BeginStopCompletion();
  // OnStop (unless destroying) and a pending close.
  void FinishStopCompletion();
  void AllocHeader(std::int32_t Index);
  // Waits for each header to be done and unprepares it; Checked raises on a failure.
  void UnprepareHeaders(bool Checked);
  void FreeHeaders();
  // The device position in samples; 0 while closed.
  std::uint32_t DevicePosition();
  // DeviceSamples (taken under lock_) in TimeFormat units; 0 while closed, without a
  // format or while a close is pending.
  std::int64_t PositionInTimeFormat();
  bool PumpsWhileWaiting() const { return windowCallback_; }
  void EnsureWindow();

  TAPI api_;
  HWND window_ = nullptr;
  TMMDeviceId deviceId_ = 0;
  std::atomic<THandle> handle_{nullptr};
  std::atomic<unsigned> state_{stClosed};
  PMMBufferHeader headers_[TTraits::Direction.MaxBuffers] = {};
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
  // The stop message has been posted once in this run.
  std::atomic<bool> stopPosted_{false};
  std::atomic<int> inDevice_{0};

  TMMPositionWrap wrap_;
  std::int32_t numBuffers_ = 10;
  std::int32_t bufferSize_ = 2048;
  TMMTimeFormats timeFormat_ = TMMTimeFormats::tfByte;
  bool windowCallback_ = false;
  TMMAllocator allocator_;
  TThreadPriority priority_ = TThreadPriority::tpHigher;
  std::unique_ptr<typename TTraits::TThread> thread_;
  TMMWaveFailureHandOff failure_;
  // Guards the in-device count against the notices, the entry of a handling against a
  // stop, and the position bookkeeping; lives as long as the component.
  TCriticalSection lock_;

 private:
  static void DeviceCallback(void* hDevice, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
  void WndProc(TMessage& Msg);
  void ThreadMessage(TMessage& Msg);
  void StartThread();
  void EndThread();
  void HandOverFailure(std::exception_ptr Error);
  std::string ErrorText(MMRESULT Result);
};

template <class TBase, class TTraits>
template <class TBody>
void TMMWaveDevice<TBase, TTraits>::Guarded(TFailState Mark, TBody&& Body) {
  try {
    Body();
  } catch (const std::exception&) {
    Fire(OnError);
    if (Mark == TFailState::Open) state_ = stOpen;
    if (Mark == TFailState::Started) state_ |= stStarted;
    CloseDevice();
    if (Mark != TFailState::Kept) state_ = stClosed;
    throw;
  }
}

extern template class TMMWaveDevice<TMMCustomWaveOutComponent, TMMWaveOutTraits>;
extern template class TMMWaveDevice<TMMCustomSoundComponent, TMMWaveInTraits>;
