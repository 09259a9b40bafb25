#pragma once
// The wave recorder: records a wave input device straight into a WAV file as one
// component. It owns a wave input and a wave file, chained input -> file -> recorder,
// and hands every recorded buffer on to its own Output after the file has written it.
// Its properties are those of the input device and of the file.
//
// A failed write (full disk, refused write) raises from the file on the input's data
// thread; the input closes and the file completes with what it got. The file component's
// GetWriteFailed then tells that the recording is not whole (see GetWriteFailed below).
//
// Threads: start, stop and properties on the main thread. Buffers, with OnData, arrive on
// the input's data thread (the main thread for cmWindow, its worker for cmThread).
// OnStart, OnStop, OnPause, OnRestart and OnChange run on the main thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dsp_component.h"
#include "engine/mm_types.h"
#include "engine/wave_in.h"
#include "media/wave_file.h"

class TMMWaveRecorder : public TMMDSPComponent {
 public:
  explicit TMMWaveRecorder(TComponent* AOwner);
  std::string ClassName() const override { return "TMMWaveRecorder"; }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::Output); }

  // --- Recording -----------------------------------------------------------------------
  // Nothing while recording or without a file name; else starts the input device, which
  // opens it first (and with it the file).
  void StartRecording();
  // Stops and closes the input device (and with it the file); harmless when idle.
  void StopRecording();
  // In TimeFormat units: while recording the input's position, plus the file's length
  // before this recording when appending; when idle 0 if OverwriteExisting, else the
  // wave's position (-1 without a file).
  std::int64_t GetPosition();
  std::string GetFileName() const { return waveFile_->GetWave()->GetFileName(); }
  // The last recording lost data: a write failed or the file could not be completed.
  bool GetWriteFailed() const { return waveFile_->GetWriteFailed(); }

  // --- Properties ----------------------------------------------------------------------
  TMMWave* GetWave() const { return waveFile_->GetWave(); }
  void SetWave(const TMMWave* Value) { waveFile_->SetWave(Value); }
  std::int32_t GetBufferSize() const override { return waveIn_->GetBufferSize(); }
  void SetBufferSize(std::int32_t Value) override { waveIn_->SetBufferSize(Value); }
  std::int32_t GetNumBuffers() const { return waveIn_->GetNumBuffers(); }
  void SetNumBuffers(std::int32_t Value) { waveIn_->SetNumBuffers(Value); }
  TMMDeviceId GetDeviceID() const { return waveIn_->GetDeviceID(); }
  void SetDeviceID(TMMDeviceId Value) { waveIn_->SetDeviceID(Value); }
  std::string GetProductName() const { return waveIn_->GetProductName(); }
  void SetProductName(const std::string&) {}
  TMMTimeFormats GetTimeFormat() const { return waveIn_->GetTimeFormat(); }
  void SetTimeFormat(TMMTimeFormats Value);
  TMMCBMode GetCallBackMode() const { return waveIn_->GetCallBackMode(); }
  void SetCallBackMode(TMMCBMode Value) { waveIn_->SetCallBackMode(Value); }
  std::int32_t GetMaxRecordTime() const { return waveIn_->GetMaxRecordTime(); }
  void SetMaxRecordTime(std::int32_t Value) { waveIn_->SetMaxRecordTime(Value); }
  TMMMode GetMode() const { return waveIn_->GetMode(); }
  void SetMode(TMMMode Value) { waveIn_->SetMode(Value); }
  TMMBits GetBitLength() const { return waveIn_->GetBitLength(); }
  void SetBitLength(TMMBits Value) { waveIn_->SetBitLength(Value); }
  std::int32_t GetSampleRate() const { return waveIn_->GetSampleRate(); }
  void SetSampleRate(std::int32_t Value) { waveIn_->SetSampleRate(Value); }
  // The input's format as "<tag name> <description>", or "Unknown".
  std::string GetInputFormat() const;
  // Read-only: tells the user so and changes nothing.
  void SetInputFormat(const std::string& Value);
  bool GetOverwriteExisting() const { return waveFile_->GetOverwriteExisting(); }
  void SetOverwriteExisting(bool Value) { waveFile_->SetOverwriteExisting(Value); }

  TMMWaveIn& WaveIn() const { return *waveIn_; }
  TMMWaveFile& WaveFile() const { return *waveFile_; }

  // --- Chain ---------------------------------------------------------------------------
  // A format that differs from the input's goes to the input (which passes it down to
  // here); the input's own format is kept. Ignored while the file is changing.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;

  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnChange;
  TMMBufferEvent OnData;

 protected:
  void BeforeDestruction() override;

 private:
  std::int64_t startLength_ = 0;
  bool changing_ = false;
  TMMWaveIn* waveIn_ = nullptr;
  TMMWaveFile* waveFile_ = nullptr;
};
