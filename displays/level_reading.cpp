/*
 * Measures the peak amplitude of PCM blocks and turns it into lit spots and a held peak.
 * RefreshPcmData scans a block, merges in the peak kept by PassOverPcmData, records it in
 * PeakHistory and hands it to UpdateLevel. UpdateLevel applies decay, the gain and the scale, then
 * catches the peak marker, which PeakTick lowers on the shared tick. The data entries and setters
 * serialise on Lock_, and the peak setters restart the hold count.
 */
#include "displays/level_reading.h"

#include <algorithm>
#include <limits>

#include "engine/int_math.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "platform/vcl/property.h"

namespace {

// Frames per scan. RefreshPcmData also reports this value through Samples_.
constexpr std::int32_t ScanFrames = 63;
// One channel of 16-bit stereo is scanned over fifteen times as many frames.
constexpr std::int32_t LongScanFactor = 15;
// The quietest amplitude the dB scale tells apart: -120 dB.
constexpr double LogFloor = 0.000001;

}  // namespace

TMMLevelReading::TMMLevelReading(bool Designing)
    : TMMPeakReading(-35, std::numeric_limits<std::int32_t>::max(), false) {
  // At design time no tick runs, so a caught peak never falls.
  if (!Designing) StartTick();
}

TMMLevelReading::~TMMLevelReading() { StopTick(); }

void TMMLevelReading::AssignWaveFormat(const WAVEFORMATEX* Format) {
  if (!TakeWaveFormat(Format)) throw EMMLevelError(LoadPackString(TMMMessage::InvalidWaveFormat));
}

void TMMLevelReading::ResetDecay() {
  std::lock_guard Guard(Lock_);
  Decay_.Reset();
}

void TMMLevelReading::SetNumPeaks(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Value = std::clamp(Value, 0, 5);
  if (!StoreChanged(NumPeaks_, Value)) return;
  Peak_.Counter = 0;
  UpdateTickPause();
}

void TMMLevelReading::SetPeakDelay(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Value = std::clamp(Value, 0, 50);
  if (StoreChanged(PeakDelay_, Value)) Peak_.Counter = 0;
}

void TMMLevelReading::SetPeakSpeed(std::int32_t Value) {
  std::lock_guard Guard(Lock_);
  Value = std::clamp(Value, 0, 50);
  // Speed is atomic, so it is compared and stored directly rather than through StoreChanged.
  if (Value == Peak_.Speed.load()) return;
  Peak_.Speed = Value;
  Peak_.Counter = 0;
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
  // The peak position refers to the old bar length, so it is dropped.
  ShownLevel_ = std::clamp(ShownLevel, 0, SpotCount_.load());
  Peak_.Position = 0;
}

std::int32_t TMMLevelReading::ScanFrameCount() const {
  // For example, one channel of 16-bit stereo gives 63 * 15 = 945 frames. Any 8-bit format always
  // gives 63.
  return ScanFrames * (BitLength_ != TMMBits::b8Bit && ScansOneChannel(ScanFormat()) ? LongScanFactor : 1);
}

std::int32_t TMMLevelReading::ScanBytes() const {
  std::lock_guard Guard(Lock_);
  // Frames times bytes per sample times the Mode ordinal plus one. An 8-bit format with Mode
  // ordinal 0 gives 63 * 1 * 1 = 63 bytes.
  return ScanFrameCount() * (BitLength_ != TMMBits::b8Bit ? 2 : 1) * (static_cast<std::int32_t>(Mode_) + 1);
}

bool TMMLevelReading::RefreshPcmData(const void* Data, std::int64_t Bytes, bool Showing) {
  std::lock_guard Guard(Lock_);
  Samples_ = ScanFrames;
  if (!Enabled_ || !Showing) return false;
  // The feeder guarantees only BytesPerRefresh bytes at Data, fewer than the scan wants:
  // the scan stops at the end of what it was given.
  const std::int32_t M = std::max(ScanPcmPeak(Data, Bytes, ScanFrameCount(), ScanFormat()), PassedOverPeak_);
  // Cleared so a passed-over peak counts in one refresh only.
  PassedOverPeak_ = 0;
  if (M >= FullScale && OnPcmOverflow) OnPcmOverflow();
  PeakHistory[PeakHistoryPos] = M;
  // Tracing from 0: the first block writes entry 0 and Pos becomes 1. A write at Pos 58 wraps to 0
  // and is incremented to 1, so entries 59 and above stay unwritten.
  if (PeakHistoryPos == PeakHistoryLast) PeakHistoryPos = 0;
  ++PeakHistoryPos;
  return UpdateLevel(M, Showing);
}

void TMMLevelReading::PassOverPcmData(const void* Data, std::int64_t Bytes, bool Showing) {
  std::lock_guard Guard(Lock_);
  if (!Enabled_ || !Showing) return;
  PassedOverPeak_ = std::max(PassedOverPeak_, ScanPcmPeak(Data, Bytes, ScanFrameCount(), ScanFormat()));
}

std::int32_t TMMLevelReading::Spots(std::int32_t Amplitude) const {
  return ScalePosition(Amplitude, SpotCount_.load(), LogAmp_, Sensitivy_, LogFloor);
}

bool TMMLevelReading::UpdateLevel(std::int32_t Value, bool Showing) {
  std::lock_guard Guard(Lock_);
  std::int32_t B = PeakMagnitude(Value);
  LastPeak = B;
  // A silent block with nothing shown and no peak pending returns before the decay step, although
  // LastPeak is still updated.
  if (B == 0 && ShownLevel_ == 0 && !Peak_.Pending) return false;

  B = Decay_.Step(B);

  // Gain8_ counts eighths of a unit. B = 1000 with Gain8_ = 16 gives 2000. The product is widened
  // to 64 bits and capped at the int32 maximum.
  const std::int64_t G = static_cast<std::int64_t>(B) * Gain8_ / 8;
  std::int32_t N = Spots(static_cast<std::int32_t>(std::min<std::int64_t>(G, std::numeric_limits<std::int32_t>::max())));
  // A symmetric bar shows half the spots on each side.
  if (Direction_ == TMMLevelDirection::dirSymetric) N /= 2;
  if (N > SpotCount_.load()) {
    if (OnGainOverflow) OnGainOverflow();
    N = SpotCount_.load();
  }
  if (N >= Peak_.Position && N > 0 && NumPeaks_ > 0) Peak_.Catch(N, PeakDelay_);
  // An unchanged level with no pending peak needs no repaint.
  if (N == ShownLevel_ && !Peak_.Pending) return false;
  Peak_.Pending = false;
  ShownLevel_ = N;
  // The level is stored even when disabled or not showing; only the repaint request depends on
  // them.
  return Enabled_ && Showing;
}

void TMMLevelReading::ResetData() {
  std::lock_guard Guard(Lock_);
  Peak_.Position = 0;
  Peak_.Counter = 0;
  ShownLevel_ = 0;
  LastPeak = 0;
  PassedOverPeak_ = 0;
  ResetDecay();
}

// The peak spot falls one spot a step, to nothing.
void TMMLevelReading::PeakTick() { Peak_.Tick(1, 0); }

std::int32_t TMMLevelReading::GetValue() const {
  std::lock_guard Guard(Lock_);
  if (ShownLevel_ == 0 || Gain8_ == 0) return 0;
  // The shown fraction of the bar, for example 10 of 40 spots gives 0.25, is turned back into a
  // percentage.
  return ScalePercent(static_cast<double>(ShownLevel_.load()) / SpotCount_.load(), LogAmp_, Sensitivy_, Gain8_);
}
