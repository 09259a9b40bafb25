/*
 * Shows a picture its owner keeps as RGB32 pixels, and lets any thread ask for a repaint. The
 * control and each queued repaint share one heap block that holds the frame-lock pointer, the
 * widget pointer and a pending flag, so a queued call still has its state after the control is
 * gone. QueueUpdate sets the flag and queues one call to the GUI thread; that call clears the flag
 * and updates the widget. Paint then draws what PaintFrame returns under the frame lock and fills
 * the uncovered part with the face colour.
 */
#include "platform/forms/frame_control.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include "platform/forms/paint_helpers.h"

// What QueueUpdate needs, kept apart from the control so that a streaming thread never
// reads the widget pointer while the GUI thread frees it.
struct TFrameControl::Shared {
  std::recursive_mutex ownFrame;
  // Points at ownFrame until UseFrameLock swaps in a lock owned elsewhere; Paint and FrameLock
  // always go through this pointer.
  std::recursive_mutex* frame = &ownFrame;
  std::mutex widgetLock;
  QWidget* widget = nullptr;
  // True from a QueueUpdate until its queued call runs, so a burst of requests queues one repaint.
  bool updatePending = false;
};

TFrameControl::TFrameControl(TComponent* AOwner) : TControl(AOwner), shared_(std::make_shared<Shared>()) {
  QWidget* w = paint::NewFace();
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  SetWidget(w);
  SetCustomPaint(true);
  shared_->widget = w;
}

TFrameControl::~TFrameControl() {
  std::lock_guard<std::mutex> guard(shared_->widgetLock);
  // Cleared here as well as in BeforeDestruction, so the pointer is null even when
  // BeforeDestruction has not run.
  shared_->widget = nullptr;
}

void TFrameControl::BeforeDestruction() {
  {
    std::lock_guard<std::mutex> guard(shared_->widgetLock);
    shared_->widget = nullptr;
  }
  TControl::BeforeDestruction();
}

std::recursive_mutex& TFrameControl::FrameLock() const { return *shared_->frame; }

void TFrameControl::UseFrameLock(std::recursive_mutex& Lock) { shared_->frame = &Lock; }

void TFrameControl::QueueUpdate() {
  std::lock_guard<std::mutex> guard(shared_->widgetLock);
  if (!shared_->widget || shared_->updatePending) return;
  shared_->updatePending = true;
  // The lambda holds its own reference, so the shared block lives until the queued call has run.
  std::shared_ptr<Shared> shared = shared_;
  // Queued to the widget's thread; Qt drops the call if the widget is deleted first.
  QMetaObject::invokeMethod(
      shared_->widget,
      [shared] {
        QWidget* w;
        {
          // The flag is cleared before the widget is read, so a request arriving after this point
          // queues a fresh repaint.
          std::lock_guard<std::mutex> g(shared->widgetLock);
          shared->updatePending = false;
          w = shared->widget;
        }
        if (w) w->update();
      },
      Qt::QueuedConnection);
}

void TFrameControl::Paint(QPainter& Painter) {
  std::lock_guard<std::recursive_mutex> guard(*shared_->frame);
  const TFramePixels frame = PaintFrame();
  QWidget* w = Widget();
  // A null or empty picture draws nothing; the fill below then covers the whole widget.
  if (frame.Bits && frame.Width > 0 && frame.Height > 0) {
    // The QImage wraps the pixels without copying them, so it is used only while the frame lock is
    // held; RowBytes allows padded rows.
    const QImage image(reinterpret_cast<const uchar*>(frame.Bits), frame.Width, frame.Height,
                       static_cast<qsizetype>(frame.RowBytes), QImage::Format_RGB32);
    Painter.drawImage(0, 0, image);
  }
  if (w && (frame.Width < w->width() || frame.Height < w->height())) {
    const QColor face = paint::Face(w);
    // The right strip spans the full height and the bottom strip only the picture's width. For
    // example, a 100x50 picture in a 120x60 widget gives a 20x60 strip at x 100 and a 100x10 strip
    // at y 50.
    if (frame.Width < w->width()) Painter.fillRect(frame.Width, 0, w->width() - frame.Width, w->height(), face);
    if (frame.Height < w->height())
      Painter.fillRect(0, frame.Height, frame.Width, w->height() - frame.Height, face);
  }
}
