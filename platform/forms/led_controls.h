#pragma once
// The component pack's LED displays, drawn by us: LED labels (clickable captions), LED
// digits and panels (a number with its unit), the mono/stereo display and the LED spin.
// An LED spin's Value set in code fires OnChange when it changes; a click on its upper
// half counts up, on its lower half down.

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/ranged_control.h"

class TMMLEDLabel : public TControl {
 public:
  explicit TMMLEDLabel(TComponent* AOwner);
  std::string ClassName() const override { return "TMMLEDLabel"; }

 protected:
  void Paint(QPainter& Painter) override;
  void TextChanged() override { Invalidate(); }
};

class TMMLEDDigit : public TControl {
 public:
  explicit TMMLEDDigit(TComponent* AOwner);
  std::string ClassName() const override { return "TMMLEDDigit"; }
  int GetValue() const { return value_; }
  void SetValue(int Value);
  int GetNumDigits() const { return numDigits_; }
  void SetNumDigits(int Value);

 protected:
  void Paint(QPainter& Painter) override;
  virtual std::string Shown() const;

 private:
  int value_ = 0;
  int numDigits_ = 3;
};

// A number and its unit ("kb", "Hz") within MinValue .. MaxValue.
class TMMLEDPanel : public TMMLEDDigit {
 public:
  explicit TMMLEDPanel(TComponent* AOwner) : TMMLEDDigit(AOwner) {}
  std::string ClassName() const override { return "TMMLEDPanel"; }
  const std::string& GetUnit() const { return unit_; }
  void SetUnit(const std::string& Value);

 protected:
  std::string Shown() const override;

 private:
  std::string unit_;
};

enum class TMMLEDModeKind { lmMono, lmStereo };

class TMMLEDMode : public TControl {
 public:
  explicit TMMLEDMode(TComponent* AOwner);
  std::string ClassName() const override { return "TMMLEDMode"; }
  TMMLEDModeKind GetMode() const { return mode_; }
  void SetMode(TMMLEDModeKind Value);

 protected:
  void Paint(QPainter& Painter) override;

 private:
  TMMLEDModeKind mode_ = TMMLEDModeKind::lmStereo;
};

class TMMLEDSpin : public TRangedControl {
 public:
  explicit TMMLEDSpin(TComponent* AOwner);
  std::string ClassName() const override { return "TMMLEDSpin"; }

  void UserStep(int Delta);
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void Paint(QPainter& Painter) override;
};
