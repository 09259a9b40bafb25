#pragma once
// TMMCustomWaveIn captures audio from a wave input device and pushes every recorded buffer
// into the chain; it heads its chain (Output only) and carries open, start, pause,
// restart, stop and close to the nodes behind it. It reaches the device only through a
// table of device functions that BindDeviceAPI fills; TMMWaveIn binds the wave input
// functions of the wave-device layer.
//
// Threads:
// - Operations, setters, OnOpen, OnStart, OnPause, OnRestart, OnStop, OnClose and OnError
//   of a failing operation run on the calling thread (the main thread).
// - Data handling, with OnBufferReady and every node behind the input, runs on the main
//   thread through the hidden window (cmWindow), on TMMWaveInThread (cmThread) or on the
//   device's notice thread (cmCallback, which only Windows 95 allows).
// - When MaxRecordTime is reached the input stops itself; the stop completes, with OnStop,
//   on the main thread through a posted message.
// - StopDevice or CloseDevice called from inside the data handling complete after it has
//   returned; called from another thread they wait for a running handling first.
// - A failure in the data handling fires OnError there; the device is then closed on the
//   main thread and the exception goes to the application's handler there.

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

class TMMWaveInThread;

// Posted to the input's hidden window when a deferred stop is due.
constexpr UINT MM_WAVEIN_STOP = WM_APP + 2;

constexpr std::int32_t MaxWaveInBuffers = 4096;

// The device functions an input uses, each with the signature of the wave input function
// of the same role. GetID is bound and not called.
struct TMMWaveInAPI {
  UINT (*GetNumDevs)() = nullptr;
  MMRESULT (*GetDevCaps)(UINT, WAVEINCAPSA*, UINT) = nullptr;
  MMRESULT (*GetErrorText)(MMRESULT, char*, UINT) = nullptr;
  MMRESULT (*Open)(HWAVEIN*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD) = nullptr;
  MMRESULT (*Close)(HWAVEIN) = nullptr;
  MMRESULT (*PrepareHeader)(HWAVEIN, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*UnprepareHeader)(HWAVEIN, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*AddBuffer)(HWAVEIN, WAVEHDR*, UINT) = nullptr;
  MMRESULT (*Start)(HWAVEIN) = nullptr;
  MMRESULT (*Stop)(HWAVEIN) = nullptr;
  MMRESULT (*Reset)(HWAVEIN) = nullptr;
  MMRESULT (*GetPosition)(HWAVEIN, MMTIME*, UINT) = nullptr;
  MMRESULT (*GetID)(HWAVEIN, UINT*) = nullptr;
};

// The product name of input device DeviceID (-1: the mapper); empty when there is no such
// device or the query fails.
std::string GetWaveInDeviceName(std::int32_t DeviceID);

class TMMCustomWaveIn : public TMMCustomSoundComponent {
 public:
  std::string ClassName() const override { return "TMMCustomWaveIn"; }

  // --- Device operations (failures raise EMMWaveInError after OnError) -------------------
  virtual void DeviceError(const std::string& Msg);
  virtual void OpenDevice();
  // Failures are reported through OnError only.
  virtual void CloseDevice();
  virtual void StartDevice();
  virtual void PauseDevice();
  virtual void RestartDevice();
  virtual void StopDevice();
  // The recording position in TimeFormat units, at most MaxRecordTime when that is set;
  // 0 while closed.
  std::int64_t GetPosition();
  std::int32_t GetDeviceCount() const { return numDevs_; }
  HWAVEIN GetHandle() const { return handle_.load(); }

  // --- Chain slots: the lifecycle maps onto the device operations ------------------------
  // Closes the device; a supported PCM format sets SampleRate, BitLength and Channels.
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
  // The push of a recorded buffer: counts it against MaxRecordTime (the buffer that
  // crosses the limit is shortened, then the input stops), then hands it on.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  bool PublishesLink(std::string_view Name) const override;

