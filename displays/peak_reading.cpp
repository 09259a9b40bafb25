/*
 * Holds the state and setters shared by the level meter and needle meter readings. Each setter
 * takes Lock_, and the format setters also recompute the block size. StartTick and StopTick add
 * and drop the held-peak step on the shared tick.
 */
#include "displays/peak_reading.h"

#include <algorithm>

#include "engine/pcm.h"

TMMPeakReading::TMMPeakReading(std::int32_t Sensitivy, std::int32_t MaxSamples, bool DecayRiseOnEqual)
    : Sensitivy_(Sensitivy), Decay_(DecayRiseOnEqual), MaxSamples_(MaxSamples) {
  RecomputeBytesPerRefresh();
}

void TMMPeakReading::StartTick() {
  std::lock_guard Guard(Lock_);
  Tick_.Start([this] { StepPeakHold(); });
  // Setting the pause right after Start makes the new client match the reading's current state at
  // once.
  UpdateTickPause();
}

void TMMPeakReading::StopTick() {
  std::lock_guard Guard(Lock_);
  Tick_.Stop();
}

void TMMPeakReading::UpdateTickPause() { Tick_.SetPaused(!Enabled_ || !ShowsPeakHold()); }

void TMMPeakReading::RecomputeBytesPerRefresh() {
  // Example: 16-bit stereo with 50 samples gives 2 * 2 * 50 = 200 bytes.
  BytesPerRefresh_ = (static_cast<std::int32_t>(BitLength_) + 1) * (static_cast<std::int32_t>(Mode_) + 1) * Samples_;
}

void TMMPeakReading::SetBitLength(TMMBits Value) {
  std::lock_guard Guard(Lock_);
  BitLength_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMPeakReading::SetChannel(TMMChannel Value) {
  std::lock_guard Guard(Lock_);
  Channel_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMPeakReading::SetMode(TMMMode Value) {
  std::lock_guard Guard(Lock_);
  Mode_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMPeakReading::SetSamples(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  // 0 or less becomes 1, and anything above MaxSamples_ becomes MaxSamples_.
  Samples_ = std::clamp(Value, 1, MaxSamples_);
  RecomputeBytesPerRefresh();
}

bool TMMPeakReading::TakeWaveFormat(const WAVEFORMATEX* Format) {
  // The scan reads mono and stereo layouts only, so wider PCM is refused like any other
  // format it cannot read.
  if (!IsSupportedPcmFormat(Format) || Format->nChannels > 2) return false;
  std::lock_guard Guard(Lock_);
  BitLength_ = static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1);
  Mode_ = static_cast<TMMMode>(Format->nChannels - 1);
  RecomputeBytesPerRefresh();
  return true;
}

PcmScanFormat TMMPeakReading::ScanFormat() const { return {BitLength_, Mode_, Channel_, NegOffsetL_, NegOffsetR_}; }

bool TMMPeakReading::SetGain(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  // An unchanged gain also returns false, so true always means the factor changed.
  if (Value < -8 || Value > 32 || Value + 8 == Gain8_) return false;
  Gain8_ = Value + 8;
  return true;
}

void TMMPeakReading::SetSensitivy(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Sensitivy_ = std::clamp(Value, -90, -9);
}

void TMMPeakReading::SetDecayMode(TMMDecayMode Value) {
  std::lock_guard Guard(Lock_);
  Decay_.SetMode(Value);
}

void TMMPeakReading::SetDecay(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Decay_.SetDecay(Value);
}

std::int32_t TMMPeakReading::ValueToAmplitude(std::int32_t Value) { return PercentToAmplitude(Value); }
