/*
 * Smooths per-bin readings frame by frame. SetDecay turns a decay step of 1..16 into two values: a
 * fall factor for the peak and exponential modes, and a frame depth for the moving average. Smooth
 * applies the current mode to one bin's value. The moving average keeps a ring of frames per bin
 * with a running sum per bin, so each value costs one subtraction and one addition however deep
 * the average is. NextFrame advances that ring and Reset rewinds it.
 */
#include "displays/bin_decay.h"

#include <algorithm>
#include <cmath>

#include "engine/int_math.h"
#include "platform/vcl/property.h"

// Each square root moves the factor toward 1, so a higher decay falls more slowly: Decay 1 gives
// 0.01, Decay 2 gives 0.1 and Decay 3 about 0.316, while Decay 0 or less leaves 0.0001.
float SpectrumDecayFactor(std::int32_t Decay) {
  double Factor = 0.0001;
  for (std::int32_t i = 0; i < Decay; ++i) Factor = std::sqrt(Factor);
  return static_cast<float>(Factor);
}

// Decay 1 gives 0, which is raised to 1; Decay 16 gives 30.
std::int32_t SpectrumAveragingDepth(std::int32_t Decay) { return std::clamp(2 * Decay - 2, 1, 32); }

BinDecay::BinDecay(std::int32_t Bins, bool RiseOnEqual, bool RoundFall)
    : Bins_(Bins),
      RiseOnEqual_(RiseOnEqual),
      RoundFall_(RoundFall),
      Smoothed_(static_cast<std::size_t>(Bins), 0.0f) {}

void BinDecay::SetMode(TMMDecayMode Value) {
  if (!StoreChanged(Mode_, Value)) return;
  // The moving average's frames are the bulk of the memory (32 frames of every bin); a
  // display that never averages never fills them.
  if (Mode_ == TMMDecayMode::dmUniform && History_.empty()) {
    // Sized for the full HistorySize frames, so later decay changes never resize it; SetDecay
    // keeps Depth_ within it.
    History_.assign(static_cast<std::size_t>(Bins_) * HistorySize, 0);
    Sums_.assign(static_cast<std::size_t>(Bins_), 0);
  }
  Reset();
}

void BinDecay::SetDecay(std::int32_t Value) {
  Value = std::clamp(Value, 1, 16);
  if (!StoreChanged(Decay_, Value)) return;
  FallFactor_ = SpectrumDecayFactor(Decay_);
  Depth_ = std::min(SpectrumAveragingDepth(Decay_), HistorySize);
  if (Mode_ == TMMDecayMode::dmUniform) Reset();
}

void BinDecay::Reset() {
  Count_ = 0;
  Pos_ = 0;
  // Displays reset on every change of their setup, many times before they show a frame.
  if (!Dirty_) return;
  Dirty_ = false;
  std::fill(Smoothed_.begin(), Smoothed_.end(), 0.0f);
  std::fill(History_.begin(), History_.end(), 0);
  std::fill(Sums_.begin(), Sums_.end(), 0);
}

void BinDecay::NextFrame() {
  // Pos_ cycles through 0..Depth_-1 to pick the frame slot to overwrite, and Count_ grows up to
  // Depth_, so early averages divide by the frames seen so far.
  if (++Pos_ >= Depth_) Pos_ = 0;
  if (++Count_ > Depth_) Count_ = Depth_;
}

std::int32_t BinDecay::Smooth(std::int32_t Bin, std::int32_t Value) {
  Dirty_ = true;
  float& Smoothed = Smoothed_[static_cast<std::size_t>(Bin)];
  switch (Mode_) {
    case TMMDecayMode::dmNone:
      break;
    case TMMDecayMode::dmStepUp: {
      // With FallFactor_ 0.1, a held 100 falls to 10, so a new 5 shows 10, and a 0 in the next
      // frame shows 1.
      Smoothed *= FallFactor_;
      const float Rising = static_cast<float>(Value);
      if (RiseOnEqual_ ? Rising >= Smoothed : Rising > Smoothed)
        Smoothed = Rising;
      else
        Value = RoundFall_ ? RoundToInt32(Smoothed) : TruncToInt32(Smoothed);
      break;
    }
    case TMMDecayMode::dmExponential:
      Smoothed = Smoothed * FallFactor_ + (1.0f - FallFactor_) * static_cast<float>(Value);
      Value = FloorToInt(Smoothed);
      break;
    case TMMDecayMode::dmUniform: {
      // Count_ is 0 after Reset, so NextFrame must come before the first value. With Depth_ 2 and
      // values 10, 20, 30 the results are 10, 15 and then (20 + 30) / 2 = 25, because the slot
      // written two frames earlier is taken off the sum.
      std::int32_t& Oldest = History_[static_cast<std::size_t>(Pos_) * Bins_ + Bin];
      std::int64_t& Sum = Sums_[static_cast<std::size_t>(Bin)];
      Sum += Value - static_cast<std::int64_t>(Oldest);
      Oldest = Value;
      Value = static_cast<std::int32_t>(Sum / Count_);
      break;
    }
  }
  return Value;
}
