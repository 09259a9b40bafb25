#pragma once
// The component pack's sliders, drawn by us: the bitmap slider (the equalizer bands, the
// volume) and the track slider (a play position), which also reports the drag itself.
//
// Setting Position in code fires OnChange when the value changes. A user's drag fires
// OnTrack and OnChange at each new position and OnTrackEnd when the button is released.
// A vertical slider has its MaxValue at the top.

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/ranged_value.h"

enum class TMMOrientation { orHorizontal, orVertical };

class TMMCustomSlider : public TControl {
 public:
  explicit TMMCustomSlider(TComponent* AOwner);
  int GetMinValue() const { return range_.Min(); }
  void SetMinValue(int Value);
  int GetMaxValue() const { return range_.Max(); }
  void SetMaxValue(int Value);
  int GetPosition() const { return range_.Value(); }
  void SetPosition(int Value);
  TMMOrientation GetOrientation() const { return orientation_; }
  void SetOrientation(TMMOrientation Value);

  TNotifyEvent OnChange;
  TNotifyEvent OnTrack;
  TNotifyEvent OnTrackEnd;

  // The user drags the thumb to Value, then lets go.
  void UserTrack(int Value);
  void UserTrackEnd();
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void UserMouseMove(TShiftState Shift, int X, int Y) override;
  void UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  void Paint(QPainter& Painter) override;
  int ValueAt(int X, int Y) const;
  // The thumb's rectangle for the current position.
  QRect ThumbRect() const;

 private:
  void Changed(bool ValueChanged);
  TRangedValue range_{0, 100};
  TMMOrientation orientation_ = TMMOrientation::orHorizontal;
  bool tracking_ = false;
};

class TMMBitmapSlider : public TMMCustomSlider {
 public:
  explicit TMMBitmapSlider(TComponent* AOwner) : TMMCustomSlider(AOwner) {}
  std::string ClassName() const override { return "TMMBitmapSlider"; }
};

class TMMSlider : public TMMCustomSlider {
 public:
  explicit TMMSlider(TComponent* AOwner) : TMMCustomSlider(AOwner) {}
  std::string ClassName() const override { return "TMMSlider"; }
};
