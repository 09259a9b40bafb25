#pragma once
// One horizontal slider of the skinned window: its track rectangle, value range, knob
// placement and which knob image it shows. Plain data, no drawing. Window thread.

#include <cstdint>

class SkinSlider {
 public:
  static constexpr double kKnobSize = 25.0;

  // The track rectangle in window pixels; the knob travels (X1 − X0) − 25 + 2 pixels.
  void SetGeometry(std::int32_t X0, std::int32_t Y0, std::int32_t X1, std::int32_t Y1);
  void SetRange(std::int32_t Min, std::int32_t Max);
  // Holds V to Min..Max and places the knob.
  void SetValue(std::int32_t V);
  std::int32_t GetValue() const { return value_; }
  // The knob's left edge in window pixels.
  std::int32_t GetPos() const { return pos_; }
  std::int32_t GetTop() const { return y0_; }
  // True when (X, Y) lies on the track (X0 ≤ X ≤ X1, Y0 < Y < Y1); the value then follows X,
  // measured from the knob's centre.
  bool HitTest(std::int32_t X, std::int32_t Y);
  // 0 or 1 at the minimum (see SetMinImage), 1..9 in between, 10 at the maximum.
  std::int32_t ImageIndex() const;
  // The knob image at the minimum: 0 for the sliders whose minimum switches an effect off.
  void SetMinImage(std::int32_t K) { minImage_ = K; }

 private:
  std::int32_t trackLength_ = 0;
  std::int32_t value_ = 0;
  std::int32_t pos_ = 0;
  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t x0_ = 0;
  std::int32_t y0_ = 0;
  std::int32_t x1_ = 0;
  std::int32_t y1_ = 0;
  std::int32_t minImage_ = 1;
};
