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
#include <string>
#include <string_view>

#include "engine/dsp_component.h"
#include "engine/mm_types.h"
#include "engine/wave_device.h"
#include "platform/win/wave_api.h"

// The product name of output device DeviceID (-1: the mapper); empty when there is no
// such device or the query fails.
std::string GetWaveOutDeviceName(std::int32_t DeviceID);

class TMMWaveOut : public TMMWaveDevice<TMMCustomWaveOutComponent, TMMWaveOutTraits> {
 public:
  explicit TMMWaveOut(TComponent* AOwner);
  std::string ClassName() const override { return "TMMWaveOut"; }

  // --- Device operations (failures raise EMMWaveOutError after OnError) ------------------
  // Drops what is queued, pulls again from the source and plays on.
  void ResetDevice() override;
  void StartDevice() override;
  void RestartDevice() override;
  void StopDevice() override;
  // The playing position in TimeFormat units; 0 while closed.
  std::int64_t GetPosition() override;
  std::int32_t GetPositionHi() { return static_cast<std::int32_t>(GetPosition() >> 32); }
  bool QueryDevice(std::int32_t DeviceID, const WAVEFORMATEX* Format);

  // --- Chain slots -------------------------------------------------------------------------
  // Closes the device first.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // Pushes from upstream are ignored: the output pulls.
  void BufferReady(PWaveHdr) override {}
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  bool PublishesLink(std::string_view Name) const override;

  // --- Properties ----------------------------------------------------------------------
  void SetTimeFormat(TMMTimeFormats Value) { timeFormat_ = Value; }
  bool GetLooping() const { return looping_; }
  void SetLooping(bool Value);
  std::uint16_t GetLoopCount() const { return loopCount_; }
  void SetLoopCount(std::uint16_t Value);
  bool GetShowHourGlass() const { return showHourGlass_; }
  void SetShowHourGlass(bool Value) { showHourGlass_ = Value; }
  bool GetMapped() const { return mapped_; }
  void SetMapped(bool Value) { mapped_ = Value; }

  // --- Events (OnLooping and OnBufferFilled on the buffer-done thread) -------------------
  TNotifyEvent OnLooping;
  TMMBufferEvent OnBufferFilled;

 private:
  bool FormatAccepted() override { return QueryDevice(deviceId_, GetWaveFormat()); }
  DWORD OpenFlags() const override { return (mapped_ && deviceId_ >= 0) ? WAVE_MAPPED : 0; }
  void PausedWhileStarted() override;
  void NoticeArrived(PWaveHdr Header, bool FromWindow) override;
  void DeviceNotice(void* Device, PWaveHdr Header) override;
  // Device position plus the wraps of its 32-bit counter and what was played before the
  // device was last reset, counted from the start of the loop being played.
  std::int64_t DeviceSamples() override;
  void DoneNotice(void* Device, PWaveHdr Header, bool FromWindow);
  void BufferDone();
  void StopCompletion();
  // Waits for the buffers a reset returns.
  void AwaitReturns();
  void ResetAndRefill();
  std::int32_t Pull(PMMBufferHeader Header);
  void Write(PMMBufferHeader Header);
  std::int32_t Refill();

  // Written and not yet taken by a handling: the source has run out when it is 0.
  std::atomic<int> unplayed_{0};
  bool looping_ = false;
  std::uint16_t loopCount_ = 0;
  std::uint32_t loopsLeft_ = 0;
  std::int64_t loopStart_ = 0;
  std::int64_t positionOffset_ = 0;
  bool moreBuffers_ = false;
  bool emptiedByPause_ = false;
  std::int32_t queued_ = 0;
  bool showHourGlass_ = true;
  bool mapped_ = false;
};
