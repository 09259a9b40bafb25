#pragma once
// The base of the displays that draw a strip of pixel columns (the oscilloscope and the
// spectrogram): the drawing area inside the bevel and the scale strips, the column
// selection set in code or dragged with the right mouse button, the read-out box under
// the left one, the frame the scales are painted in, and the group of displays of one
// kind that restart together when one of them repaints in full.
//
// Threads: the setters, Paint and the mouse entries run on the windowing thread; the
// display's own column painting (PaintColumns) may run on the thread that feeds it,
// through PaintDirect. The full-repaint flag is atomic because other displays of the
// group set it from their own threads; the group's list is kept under its own lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "displays/dib_canvas.h"
#include "displays/oscope_scroll.h"
#include "displays/scale_layer.h"

using TMMColumnSelect = std::function<void(TObject* Sender, std::int32_t Min, std::int32_t Max)>;

class TMMColumnDisplay;

// The displays of one kind in the process, so that a full repaint of one restarts the
// others; each kind keeps one group for the life of the process.
struct TMMColumnDisplayGroup {
  std::mutex Lock;
  std::vector<TMMColumnDisplay*> Members;
};

class TMMColumnDisplay : public TMMDIBGraphicControl {
 public:
  // The drawing area in control coordinates.
  RECT DrawingRect() const { return drawRect_; }
  std::int32_t AreaHeight() const { return height_; }

  // Ends outside 0..W are limited, put in order; an empty range is no selection (-1, -1).
  void SetSelection(std::int32_t Start, std::int32_t End, bool DoRefresh);
  std::int32_t SelectionStart() const { return selStart_; }
  std::int32_t SelectionEnd() const { return selEnd_; }
  virtual void DoSelecting(std::int32_t Min, std::int32_t Max);
  virtual void DoSelectEnd(std::int32_t Min, std::int32_t Max);

  void SetEnabled(bool Value) override;
  // At least the control's least size, then the drawing area laid out again.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void ChangeDesigning(bool Designing) override;

  bool ShowInfo = true;
  bool Locked = false;
  bool UseSelection = false;

  TMMColumnSelect OnSelecting;
  TMMColumnSelect OnSelectEnd;

  // The left button (ShowInfo, Enabled) shows ReadoutText under the mouse in a box until
  // released; blocks arriving meanwhile are not shown. The right button marks a selection
  // (UseSelection, not Locked, Enabled): a press near an end takes hold of that end, a
  // press inside the selection moves it, anywhere else starts a new one; positions count
  // from the drawing area's left edge.
  void UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void UserMouseMove(TShiftState Shift, int X, int Y) override;
  void UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  // Joins Group unless designing.
  TMMColumnDisplay(TComponent* AOwner, TMMColumnDisplayGroup& Group);
  void BeforeDestruction() override;

  // Draws the picture into the canvas and shows it; Full starts it afresh.
  virtual void PaintColumns(bool Full) = 0;
  // The read-out at control point (X, Y), which lies in the drawing area.
  virtual std::string ReadoutText(int X, int Y) const = 0;

  // Raises Width and Height to the least size of the control with its scales.
  virtual void ApplyMinimumSize(int& Width, int& Height) const = 0;
  // Shows or hides a scale: when Field changed, the control grows to its least size, or
  // its drawing area is laid out again, and repaints.
  void ChangeScaleSwitch(bool& Field, bool Value);
  // Sets the drawing area to Inside less the bevel, at least 4 x 4 pixels, and sizes the
  // canvas to it.
  void SetDrawingArea(const RECT& Inside);
  std::int32_t AreaWidth() const { return width_; }
  bool InDrawingArea(int X, int Y) const {
    return X >= drawRect_.left && X < drawRect_.right && Y >= drawRect_.top && Y < drawRect_.bottom;
  }
  // Marks every other display of the group for a full repaint.
  void RequestFullRepaintOfOthers();
  // The control's background where scales are shown: the parent's colour over the whole
  // control, and the bevel framing the drawing area.
  void PaintScaleFrame(HDC DC);
  // The scale frame and then DrawScales on DC, kept in the scale layer: the caller has
  // added to scaleLayer_ what its own scales are drawn from.
  void PaintScaleLayer(HDC DC, const std::function<void()>& DrawScales);
  void EndReadout();
  bool ReadoutActive() const { return readout_.Active(); }

  RECT drawRect_{0, 0, 4, 4};
  std::int32_t width_ = 4;
  std::int32_t height_ = 4;
  std::int32_t selStart_ = -1;
  std::int32_t selEnd_ = -1;
  // Set by other displays of the group, taken by the next paint.
  std::atomic<bool> fullRepaint_{false};
  TMMScaleLayer scaleLayer_;

 private:
  void DrawReadout(int X, int Y);

  TMMColumnDisplayGroup& group_;
  bool listed_ = false;
  TMMSelectionDrag drag_{selStart_, selEnd_};
  TMMReadoutBox readout_;
};

// The pen and text colours of scale painting on DC, put back when it goes out of scope.
class TMMScalePen {
 public:
  TMMScalePen(HDC DC, TColor Line, TColor Text);
  TMMScalePen(const TMMScalePen&) = delete;
  TMMScalePen& operator=(const TMMScalePen&) = delete;
  ~TMMScalePen();

 protected:
  HDC dc_;

 private:
  HPEN pen_;
  HGDIOBJ oldPen_;
};

// The scale strips either side of a drawing area: axes at x = 28 and Width - 29 from the
// top down to Bottom.
class TMMScaleStrips : public TMMScalePen {
 public:
  TMMScaleStrips(HDC DC, TColor Line, TColor Text, std::int32_t Width, std::int32_t Bottom);
  // A tick at row Y on both axes, pointing away from the drawing area.
  void Tick(std::int32_t Y);

  const std::int32_t LeftAxis = 28;
  const std::int32_t RightAxis;
};