  // --- Properties (setters refused while open raise "Change to property while device was
  // open") -------------------------------------------------------------------------------
  void SetCallBackMode(TMMCBMode Value) override;
  TMMCBMode GetCallBackMode() const override { return callBackMode_; }
  void SetDeviceID(TMMDeviceId Value) override;
  TMMDeviceId GetDeviceID() const override { return deviceId_; }
  // Ignored when equal or below 2; refused while open; at most 4096.
  void SetNumBuffers(std::int32_t Value) override;
  std::int32_t GetNumBuffers() const override { return numBuffers_; }
  void SetProductName(const std::string&) override {}
  std::string GetProductName() const override { return productName_; }
  // mMono and mStereo set Channels; mMultiChannel is ignored.
  void SetMode(TMMMode Value);
  TMMMode GetMode() const;
  // 1..8.
  void SetChannels(std::int32_t Value);
  std::int32_t GetChannels() const { return channels_; }
  void SetBitLength(TMMBits Value);
  TMMBits GetBitLength() const { return bitLength_; }
  // 8000..100000.
  void SetSampleRate(std::int32_t Value);
  std::int32_t GetSampleRate() const { return static_cast<std::int32_t>(sampleRate_); }
  // A change re-expresses MaxRecordTime in the new unit; the limit stays.
  void SetTimeFormat(TMMTimeFormats Value);
  TMMTimeFormats GetTimeFormat() const { return timeFormat_; }
  // In TimeFormat units; 0 or less: no limit.
  void SetMaxRecordTime(std::int32_t Value);
  std::int32_t GetMaxRecordTime() const { return maxRecordTime_; }
  TThreadPriority GetPriority() const { return priority_; }
  void SetPriority(TThreadPriority Value);

  TNotifyEvent OnError;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;

 protected:
  explicit TMMCustomWaveIn(TComponent* AOwner);
  // Fills the device function table.
  virtual void BindDeviceAPI(TMMWaveInAPI& API) = 0;
  // Binds the table, counts the devices and selects device 0: the constructor of a class
  // that implements BindDeviceAPI calls it.
  void InitDevice();
  void BeforeDestruction() override;

 private:
  enum : unsigned { stClosed = 1, stOpen = 2, stStarted = 4, stPaused = 8 };

  static void DeviceCallback(void* hDevice, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
  void WndProc(TMessage& Msg);
  void ThreadMessage(TMessage& Msg);
  void HandleData(PWaveHdr Header);
  void StopCompletion();
  void DropPendingNotices();
  void WaitForHandlers();
  void PostStopIfDue();
  bool InState(unsigned Bits) const { return (state_.load() & Bits) != 0; }
  bool FormatCheck();
  void RebuildFormat();
  void ComputeLimit();
  void StartThread();
  void EndThread();
  void HandOverFailure(std::exception_ptr Error);
  void AddHeader(PMMBufferHeader Header);
  void FreeHeaders();
  std::uint32_t DevicePosition();
  void CheckRefused();
  std::string ErrorText(MMRESULT Result);
  void Fail(const std::string& Call, MMRESULT Result);
  void Fire(const TNotifyEvent& Event);

  TMMWaveInAPI api_;
  HWND window_ = nullptr;
  TThreadPriority priority_ = TThreadPriority::tpHigher;
  TMMDeviceId deviceId_ = 0;
  std::atomic<HWAVEIN> handle_{nullptr};
  std::atomic<unsigned> state_{stClosed};
  PMMBufferHeader headers_[MaxWaveInBuffers] = {};
  std::int32_t ringIndex_ = 0;
  TMMCBMode callBackMode_ = TMMCBMode::cmWindow;
  MMRESULT lastResult_ = MMSYSERR_NOERROR;
  std::int32_t numDevs_ = 0;
  std::string productName_;
  DWORD driverVersion_ = 0;

  std::atomic<int> handlerDepth_{0};
  std::atomic<DWORD> handlerThread_{0};
  std::atomic<bool> stopDeferred_{false};
  std::atomic<bool> closePending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> resetting_{false};
  std::atomic<bool> stopPosted_{false};
  std::atomic<int> inDevice_{0};

  std::int64_t bytesRecorded_ = 0;
  TMMPositionWrap wrap_;
  std::int32_t numBuffers_ = 10;
  std::int32_t bufferSize_ = 2048;
  TMMTimeFormats timeFormat_ = TMMTimeFormats::tfByte;
  WAVEFORMATEX format_{};
  std::int32_t channels_ = 1;
  TMMBits bitLength_ = TMMBits::b8Bit;
  std::uint32_t sampleRate_ = 11025;
  std::int32_t maxRecordTime_ = -1;
  std::int64_t byteLimit_ = INT64_MAX;
  bool windowCallback_ = false;
  TMMAllocator allocator_;
  std::unique_ptr<TMMWaveInThread> thread_;
  TMMWaveFailureHandOff failure_;
  // Guards the entry of a handling against a stop, the in-device count and the position
  // bookkeeping; lives as long as the component.
  TCriticalSection lock_;
};

class TMMWaveIn : public TMMCustomWaveIn {
 public:
  explicit TMMWaveIn(TComponent* AOwner);
  std::string ClassName() const override { return "TMMWaveIn"; }

 protected:
  void BindDeviceAPI(TMMWaveInAPI& API) override;
};
