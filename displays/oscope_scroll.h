#pragma once
// What the scrolling displays (the oscilloscope and the spectrogram) share: the marker bar
// ahead of the write position, the selection as drawn and as dragged with the right mouse
// button, and the read-out box under the left one.
//
// Threads: the drawing functions run inside a drawing pass of the canvas, on whichever
// thread runs it; the mouse helpers on the windowing thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "displays/dib_canvas.h"

// The bar over columns X + 1 .. Count (from column 0 when X has caught up with Count, as
// after a wrap), H rows high, with a tick row at each of Divisions + 1 even steps from
// the bottom row to the top.
void DrawScrollMarker(TMMDIBCanvas* C, std::int32_t X, std::int32_t Count, std::int32_t H, std::int32_t Divisions,
                      TColor Bar, TColor Tick);

// Columns Start .. End as a filled block, or as a dashed outline; nothing without a
// selection (either end negative).
void DrawColumnSelection(TMMDIBCanvas* C, std::int32_t Start, std::int32_t End, bool Filled, TColor Color);

// A new selection (Start, End) in order, its ends limited to -1 .. Count (an end that
// equals the current one, Old, stays as it is); an empty range becomes (-1, -1).
void LimitColumnSelection(std::int32_t& Start, std::int32_t& End, std::int32_t Count, std::int32_t OldStart,
                          std::int32_t OldEnd);

// The right-button selection over columns 0 .. Count - 1 of a display. Start and End are
// the owner's selection ends (-1: none), read as they stand; Select applies a new
// selection and reports it (the owner's DoSelecting), SelectEnd reports the final one.
class TMMSelectionDrag {
 public:
  using TSelect = std::function<void(std::int32_t Min, std::int32_t Max)>;
  TMMSelectionDrag(const std::int32_t& Start, const std::int32_t& End) : start_(Start), end_(End) {}
  bool Active() const { return dragging_; }
  // A press at column P: near an end takes hold of that end, inside the selection moves
  // it, anywhere else starts a new one. The end zones count only when there is a
  // selection to hold.
  void Press(std::int32_t P, std::int32_t Count, const TSelect& Select);
  // The mouse at column P (not yet limited): the held end follows it, or the selection
  // moves as far as it stays inside 0 .. Count.
  void Move(std::int32_t P, std::int32_t Count, const TSelect& Select);
  // Ends a drag: a selection one column wide is dropped, then SelectEnd gets the ends.
  void Release(const TSelect& Select, const TSelect& SelectEnd);

 private:
  const std::int32_t& start_;
  const std::int32_t& end_;
  bool dragging_ = false;
  bool moving_ = false;
  // The end held still, or the grab point while moving, and how far a move may go.
  std::int32_t anchor_ = 0;
  std::int32_t moveLow_ = 0;
  std::int32_t moveHigh_ = 0;
};

// The read-out box under the left mouse button. Begin keeps the canvas as it is; each
// Show puts back the pixels under the box drawn last and draws a new one; End puts back
// the last box's pixels.
class TMMReadoutBox {
 public:
  bool Active() const { return active_; }
  // False when the canvas has no pixels yet.
  bool Begin(TMMDIBCanvas* C);
  // The old box taken away, then, unless Text is empty, Text in a white box below the
  // canvas point (X, Y) (above it near the bottom), kept inside the canvas.
  void Show(TMMDIBCanvas* C, int X, int Y, const std::string& Text);
  void End(TMMDIBCanvas* C);

 private:
  bool active_ = false;
  std::vector<BYTE> saved_;
  RECT box_{0, 0, 0, 0};
};
