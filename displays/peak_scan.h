#pragma once
// The measuring steps the needle and level meters share: the peak of one PCM block and
// the decay that smooths a run of peaks.
//
// Threads: none of their own; a reading calls them under its own lock.

#include <array>
#include <cstdint>

#include "displays/spectrum_analysis.h"  // TMMDecayMode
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
class PeakDecay {
 public:
  static constexpr std::int32_t HistorySize = 32;

  // RiseOnEqual: under dmStepUp a peak equal to the falling value takes its place
  // instead of the falling value being shown.
  explicit PeakDecay(bool RiseOnEqual) : RiseOnEqual_(RiseOnEqual) {}

  TMMDecayMode GetMode() const { return Mode_; }
  // A new mode starts from nothing.
  void SetMode(TMMDecayMode Value);
  std::int32_t GetDecay() const { return Decay_; }
  // Clamped 1..16; a new value restarts the average of dmUniform.
  void SetDecay(std::int32_t Value);
  void Reset();

  // The value to show for the block peak B (not negative).
  std::int32_t Step(std::int32_t B);

 private:
  bool RiseOnEqual_;
  TMMDecayMode Mode_ = TMMDecayMode::dmNone;
  std::int32_t Decay_ = 1;
  float FallFactor_ = 0.0001f;
  std::int32_t Depth_ = 1;
  std::array<std::int32_t, HistorySize> History_{};
  std::int32_t Count_ = 0;
  std::int32_t Pos_ = 0;
  float Smoothed_ = 0.0f;
  std::int64_t Sum_ = 0;
};
