/*
 * Reads a skin file into one fixed pixel format, then paints the window picture by copying regions
 * of it onto a black background as a TFaceState directs.
 */
#include "plugin/skin_face.h"

#include <QImageReader>
#include <QPainter>

#include "plugin/window_snap.h"

QImage LoadSkinImage(const std::string& Path) {
  if (Path.empty()) return {};
  QImageReader reader(QString::fromStdString(Path));
  // A size the header can't give also fails here; the size is checked again after decoding.
  if (reader.size() != QSize(kSkinSize, kSkinSize)) return {};
  QImage image = reader.read();
  if (image.isNull() || image.size() != QSize(kSkinSize, kSkinSize)) return {};
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage ComposeFace(const QImage& Skin, const TFaceState& State) {
  QImage back(kSkinWindowWidth, kSkinWindowHeight, QImage::Format_RGB32);
  back.fill(Qt::black);
  if (Skin.isNull()) return back;
  QPainter p(&back);
  p.drawImage(QPoint(0, 0), Skin, QRect(0, 0, kSkinWindowWidth, kSkinWindowHeight));
  p.drawImage(QPoint(State.MarkerPos, 22), Skin, QRect(249, 243, 25, 10));
  if (!State.Power) p.drawImage(QPoint(13, 208), Skin, QRect(13, 234, 47, 15));
  if (!State.Boosted) p.drawImage(QPoint(63, 208), Skin, QRect(63, 234, 47, 15));
  for (std::size_t i = 0; i < State.Knobs.size(); ++i) {
    const TKnobLook& k = State.Knobs[i];
    // ActiveSlider counts from 1, so 0 or −1 highlights no knob; knob image 4, say, is copied from
    // x = 100.
    const int row = State.ActiveSlider == static_cast<int>(i) + 1 ? 265 : 254;
    p.drawImage(QPoint(k.Pos, k.Top), Skin, QRect(25 * k.Image, row, 25, 10));
  }
  return back;
}
