#pragma once
// The component pack's wheel (a knob, the player's panning) and its rotary switch with a
// fixed number of positions, drawn by us. Value or Position set in code fires OnChange
// when it changes; the user turns the wheel by dragging sideways and steps the switch by
// clicking (the right half forward, the left half back).

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/ranged_control.h"

class TMMWheel : public TRangedControl {
 public:
  explicit TMMWheel(TComponent* AOwner);
  std::string ClassName() const override { return "TMMWheel"; }

  void UserTurn(int Value);
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void UserMouseMove(TShiftState Shift, int X, int Y) override;

 protected:
  void Paint(QPainter& Painter) override;

 private:
  int pressX_ = 0;
  int pressValue_ = 0;
};

class TMMSwitch : public TControl {
 public:
  explicit TMMSwitch(TComponent* AOwner);
  std::string ClassName() const override { return "TMMSwitch"; }
  int GetPosition() const { return position_; }
  // Kept within 0 .. NumPositions - 1.
  void SetPosition(int Value);
  int GetNumPositions() const { return numPositions_; }
  void SetNumPositions(int Value);

  TNotifyEvent OnChange;

  void UserSwitch(int Position);
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void Paint(QPainter& Painter) override;

 private:
  int position_ = 0;
  int numPositions_ = 6;
};
