#pragma once
// Progress bars, gauges, spin edits and up-down buttons.
// A spin edit's Value and an up-down's Position set in code fire OnChange when they
// change, as a user's step does.

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/ranged_control.h"
#include "platform/forms/ranged_value.h"

class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  std::string ClassName() const override { return "TProgressBar"; }
  int GetMin() const { return range_.Min(); }
  void SetMin(int Value);
  int GetMax() const { return range_.Max(); }
  void SetMax(int Value);
  int GetPosition() const { return range_.Value(); }
  void SetPosition(int Value);

 private:
  void Apply();
  TRangedValue range_{0, 100};
};

// A bar with its percentage written on it (or the Caption, when one is set), unless
// ShowText is off.
class TGauge : public TControl {
 public:
  explicit TGauge(TComponent* AOwner);
  std::string ClassName() const override { return "TGauge"; }
  int GetMinValue() const { return range_.Min(); }
  void SetMinValue(int Value);
  int GetMaxValue() const { return range_.Max(); }
  void SetMaxValue(int Value);
  int GetProgress() const { return range_.Value(); }
  void SetProgress(int Value);
  // Whole percent done, truncated.
  int GetPercentDone() const;
  bool GetShowText() const { return showText_; }
  void SetShowText(bool Value);

 protected:
  void Paint(QPainter& Painter) override;
  void TextChanged() override { Invalidate(); }

 private:
  TRangedValue range_{0, 100};
  bool showText_ = true;
};

class TSpinEdit : public TRangedControl {
 public:
  explicit TSpinEdit(TComponent* AOwner);
  std::string ClassName() const override { return "TSpinEdit"; }

  void UserSetValue(int Value);

 protected:
  // Shows every change of the range in the box.
  void RangeSet(bool ValueChanged) override;

 private:
  void Apply();
};

class TUpDown : public TControl {
 public:
  explicit TUpDown(TComponent* AOwner);
  std::string ClassName() const override { return "TUpDown"; }
  int GetPosition() const { return range_.Value(); }
  void SetPosition(int Value);
  int GetMin() const { return range_.Min(); }
  void SetMin(int Value);
  int GetMax() const { return range_.Max(); }
  void SetMax(int Value);

  TNotifyEvent OnChange;

  void UserStep(int Delta);

 protected:
  void Resized() override;

 private:
  void Changed(bool ValueChanged);
  TRangedValue range_{0, 100};
};
