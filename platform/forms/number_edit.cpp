/*
 * Reads and writes the edit's text as an integer kept within min_ .. max_, and filters typed text
 * down to digits with at most one leading minus, allowed only while min_ is negative.
 */
#include "platform/forms/number_edit.h"

#include <algorithm>
#include <charconv>

TMMNumberEdit::TMMNumberEdit(TComponent* AOwner) : TEdit(AOwner) { SetText("0"); }

int TMMNumberEdit::GetValue() const {
  const std::string text = GetText();
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text that does not parse in full, such as "12a", reads as min_; an out-of-range number such as
  // "99999999999" is clamped to max_.
  if (error != std::errc() || end != text.data() + text.size()) return min_;
  return static_cast<int>(std::clamp<long long>(value, min_, max_));
}

void TMMNumberEdit::SetValue(int Value) { SetText(std::to_string(std::clamp(Value, min_, max_))); }

void TMMNumberEdit::SetMinValue(int Value) {
  min_ = Value;
  // Each bound setter drags the other bound along so that min_ never exceeds max_.
  if (max_ < min_) max_ = min_;
}

void TMMNumberEdit::SetMaxValue(int Value) {
  max_ = Value;
  if (min_ > max_) min_ = max_;
}

std::string TMMNumberEdit::FilterUserText(const std::string& Text) const {
  std::string out;
  for (char c : Text)
    if ((c >= '0' && c <= '9') || (c == '-' && out.empty() && min_ < 0)) out += c;
  return out;
}
