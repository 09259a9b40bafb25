#include "displays/meter_reading.h"

#include <algorithm>
#include <limits>

#include "engine/int_math.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "platform/vcl/property.h"

namespace {

// The quietest amplitude the dB scale tells apart: -100 dB.
constexpr double LogFloor = 0.00001;

}  // namespace

TMMMeterReading::TMMMeterReading(bool Designing) {
  RecomputeBytesPerRefresh();
  if (!Designing) StartTick();
}

TMMMeterReading::~TMMMeterReading() { StopTick(); }

void TMMMeterReading::StopTick() {
  std::lock_guard Guard(Lock_);
  Tick_.Stop();
}

void TMMMeterReading::StartTick() {
  std::lock_guard Guard(Lock_);
  Tick_.Start([this] { NeedleTick(); });
  UpdateTickPause();
}

void TMMMeterReading::UpdateTickPause() { Tick_.SetPaused(!Enabled_ || !ShowPeak_); }

void TMMMeterReading::RecomputeBytesPerRefresh() {
  BytesPerRefresh_ = (static_cast<std::int32_t>(BitLength_) + 1) * (static_cast<std::int32_t>(Mode_) + 1) * Samples_;
}

void TMMMeterReading::SetBitLength(TMMBits Value) {
  std::lock_guard Guard(Lock_);
  BitLength_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMMeterReading::SetChannel(TMMChannel Value) {
  std::lock_guard Guard(Lock_);
  Channel_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMMeterReading::SetMode(TMMMode Value) {
  std::lock_guard Guard(Lock_);
  Mode_ = Value;
  RecomputeBytesPerRefresh();
}

void TMMMeterReading::SetSamples(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  // Bounded so that a block's byte count stays an int.
  Samples_ = std::clamp(Value, 1, std::numeric_limits<std::int32_t>::max() / 4);
  RecomputeBytesPerRefresh();
}

void TMMMeterReading::AssignWaveFormat(const WAVEFORMATEX* Format) {
  if (!IsSupportedPcmFormat(Format) || Format->nChannels > 2)
    throw EMMMeterError(LoadPackString(TMMMessage::InvalidWaveFormat));
  std::lock_guard Guard(Lock_);
  BitLength_ = static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1);
  Mode_ = static_cast<TMMMode>(Format->nChannels - 1);
  RecomputeBytesPerRefresh();
}

bool TMMMeterReading::SetGain(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  if (Value < -8 || Value > 32 || Value + 8 == Gain8_) return false;
  Gain8_ = Value + 8;
  return true;
}

void TMMMeterReading::SetSensitivy(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Sensitivy_ = std::clamp(Value, -90, -9);
}

void TMMMeterReading::SetLogAmp(bool Value) {
  std::lock_guard Guard(Lock_);
  LogAmp_ = Value;
}

float TMMMeterReading::LinearFloor() const { return LinearScaleFloor(Sensitivy_); }

void TMMMeterReading::SetDCOffsetL(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  NegOffsetL_ = -Value;
}

void TMMMeterReading::SetDCOffsetR(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  NegOffsetR_ = -Value;
}

void TMMMeterReading::SetDecayMode(TMMDecayMode Value) {
  std::lock_guard Guard(Lock_);
  Decay_.SetMode(Value);
}

void TMMMeterReading::SetDecay(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Decay_.SetDecay(Value);
}

void TMMMeterReading::SetShowPeak(bool Value) {
  std::lock_guard Guard(Lock_);
  Peak_.Counter = 0;
  if (StoreChanged(ShowPeak_, Value)) UpdateTickPause();
}

void TMMMeterReading::SetPeakDelay(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  PeakDelay_ = std::clamp(Value, 0, 50);
  Peak_.Counter = 0;
}

void TMMMeterReading::SetPeakSpeed(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Peak_.Speed = std::clamp(Value, 0, 50);
  Peak_.Counter = 0;
}

void TMMMeterReading::SetEnabled(bool Value) {
  std::lock_guard Guard(Lock_);
  if (!StoreChanged(Enabled_, Value)) return;
  ResetData();
  UpdateTickPause();
}

PcmScanFormat TMMMeterReading::ScanFormat() const {
  return {BitLength_, Mode_, Channel_, NegOffsetL_, NegOffsetR_};
}

bool TMMMeterReading::RefreshPcmData(const void* Data, std::int64_t Bytes, bool Showing) {
  std::lock_guard Guard(Lock_);
  if (!Enabled_ || !Showing) return false;
  const std::int32_t M = ScanPcmPeak(Data, Bytes, Samples_, ScanFormat());
  if (M >= FullScale && OnPcmOverflow) OnPcmOverflow();
  return UpdateNeedle(M, Showing);
}

std::int32_t TMMMeterReading::Position(std::int64_t Amplitude) const {
  return ScalePosition(static_cast<double>(Amplitude), FullScale, LogAmp_, Sensitivy_, LogFloor);
}

bool TMMMeterReading::UpdateNeedle(std::int32_t Value, bool Showing) {
  std::lock_guard Guard(Lock_);
  std::int32_t B = PeakMagnitude(Value);
  LastPeak_ = B;
  if (B == 0 && Needle_ == 0 && !Peak_.Pending) return false;

  B = Decay_.Step(B);

  std::int32_t N = Position(static_cast<std::int64_t>(B) * Gain8_ / 8);
  if (N >= FullScale) {
    if (OnGainOverflow) OnGainOverflow();
    N = FullScale;
  }
  if (N > Peak_.Position && ShowPeak_) Peak_.Catch(N, PeakDelay_);
  if (N == Needle_ && !Peak_.Pending) return false;
  Peak_.Pending = false;
  Needle_ = N;
  return Enabled_ && Showing;
}

void TMMMeterReading::ResetData() {
  std::lock_guard Guard(Lock_);
  LastPeak_ = 0;
  Peak_.Position = 0;
  Peak_.Counter = 0;
  Needle_ = 0;
  Decay_.Reset();
}

// The peak needle falls towards the needle and stops there.
void TMMMeterReading::NeedleTick() { Peak_.Tick(PeakFallStep, Needle_.load()); }

std::int32_t TMMMeterReading::GetValue() const {
  std::lock_guard Guard(Lock_);
  const std::int32_t N = Needle_.load();
  // A gain of nothing shows every level at rest; there is no level to give back.
  if (N == 0 || Gain8_ == 0) return 0;
  return ScalePercent(static_cast<double>(N) / FullScale, LogAmp_, Sensitivy_, Gain8_);
}

std::int32_t TMMMeterReading::ValueToAmplitude(std::int32_t Value) { return PercentToAmplitude(Value); }
