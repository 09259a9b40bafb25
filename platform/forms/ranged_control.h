#pragma once
// The base of the controls whose state is one whole number within MinValue .. MaxValue:
// spin edits, wheels and LED spins. Every setter runs on the GUI thread; OnChange fires
// when a setter or the user changes the value itself, as a user's step does.

#include "platform/forms/control.h"
#include "platform/forms/ranged_value.h"

class TRangedControl : public TControl {
 public:
  int GetValue() const { return range_.Value(); }
  // Kept within MinValue .. MaxValue.
  void SetValue(int Value);
  int GetMinValue() const { return range_.Min(); }
  void SetMinValue(int Value);
  int GetMaxValue() const { return range_.Max(); }
  void SetMaxValue(int Value);

  TNotifyEvent OnChange;

 protected:
  using TControl::TControl;
  // After every setter, ValueChanged telling whether the value itself changed. The
  // default repaints and fires OnChange only then.
  virtual void RangeSet(bool ValueChanged);

  TRangedValue range_{0, 100};
};
