/*
 * Keeps value and knob position in agreement: every setter ends in SetValue, which clamps the
 * value and recomputes the knob position from the current geometry and range.
 */
#include "plugin/skin_slider.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncation toward zero that saturates instead of overflowing.
std::int32_t TruncSat(double V) {
  if (std::isnan(V)) return 0;
  if (V >= 2147483647.0) return INT32_MAX;
  if (V <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(V);
}

}  // namespace

void SkinSlider::SetGeometry(std::int32_t X0, std::int32_t Y0, std::int32_t X1, std::int32_t Y1) {
  x0_ = X0;
  y0_ = Y0;
  x1_ = X1;
  y1_ = Y1;
  // The window's tracks, 13 to 260, give 260 − 13 − 25 + 2 = 224 pixels of travel.
  trackLength_ = (X1 - X0) - static_cast<std::int32_t>(kKnobSize) + 2;
  SetValue(value_);
}

void SkinSlider::SetRange(std::int32_t Min, std::int32_t Max) {
  min_ = Min;
  // Raising Max to Min keeps std::clamp's lower bound at or below its upper one.
  max_ = std::max(Min, Max);
  SetValue(value_);
}

void SkinSlider::SetValue(std::int32_t V) {
  value_ = std::clamp(V, min_, max_);
  // An empty range puts the knob at the track's start rather than dividing by zero.
  const double f = max_ > min_ ? static_cast<double>(value_ - min_) / (max_ - min_) : 0.0;
  pos_ = TruncSat(f * trackLength_ + x0_);
}

bool SkinSlider::HitTest(std::int32_t X, std::int32_t Y) {
  if (X < x0_ || X > x1_ || Y <= y0_ || Y >= y1_) return false;
  if (trackLength_ <= 0) {
    SetValue(min_);
    return true;
  }
  // With X = 137 on that track: (137 − 13 − 12.5 + 1.5) × 100 / 224 ≈ 50.4, truncated to 50.
  const double v = static_cast<double>(max_ - min_) * (X - x0_ - kKnobSize / 2 + 1.5) / trackLength_ + min_;
  SetValue(TruncSat(v));
  return true;
}

std::int32_t SkinSlider::ImageIndex() const {
  if (value_ <= min_) return minImage_;
  // Value 50 gives 50 × 9 / 100 + 1 = 5.5, image 5; value 99 gives 9.
  if (value_ < max_) return TruncSat(static_cast<double>(value_ - min_) * 9 / (max_ - min_) + 1);
  return 10;
}
