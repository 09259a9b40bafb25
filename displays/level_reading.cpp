#include "displays/level_reading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/int_math.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "platform/vcl/property.h"

namespace {

constexpr std::int32_t ScanFrames = 63;
// One channel of 16-bit stereo is scanned over fifteen times as many frames.
constexpr std::int32_t LongScanFactor = 15;

}  // namespace

TMMLevelReading::TMMLevelReading(bool Designing) {
  RecomputeBytesPerRefresh();
  if (!Designing) StartTick();
}

TMMLevelReading::~TMMLevelReading() { StopTick(); }

void TMMLevelReading::StopTick() {
  std::lock_guard Guard(Lock_);
  Tick_.Stop();
}

void TMMLevelReading::StartTick() {
  std::lock_guard Guard(Lock_);
  Tick_.Start([this] { PeakTick(); });
  UpdateTickPause();
}

void TMMLevelReading::UpdateTickPause() { Tick_.SetPaused(!Enabled_ || NumPeaks_ == 0); }

void TMMLevelReading::RecomputeBytesPerRefresh() {
  BytesPerRefresh_ = (static_cast<std::int32_t>(BitLength_) + 1) * (static_cast<std::int32_t>(Mode_) + 1) * Samples_;
}

void TMMLevelReading::SetBitLength(TMMBits Value) {
  std::lock_guard Guard(Lock_);
  if (StoreChanged(BitLength_, Value)) RecomputeBytesPerRefresh();
}

void TMMLevelReading::SetChannel(TMMChannel Value) {
  std::lock_guard Guard(Lock_);
  if (StoreChanged(Channel_, Value)) RecomputeBytesPerRefresh();
}

void TMMLevelReading::SetMode(TMMMode Value) {
  std::lock_guard Guard(Lock_);
  if (StoreChanged(Mode_, Value)) RecomputeBytesPerRefresh();
}

void TMMLevelReading::SetSamples(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Value = std::max(Value, 1);
  if (StoreChanged(Samples_, Value)) RecomputeBytesPerRefresh();
}

void TMMLevelReading::AssignWaveFormat(const WAVEFORMATEX* Format) {
  // The scan reads mono and stereo layouts only, so wider PCM is refused like any other
  // format it cannot read.
  if (!IsSupportedPcmFormat(Format) || Format->nChannels > 2)
    throw EMMLevelError(LoadPackString(TMMMessage::InvalidWaveFormat));
  std::lock_guard Guard(Lock_);
  SetBitLength(static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1));
  SetMode(static_cast<TMMMode>(Format->nChannels - 1));
}

bool TMMLevelReading::SetGain(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  if (Value < -8 || Value > 32 || Value + 8 == Gain8_) return false;
  Gain8_ = Value + 8;
  return true;
}

void TMMLevelReading::SetSensitivy(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Sensitivy_ = std::clamp(Value, -90, -9);
}

void TMMLevelReading::SetDecayMode(TMMDecayMode Value) {
  std::lock_guard Guard(Lock_);
  Decay_.SetMode(Value);
}

void TMMLevelReading::SetDecay(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Decay_.SetDecay(Value);
}

void TMMLevelReading::ResetDecay() {
  std::lock_guard Guard(Lock_);
  Decay_.Reset();
}

void TMMLevelReading::SetNumPeaks(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Value = std::clamp(Value, 0, 5);
  if (!StoreChanged(NumPeaks_, Value)) return;
  HoldCounter_ = 0;
  UpdateTickPause();
}

void TMMLevelReading::SetPeakDelay(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Value = std::clamp(Value, 0, 50);
  if (StoreChanged(PeakDelay_, Value)) HoldCounter_ = 0;
}

void TMMLevelReading::SetPeakSpeed(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Value = std::clamp(Value, 0, 50);
  if (Value == PeakSpeed_.load()) return;
  PeakSpeed_ = Value;
  HoldCounter_ = 0;
}

void TMMLevelReading::SetEnabled(bool Value) {
  std::lock_guard Guard(Lock_);
  if (!StoreChanged(Enabled_, Value)) return;
  if (!Enabled_) ResetData();
  UpdateTickPause();
}

void TMMLevelReading::SetLayout(std::int32_t SpotCount, std::int32_t ShownLevel) {
  std::lock_guard Guard(Lock_);
  SpotCount_ = std::max(SpotCount, 1);
  ShownLevel_ = std::clamp(ShownLevel, 0, SpotCount_.load());
  PeakSpot_ = 0;
}

PcmScanFormat TMMLevelReading::ScanFormat() const {
  return {BitLength_, Mode_, Channel_, NegOffsetL_, NegOffsetR_};
}

