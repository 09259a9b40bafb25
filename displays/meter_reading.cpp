/*
 * Turns PCM blocks or single amplitudes into a needle position and a held peak. RefreshPcmData
 * finds a block's largest sample and hands it to UpdateNeedle. UpdateNeedle applies decay and a
 * gain counted in eighths, clamps the result at FullScale and lifts the peak needle. NeedleTick
 * lowers the peak on the shared tick. Setters and data entries take Lock_, while the tick and the
 * getters read the atomics.
 */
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

// A block's byte count stays an int: Samples is bounded by a quarter of its range.
TMMMeterReading::TMMMeterReading(bool Designing)
    : TMMPeakReading(-50, std::numeric_limits<std::int32_t>::max() / 4, true) {
  // Without the tick, the peak hold never counts down.
  if (!Designing) StartTick();
}

TMMMeterReading::~TMMMeterReading() { StopTick(); }

void TMMMeterReading::AssignWaveFormat(const WAVEFORMATEX* Format) {
  // On failure the exception leaves the previous format in place.
  if (!TakeWaveFormat(Format)) throw EMMMeterError(LoadPackString(TMMMessage::InvalidWaveFormat));
}

void TMMMeterReading::SetLogAmp(bool Value) {
  std::lock_guard Guard(Lock_);
  LogAmp_ = Value;
}

float TMMMeterReading::LinearFloor() const { return LinearScaleFloor(Sensitivy_); }

void TMMMeterReading::SetDCOffsetL(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  // The offset is stored negated.
  NegOffsetL_ = -Value;
}

void TMMMeterReading::SetDCOffsetR(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  NegOffsetR_ = -Value;
}

void TMMMeterReading::SetShowPeak(bool Value) {
  std::lock_guard Guard(Lock_);
  Peak_.Counter = 0;
  // The tick pauses or resumes only on a real change of ShowPeak_.
  if (StoreChanged(ShowPeak_, Value)) UpdateTickPause();
}

void TMMMeterReading::SetPeakDelay(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  // The hold counter restarts, so the new delay holds from zero.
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

bool TMMMeterReading::RefreshPcmData(const void* Data, std::int64_t Bytes, bool Showing) {
  std::lock_guard Guard(Lock_);
  if (!Enabled_ || !Showing) return false;
  const std::int32_t M = ScanPcmPeak(Data, Bytes, Samples_, ScanFormat());
  // The overflow event fires before the needle moves, even when the needle ends up unchanged.
  if (M >= FullScale && OnPcmOverflow) OnPcmOverflow();
  return UpdateNeedle(M, Showing);
}

std::int32_t TMMMeterReading::Position(std::int64_t Amplitude) const {
  return ScalePosition(static_cast<double>(Amplitude), FullScale, LogAmp_, Sensitivy_, LogFloor);
}

bool TMMMeterReading::UpdateNeedle(std::int32_t Value, bool Showing) {
  std::lock_guard Guard(Lock_);
  std::int32_t B = PeakMagnitude(Value);
  // LastPeak_ keeps the magnitude before decay and gain.
  LastPeak_ = B;
  // A zero input with the needle at rest and no pending peak needs no work and no redraw.
  if (B == 0 && Needle_ == 0 && !Peak_.Pending) return false;

  B = Decay_.Step(B);

  // The gain is counted in eighths, so Gain8_ 16 doubles the amplitude: 10000 becomes 20000. The
  // 64-bit product cannot overflow.
  std::int32_t N = Position(static_cast<std::int64_t>(B) * Gain8_ / 8);
  if (N >= FullScale) {
    if (OnGainOverflow) OnGainOverflow();
    N = FullScale;
  }
  // The peak needle only ever rises here; it falls on the tick.
  if (N > Peak_.Position && ShowPeak_) Peak_.Catch(N, PeakDelay_);
  // An unchanged needle with no pending peak needs no redraw.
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
  // The needle is passed on as a fraction of full scale: a needle at FullScale/2 gives 0.5.
  return ScalePercent(static_cast<double>(N) / FullScale, LogAmp_, Sensitivy_, Gain8_);
}
