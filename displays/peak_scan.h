#pragma once
// The measuring steps the needle and level meters share: the peak of one PCM block, the
// decay that smooths a run of peaks, the mapping of an amplitude onto a scale and back,
// and the held peak mark.
//
// Threads: none of their own; a reading calls them under its own lock. PeakHold is also
// stepped by the shared tick's thread without that lock, so its fields are atomics.

#include <atomic>
#include <cstdint>

#include "displays/bin_decay.h"
#include "engine/mm_types.h"

// |Value|, saturated to the int32 range.
std::int32_t PeakMagnitude(std::int64_t Value);

// How a block is laid out and which of its channels count. The offsets are added to
// each left or right sample before it is measured (they are the DC offsets negated).
struct PcmScanFormat {
  TMMBits Bits = TMMBits::b8Bit;
  TMMMode Mode = TMMMode::mMono;
  TMMChannel Channel = TMMChannel::chBoth;
  std::int32_t NegOffsetL = 0;
  std::int32_t NegOffsetR = 0;
};

// True when Format reads one channel of a stereo block rather than both or the only one.
bool ScansOneChannel(const PcmScanFormat& Format);

// The largest magnitude, full scale 32767, among the first MaxFrames frames of the
// block at Data, reading no frame that does not fit whole into its Bytes bytes. Both
// channels of stereo count as their mean; 8-bit samples are unsigned around 128. Zero
// for a null Data.
std::int32_t ScanPcmPeak(const void* Data, std::int64_t Bytes, std::int64_t MaxFrames, const PcmScanFormat& Format);

// Smooths the peaks of successive blocks by a TMMDecayMode.
class PeakDecay : public BinDecay {
 public:
  // RiseOnEqual: under dmStepUp a peak equal to the falling value takes its place
  // instead of the falling value being shown.
  explicit PeakDecay(bool RiseOnEqual) : BinDecay(1, RiseOnEqual, false) {}

  // The value to show for the block peak B (not negative).
  std::int32_t Step(std::int32_t B);
};

// Full scale of the amplitudes the meters read.
constexpr std::int32_t MeterFullScale = 32767;

// The amplitude at the left end of a linear scale: full scale Sensitivy dB down.
float LinearScaleFloor(std::int32_t Sensitivy);

// Where Amplitude falls on a scale of Range steps, rounded and not negative: with LogAmp
// Sensitivy dB (negative) below full scale up to full scale, amplitudes under LogFloor of
// full scale counting as LogFloor; without it linearly from LinearScaleFloor up.
std::int32_t ScalePosition(double Amplitude, double Range, bool LogAmp, std::int32_t Sensitivy, double LogFloor);

// The reading at Part (0..1) of the scale as a percentage of full scale, the gain (in
// eighths, not zero) taken out again.
std::int32_t ScalePercent(double Part, bool LogAmp, std::int32_t Sensitivy, std::int32_t Gain8);

// The amplitude that Value (clamped 0..100) percent of full scale stands for.
std::int32_t PercentToAmplitude(std::int32_t Value);

// The peak mark of a meter: where it stands, the ticks it still holds there, the ticks
// between its fall steps, and whether a repaint is due for it. The reading raises it
// under its lock; the shared tick lowers it without one.
struct PeakHold {
  std::atomic<std::int32_t> Position{0};
  std::atomic<std::int32_t> Counter{0};
  std::atomic<std::int32_t> Speed{0};
  std::atomic<bool> Pending{false};

  // A new peak at P, held for 2 x Delay + 1 ticks.
  void Catch(std::int32_t P, std::int32_t Delay);
  // One tick: counts the hold down; once it runs out the mark falls by Step (not below
  // Rest) and holds Speed ticks again, or drops to Rest with Speed 0. Nothing while the
  // mark is at 0.
  void Tick(std::int32_t Step, std::int32_t Rest);
};
