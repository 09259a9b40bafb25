#pragma once
// A whole number kept within MinValue .. MaxValue: the state of every slider, spin and
// wheel. The setters answer whether the value itself changed, which is when the control
// fires its OnChange.

#include <algorithm>

class TRangedValue {
 public:
  TRangedValue(int Min, int Max) : min_(Min), max_(std::max(Min, Max)), value_(Min) {}
  int Value() const { return value_; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  bool Set(int Value) {
    Value = std::clamp(Value, min_, max_);
    if (Value == value_) return false;
    value_ = Value;
    return true;
  }
  // A new bound drags the other bound and the value along when they fall outside.
  bool SetMin(int Value) {
    min_ = Value;
    max_ = std::max(max_, min_);
    return Set(value_);
  }
  bool SetMax(int Value) {
    max_ = Value;
    min_ = std::min(min_, max_);
    return Set(value_);
  }

 private:
  int min_;
  int max_;
  int value_;
};