std::int32_t TMMLevelReading::ScanFrameCount() const {
  return ScanFrames * (BitLength_ != TMMBits::b8Bit && ScansOneChannel(ScanFormat()) ? LongScanFactor : 1);
}

std::int32_t TMMLevelReading::ScanBytes() const {
  std::lock_guard Guard(Lock_);
  return ScanFrameCount() * (BitLength_ != TMMBits::b8Bit ? 2 : 1) * (static_cast<std::int32_t>(Mode_) + 1);
}

bool TMMLevelReading::RefreshPcmData(const void* Data, std::int64_t Bytes, bool Showing) {
  std::lock_guard Guard(Lock_);
  Samples_ = ScanFrames;
  if (!Enabled_ || !Showing) return false;
  // The feeder guarantees only BytesPerRefresh bytes at Data, fewer than the scan wants:
  // the scan stops at the end of what it was given.
  const std::int32_t M = ScanPcmPeak(Data, Bytes, ScanFrameCount(), ScanFormat());
  if (M >= FullScale && OnPcmOverflow) OnPcmOverflow();
  PeakHistory[PeakHistoryPos] = M;
  if (PeakHistoryPos == PeakHistoryLast) PeakHistoryPos = 0;
  ++PeakHistoryPos;
  return UpdateLevel(M, Showing);
}

std::int32_t TMMLevelReading::Spots(std::int32_t Amplitude) const {
  const double Count = SpotCount_.load();
  double Exact;
  if (LogAmp_) {
    const float Db = static_cast<float>(20.0 * std::log10(std::max(0.000001, Amplitude / double(FullScale))));
    Exact = (static_cast<double>(Db) - Sensitivy_) * Count / -Sensitivy_;
  } else {
    const float Floor = static_cast<float>(FullScale / std::pow(10.0, -Sensitivy_ / 20.0));
    Exact = (Amplitude - static_cast<double>(Floor)) * Count / (FullScale - static_cast<double>(Floor));
  }
  return std::max(RoundToInt32(Exact), 0);
}

bool TMMLevelReading::UpdateLevel(std::int32_t Value, bool Showing) {
  std::lock_guard Guard(Lock_);
  std::int32_t B = PeakMagnitude(Value);
  LastPeak = B;
  if (B == 0 && ShownLevel_ == 0 && !PeakPending_) return false;

  B = Decay_.Step(B);

  const std::int64_t G = static_cast<std::int64_t>(B) * Gain8_ / 8;
  std::int32_t N = Spots(static_cast<std::int32_t>(std::min<std::int64_t>(G, std::numeric_limits<std::int32_t>::max())));
  if (Direction_ == TMMLevelDirection::dirSymetric) N /= 2;
  if (N > SpotCount_.load()) {
    if (OnGainOverflow) OnGainOverflow();
    N = SpotCount_.load();
  }
  if (N >= PeakSpot_ && N > 0 && NumPeaks_ > 0) {
    PeakPending_ = true;
    PeakSpot_ = N;
    HoldCounter_ = 2 * PeakDelay_ + 1;
  }
  if (N == ShownLevel_ && !PeakPending_) return false;
  PeakPending_ = false;
  ShownLevel_ = N;
  return Enabled_ && Showing;
}

void TMMLevelReading::ResetData() {
  std::lock_guard Guard(Lock_);
  PeakSpot_ = 0;
  HoldCounter_ = 0;
  ShownLevel_ = 0;
  LastPeak = 0;
  ResetDecay();
}

void TMMLevelReading::PeakTick() {
  const std::int32_t Peak = PeakSpot_.load();
  if (Peak <= 0) return;
  if (--HoldCounter_ > 0) return;
  if (PeakSpeed_ != 0) {
    PeakSpot_ = Peak - 1;
    HoldCounter_ = PeakSpeed_.load();
  } else {
    PeakSpot_ = 0;
    HoldCounter_ = 0;
  }
  PeakPending_ = true;
}

std::int32_t TMMLevelReading::GetValue() const {
  std::lock_guard Guard(Lock_);
  if (ShownLevel_ == 0 || Gain8_ == 0) return 0;
  const double Part = static_cast<double>(ShownLevel_.load()) / SpotCount_.load();
  if (!LogAmp_) return RoundToInt32(Part * 100.0);
  return RoundToInt32(std::pow(10.0, (Sensitivy_ - Sensitivy_ * Part) / 20.0) * 8.0 / Gain8_ * 100.0);
}

std::int32_t TMMLevelReading::ValueToAmplitude(std::int32_t Value) {
  return RoundToInt32(std::clamp(Value, 0, 100) * double(FullScale) / 100.0);
}
