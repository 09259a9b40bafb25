#pragma once
// The decay that smooths successive readings value by value: the falling peak of
// dmStepUp, the exponential average of dmExponential and the moving average of dmUniform
// over the last frames. The needle and level meters smooth one value (a block's peak),
// the light and spectrum displays one value per frequency bin.
//
// Threads: none of its own; its owner calls it under its own lock.

#include <cstdint>
#include <vector>

#include "engine/mm_types.h"

// The decay factor of Decay 1..16: 0.0001 square-rooted Decay times.
float SpectrumDecayFactor(std::int32_t Decay);
// The averaging depth of Decay: 2 x Decay - 2, at least 1 and at most 32 frames.
std::int32_t SpectrumAveragingDepth(std::int32_t Decay);

class BinDecay {
 public:
  // Frames the moving average can span.
  static constexpr std::int32_t HistorySize = 32;

  // Bins values a frame. Under dmStepUp a value equal to the falling one takes its place
  // when RiseOnEqual, and the falling value is shown rounded when RoundFall (truncated
  // otherwise).
  BinDecay(std::int32_t Bins, bool RiseOnEqual, bool RoundFall);

  TMMDecayMode GetMode() const { return Mode_; }
  // A new mode starts from nothing.
  void SetMode(TMMDecayMode Value);
  std::int32_t GetDecay() const { return Decay_; }
  // Clamped 1..16; a new value restarts the average of dmUniform.
  void SetDecay(std::int32_t Value);
  float FallFactor() const { return FallFactor_; }
  std::int32_t Depth() const { return Depth_; }
  void Reset();

  // Moves the moving average on by one frame: once before the values of each frame.
  void NextFrame();
  // The value to show for Value (not negative) of Bin in the current frame.
  std::int32_t Smooth(std::int32_t Bin, std::int32_t Value);

 private:
  std::int32_t Bins_;
  bool RiseOnEqual_;
  bool RoundFall_;
  TMMDecayMode Mode_ = TMMDecayMode::dmNone;
  std::int32_t Decay_ = 1;
  float FallFactor_ = 0.0001f;
  std::int32_t Depth_ = 1;
  // The falling or averaged value of each bin (dmStepUp, dmExponential).
  std::vector<float> Smoothed_;
  // The values of the last HistorySize frames, frame by frame, and each bin's sum over
  // the Count_ frames the average spans (dmUniform; made when that mode is first set).
  std::vector<std::int32_t> History_;
  std::vector<std::int64_t> Sums_;
  std::int32_t Count_ = 0;
  std::int32_t Pos_ = 0;
  // Whether a value went in since the last reset (the arrays are all zero when not).
  bool Dirty_ = false;
};
