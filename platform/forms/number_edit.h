#pragma once
// The component pack's number edit: an edit that takes digits only (and a leading minus
// when MinValue is negative) and reads as an integer kept within MinValue .. MaxValue.
// Value set in code fires OnChange when the text changes, as an edit does.

#include <string>

#include "platform/forms/controls_text.h"

class TMMNumberEdit : public TEdit {
 public:
  explicit TMMNumberEdit(TComponent* AOwner);
  std::string ClassName() const override { return "TMMNumberEdit"; }
  // The text as a number within the range (MinValue for text that is no number).
  int GetValue() const;
  void SetValue(int Value);
  int GetMinValue() const { return min_; }
  void SetMinValue(int Value);
  int GetMaxValue() const { return max_; }
  void SetMaxValue(int Value);

 protected:
  std::string FilterUserText(const std::string& Text) const override;

 private:
  int min_ = 0;
  int max_ = 0x7FFFFFFF;
};
