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
#include <string>
#include <string_view>

#include "engine/dsp_component.h"
#include "engine/mm_types.h"
#include "engine/wave_device.h"
#include "platform/win/wave_api.h"

// The device functions an input uses, each with the signature of the wave input function
// of the same role. GetID is bound and not called.
using TMMWaveInAPI = TMMWaveDeviceAPI<HWAVEIN, WAVEINCAPSA>;

// The product name of input device DeviceID (-1: the mapper); empty when there is no such
// device or the query fails.
std::string GetWaveInDeviceName(std::int32_t DeviceID);

class TMMCustomWaveIn : public TMMWaveDevice<TMMCustomSoundComponent, TMMWaveInTraits> {
 public:
  std::string ClassName() const override { return "TMMCustomWaveIn"; }

  // --- Device operations (failures raise EMMWaveInError after OnError) -------------------
  void StartDevice() override;
  void RestartDevice() override;
  void StopDevice() override;
  // The recording position in TimeFormat units, at most MaxRecordTime when that is set;
  // 0 while closed.
  std::int64_t GetPosition();

  // --- Chain slots ---------------------------------------------------------------------
  // Closes the device; a supported PCM format sets SampleRate, BitLength and Channels.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // The push of a recorded buffer: counts it against MaxRecordTime (the buffer that
  // crosses the limit is shortened, then the input stops), then hands it on.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  bool PublishesLink(std::string_view Name) const override;

  // --- Properties ----------------------------------------------------------------------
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
  // In TimeFormat units; 0 or less: no limit.
  void SetMaxRecordTime(std::int32_t Value);
  std::int32_t GetMaxRecordTime() const { return maxRecordTime_; }

 protected:
  explicit TMMCustomWaveIn(TComponent* AOwner);
  // Fills the device function table.
  virtual void BindDeviceAPI(TMMWaveInAPI& API) = 0;
  // Binds the table, counts the devices and selects device 0: the constructor of a class
  // that implements BindDeviceAPI calls it.
  void InitDevice();

 private:
  bool FormatAccepted() override;
  void DeviceOpened(HWAVEIN Handle) override;
  void DeviceClosing(HWAVEIN Handle) override;
  void NoticeArrived(PWaveHdr Header, bool) override { HandleData(Header); }
  // Device position plus the wraps of its 32-bit counter.
  std::int64_t DeviceSamples() override;
  void HandleData(PWaveHdr Header);
  void StopCompletion();
  void PostStopIfDue();
  void RebuildFormat();
  // Channels, bit length or sample rate: refused while open, and the format is rebuilt
  // around the new value.
  template <class T>
  void StoreFormatPart(T& Field, T Value);
  void ComputeLimit();
  void AddHeader(PMMBufferHeader Header);

  std::int64_t bytesRecorded_ = 0;
  WAVEFORMATEX format_{};
  std::int32_t channels_ = 1;
  TMMBits bitLength_ = TMMBits::b8Bit;
  std::uint32_t sampleRate_ = 11025;
  std::int32_t maxRecordTime_ = -1;
  std::int64_t byteLimit_ = INT64_MAX;
};

class TMMWaveIn : public TMMCustomWaveIn {
 public:
  explicit TMMWaveIn(TComponent* AOwner);
  std::string ClassName() const override { return "TMMWaveIn"; }

 protected:
  void BindDeviceAPI(TMMWaveInAPI& API) override;
};
