#pragma once
// The component pack's decibel scale beside the level bars, drawn by us: ticks from 0 dB
// down to Sensitivy dB (the pack's spelling), labelled, with the two colour points of the
// bars (Point1, Point2 in percent of the height) marked.

#include <string>

#include "platform/forms/control.h"

class TMMLevelScale : public TControl {
 public:
  explicit TMMLevelScale(TComponent* AOwner);
  std::string ClassName() const override { return "TMMLevelScale"; }
  int GetSensitivy() const { return sensitivy_; }
  void SetSensitivy(int Value);
  int GetPoint1() const { return point1_; }
  void SetPoint1(int Value);
  int GetPoint2() const { return point2_; }
  void SetPoint2(int Value);
  int GetNumTicks() const { return numTicks_; }
  void SetNumTicks(int Value);

 protected:
  void Paint(QPainter& Painter) override;

 private:
  int sensitivy_ = -52;
  int point1_ = 75;
  int point2_ = 82;
  int numTicks_ = 23;
};
