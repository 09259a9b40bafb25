/*
 * Each setter lets TRangedValue clamp the value and report a change, and RangeSet repaints and
 * fires OnChange only when the value moved.
 */
#include "platform/forms/ranged_control.h"

void TRangedControl::SetValue(int Value) {
  FORMS_GUI_ONLY();
  RangeSet(range_.Set(Value));
}

void TRangedControl::SetMinValue(int Value) {
  FORMS_GUI_ONLY();
  RangeSet(range_.SetMin(Value));
}

void TRangedControl::SetMaxValue(int Value) {
  FORMS_GUI_ONLY();
  RangeSet(range_.SetMax(Value));
}

void TRangedControl::RangeSet(bool ValueChanged) {
  if (!ValueChanged) return;
  Invalidate();
  if (OnChange) OnChange(this);
}
