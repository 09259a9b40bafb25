#include "media/wave_recorder.h"

#include <cstring>

#include "engine/message_box.h"
#include "engine/wave_format.h"

TMMWaveRecorder::TMMWaveRecorder(TComponent* AOwner) : TMMDSPComponent(AOwner) {
  waveFile_ = new TMMWaveFile(this);
  waveFile_->GetWave()->SetFileMustExist(false);
  waveFile_->OnChange = [this](TObject*) {
    changing_ = true;
    StopRecording();
    if (OnChange) OnChange(this);
  };
  waveFile_->OnChanged = [this](TObject*) { changing_ = false; };
  // A file that closes itself after a failed write does so on the input's data thread,
  // whose failure path closes the input; stopping the input from this notice would wait
  // for that thread while it waits for the notice.
  waveFile_->OnClose = [this](TObject*) {
    if (!waveFile_->GetWriteFailed()) StopRecording();
  };

  waveIn_ = new TMMWaveIn(this);
  waveIn_->SetOutput(waveFile_);
  waveIn_->OnOpen = [this](TObject*) {
    if (OnStart) OnStart(this);
  };
  waveIn_->OnStop = [this](TObject*) {
    waveIn_->CloseDevice();
    if (OnStop) OnStop(this);
  };
  waveIn_->OnPause = [this](TObject*) {
    if (OnPause) OnPause(this);
  };
  waveIn_->OnRestart = [this](TObject*) {
    if (OnRestart) OnRestart(this);
  };
  waveIn_->OnBufferReady = [this](TObject*, PWaveHdr Header) {
    if (OnData) OnData(this, Header);
  };

  // The recorder publishes no Input: it takes the file as its input for this link only.
  SetAcceptsInput(true);
  waveFile_->SetOutput(this);
  SetAcceptsInput(false);
}

void TMMWaveRecorder::BeforeDestruction() {
  StopRecording();
  waveFile_->Free();
  waveFile_ = nullptr;
  waveIn_->Free();
  waveIn_ = nullptr;
  TMMDSPComponent::BeforeDestruction();
}

void TMMWaveRecorder::StartRecording() {
  if (waveIn_->IsStarted() || GetWave()->GetFileName().empty()) return;
  // Appending continues after what the file holds; that is where the input's data goes.
  startLength_ = GetOverwriteExisting() ? 0 : GetWave()->GetDataSize();
  waveIn_->StartDevice();
}

void TMMWaveRecorder::StopRecording() {
  if (waveIn_ == nullptr) return;
  waveIn_->StopDevice();
  waveIn_->CloseDevice();
}

std::int64_t TMMWaveRecorder::GetPosition() {
  if (waveIn_->GetHandle() != nullptr)
    return waveIn_->GetPosition() + (GetOverwriteExisting() ? 0 : startLength_);
  return GetOverwriteExisting() ? 0 : GetWave()->GetPosition();
}

void TMMWaveRecorder::SetTimeFormat(TMMTimeFormats Value) {
  waveIn_->SetTimeFormat(Value);
  GetWave()->SetTimeFormat(Value);
}

std::string TMMWaveRecorder::GetInputFormat() const {
  const WAVEFORMATEX* F = waveIn_->GetWaveFormat();
  if (F == nullptr) return "Unknown";
  return FormatTagName(F) + " " + DescribeWaveFormat(F);
}

void TMMWaveRecorder::SetInputFormat(const std::string&) {
  MMShowMessageBox("Information", "This is a read-only property, please use SelectFormat.");
}

void TMMWaveRecorder::SetWaveFormat(const WAVEFORMATEX* Format) {
  if (changing_) return;
  if (Format != nullptr && waveIn_ != nullptr) {
    const WAVEFORMATEX* Own = waveIn_->GetWaveFormat();
    const std::int32_t Size = WaveFormatSize(Format);
    if (Own == nullptr || WaveFormatSize(Own) != Size || std::memcmp(Own, Format, Size) != 0) {
      waveIn_->SetWaveFormat(Format);
      return;
    }
  }
  TMMDSPComponent::SetWaveFormat(Format);
}
