/*
 * Converts between TColor's $00BBGGRR layout and Qt colours, keeps window rectangles on a screen,
 * and implements TCanvas over a QPainter it does not own. The canvas keeps the brush, pen and font
 * colours and the pen position itself, and hands them to the painter on each call. The bsClear
 * brush style skips every fill. TRect's exclusive edges are turned into a QRect by its width and
 * height.
 */
#include "platform/forms/graphics.h"

#include <algorithm>
#include <cstdlib>

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

QColor ColorToQColor(TColor Color) {
  const auto c = static_cast<std::uint32_t>(Color);
  // Red is the low byte and blue the third: clMaroon 0x000080 gives QColor(128, 0, 0). The top
  // byte, where clDefault keeps its flag, is dropped.
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TColor QColorToColor(const QColor& Color) {
  return static_cast<TColor>(static_cast<std::uint32_t>(Color.red()) | (static_cast<std::uint32_t>(Color.green()) << 8) |
                             (static_cast<std::uint32_t>(Color.blue()) << 16));
}

bool LiesOn(const TRect& Screen, const TRect& Window) {
  return Window.Left >= Screen.Left && Window.Top >= Screen.Top && Window.Right <= Screen.Right &&
         Window.Bottom <= Screen.Bottom;
}

TPoint MovedOnto(const TRect& Screen, const TRect& Window) {
  // The inner min moves the window back left or up until it fits, and the outer max keeps it off
  // the left or top edge, so an over-wide window starts at Screen.Left. For example, on a screen
  // 0..1920, a window at 1800 that is 300 wide goes to min(1800, 1620) = 1620.
  return TPoint{std::max(Screen.Left, std::min(Window.Left, Screen.Right - Window.Width())),
                std::max(Screen.Top, std::min(Window.Top, Screen.Bottom - Window.Height()))};
}

namespace {
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
}  // namespace

TCanvas::TCanvas(QPainter* Painter) : painter_(Painter) {}

void TCanvas::FillRect(const TRect& R) {
  if (brushStyle_ == TBrushStyle::bsClear) return;
  painter_->fillRect(ToQRect(R), ColorToQColor(brushColor_));
}

void TCanvas::FrameRect(const TRect& R) {
  // An empty or inverted rectangle draws nothing, and the outline uses the brush colour. Qt's
  // one-pixel outline covers width + 1 pixels, hence the -1 to stay inside the exclusive edges.
  if (R.Width() <= 0 || R.Height() <= 0) return;
  painter_->setPen(ColorToQColor(brushColor_));
  painter_->drawRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1);
}

void TCanvas::MoveTo(int X, int Y) { penPos_ = TPoint{X, Y}; }

void TCanvas::LineTo(int X, int Y) {
  painter_->setPen(ColorToQColor(penColor_));
  const int dx = X - penPos_.X;
  const int dy = Y - penPos_.Y;
  if (dx != 0 || dy != 0) {
    // Stop one pixel short along the major axis: the end point is exclusive.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    const double ex = X - static_cast<double>(dx) / steps;
    const double ey = Y - static_cast<double>(dy) / steps;
    painter_->drawLine(QPointF(penPos_.X, penPos_.Y), QPointF(ex, ey));
  }
  penPos_ = TPoint{X, Y};
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  const QString text = QString::fromStdString(Text);
  const QFontMetrics fm(painter_->font());
  if (brushStyle_ != TBrushStyle::bsClear)
    painter_->fillRect(QRect(X, Y, fm.horizontalAdvance(text), fm.height()), ColorToQColor(brushColor_));
  painter_->setPen(ColorToQColor(fontColor_));
  // drawText takes a baseline, so the ascent is added to make Y the top of the text.
  painter_->drawText(X, Y + fm.ascent(), text);
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text) {
  // save and restore keep the clip from reaching later drawing on the same painter.
  painter_->save();
  painter_->setClipRect(ToQRect(R));
  if (brushStyle_ != TBrushStyle::bsClear) painter_->fillRect(ToQRect(R), ColorToQColor(brushColor_));
  painter_->setPen(ColorToQColor(fontColor_));
  const QFontMetrics fm(painter_->font());
  painter_->drawText(X, Y + fm.ascent(), QString::fromStdString(Text));
  painter_->restore();
}

int TCanvas::TextWidth(const std::string& Text) const {
  return QFontMetrics(painter_->font()).horizontalAdvance(QString::fromStdString(Text));
}

// The height comes from the font alone; the text is not measured.
int TCanvas::TextHeight(const std::string&) const { return QFontMetrics(painter_->font()).height(); }

void TCanvas::Draw(int X, int Y, const QImage& Image) { painter_->drawImage(X, Y, Image); }

void TCanvas::DrawTransparent(int X, int Y, const QImage& Image, TColor Transparent) {
  // The image is converted to ARGB32 so that matching pixels can be given zero alpha; the caller's
  // image is left as it was.
  QImage masked = Image.convertToFormat(QImage::Format_ARGB32);
  // Only the RGB bits are compared, for both the key and each pixel, so alpha plays no part.
  const QRgb key = ColorToQColor(Transparent).rgb() & 0xFFFFFF;
  for (int y = 0; y < masked.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
    for (int x = 0; x < masked.width(); ++x)
      if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
  }
  painter_->drawImage(X, Y, masked);
}

void TCanvas::StretchDraw(const TRect& R, const QImage& Image) { painter_->drawImage(ToQRect(R), Image); }
