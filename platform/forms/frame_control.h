#pragma once
// A control that shows a picture its owner keeps in memory (32-bit pixels, 0x00RRGGBB,
// rows top-down), drawn on any thread.
//
// Threads: the picture is drawn under FrameLock() by whichever thread draws it; the
// widget reads it on the GUI thread under the same lock. QueueUpdate may be called from
// any thread: it asks the GUI thread to repaint and returns at once, never touching the
// widget from the calling thread. Once the control is being freed, QueueUpdate does
// nothing.

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/forms/control.h"

struct TFramePixels {
  const std::uint32_t* Bits = nullptr;  // nullptr: nothing to show
  int Width = 0;
  int Height = 0;
  std::int64_t RowBytes = 0;
};

class TFrameControl : public TControl {
 public:
  explicit TFrameControl(TComponent* AOwner);
  std::string ClassName() const override { return "TFrameControl"; }

  std::recursive_mutex& FrameLock() const;
  // Any thread: a repaint of the widget soon, on the GUI thread.
  void QueueUpdate();

 protected:
  ~TFrameControl() override;
  void BeforeDestruction() override;
  // The lock that guards the picture; by default one of the control's own. Controls that
  // draw through a lock shared with other work hand it here, in their constructor.
  void UseFrameLock(std::recursive_mutex& Lock);
  // GUI thread, FrameLock held, while the widget paints: bring the picture up to date and
  // return it. Pixels outside it show the control's colour.
  virtual TFramePixels PaintFrame() = 0;
  void Paint(QPainter& Painter) final;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
