#include "platform/gdi/text_out.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_font.h"

namespace {
using I64 = std::int64_t;

bool CanDraw(HDC DC) { return DC != nullptr && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QString ToQString(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// Paints one line with its cell's top-left at device (X, Y), cut to Clip (device).
void PaintLine(HDC DC, const QFont& Font, const QFontMetrics& Metrics, const QString& Line, I64 X, I64 Y, RECT Clip) {
  DibSection& dib = *DC->Bitmap();
  const RECT bitmapClip = DC->DeviceClip();
  Clip.left = std::max(Clip.left, bitmapClip.left);
  Clip.top = std::max(Clip.top, bitmapClip.top);
  Clip.right = std::min(Clip.right, bitmapClip.right);
  Clip.bottom = std::min(Clip.bottom, bitmapClip.bottom);
  const int advance = Metrics.horizontalAdvance(Line);
  const int height = Metrics.height();
  if (DC->bkMode == OPAQUE) {
    const DWORD bk = dib.PixelValue(DC->bkColor);
    const I64 x0 = std::max(X, I64{Clip.left});
    const I64 x1 = std::min(X + advance, I64{Clip.right});
    for (I64 y = std::max(Y, I64{Clip.top}); y < std::min(Y + height, I64{Clip.bottom}); ++y)
      dib.FillSpan(static_cast<LONG>(x0), static_cast<LONG>(x1), static_cast<LONG>(y), bk);
  }
  if (Line.isEmpty()) return;
  // Glyphs may reach past the advance (slanted faces) or before the origin.
  const QRect ink = Metrics.boundingRect(Line);
  const int pad = std::max(0, -ink.left());
  const int width = std::max(advance, ink.right() + 1) + pad;
  if (X + width <= Clip.left || X - pad >= Clip.right || Y + height <= Clip.top || Y >= Clip.bottom) return;
  QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(Font);
    painter.setPen(Qt::black);
    painter.drawText(pad, Metrics.ascent(), Line);
  }
  const DWORD ink_value = dib.PixelValue(DC->textColor);
  for (int my = 0; my < height; ++my) {
    const I64 y = Y + my;
    if (y < Clip.top || y >= Clip.bottom) continue;
    const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(my));
    for (int mx = 0; mx < width; ++mx) {
      const I64 x = X - pad + mx;
      if (x < Clip.left || x >= Clip.right || qAlpha(row[mx]) < 128) continue;
      dib.SetValue(static_cast<LONG>(x), static_cast<LONG>(y), ink_value);
    }
  }
}

RECT Everything() { return RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}; }

QString StripPrefixes(const QString& Text) {
  QString out;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'&' && i + 1 < Text.size()) ++i;
    else if (Text[i] == u'&') continue;
    out += Text[i];
  }
  return out;
}

// Greedy breaking at spaces; a word wider than the line stands alone.
QStringList Wrap(const QString& Line, const QFontMetrics& Metrics, I64 Width) {
  QStringList lines;
  QString current;
  for (const QString& word : Line.split(u' ')) {
    const QString candidate = current.isEmpty() ? word : current + u' ' + word;
    if (!current.isEmpty() && Metrics.horizontalAdvance(candidate) > Width) {
      lines << current;
      current = word;
    } else {
      current = candidate;
    }
  }
  lines << current;
  return lines;
}
}  // namespace

BOOL GetTextMetrics(HDC DC, TEXTMETRIC* Metrics) {
  if (!CanDraw(DC) || Metrics == nullptr) return FALSE_;
  const QFont font = DC->Font()->QtFont();
  const QFontMetrics fm(font);
  *Metrics = TEXTMETRIC{fm.height(),
                        fm.ascent(),
                        fm.descent(),
                        std::max(0, fm.height() - font.pixelSize()),
                        std::max(0, fm.leading()),
                        fm.averageCharWidth(),
                        fm.maxWidth(),
                        DC->Font()->LogFont().lfWeight};
  return TRUE_;
}

BOOL GetTextExtentPoint32(HDC DC, std::string_view Text, SIZE* Size) {
  if (Size) *Size = SIZE{0, 0};
  if (!CanDraw(DC) || Size == nullptr) return FALSE_;
  const QFontMetrics fm(DC->Font()->QtFont());
  *Size = SIZE{fm.horizontalAdvance(ToQString(Text)), fm.height()};
  return TRUE_;
}

BOOL TextOut(HDC DC, int X, int Y, std::string_view Text) {
  if (!CanDraw(DC)) return FALSE_;
  if (DC->Bitmap()->IsStock()) return TRUE_;
  const QFont font = DC->Font()->QtFont();
  PaintLine(DC, font, QFontMetrics(font), ToQString(Text), I64{X} - DC->windowOrg.x, I64{Y} - DC->windowOrg.y,
            Everything());
  return TRUE_;
}

int DrawText(HDC DC, std::string_view Text, RECT* Rect, UINT Format) {
  if (!CanDraw(DC) || Rect == nullptr) return 0;
  const QFont font = DC->Font()->QtFont();
  const QFontMetrics fm(font);
  QString text = ToQString(Text);
  if ((Format & DT_NOPREFIX) == 0) text = StripPrefixes(text);
  text.remove(u'\r');
  QStringList lines;
  if (Format & DT_SINGLELINE) {
    lines << text.replace(u'\n', u' ');
  } else {
    for (const QString& line : text.split(u'\n')) {
      if (Format & DT_WORDBREAK) lines << Wrap(line, fm, I64{Rect->right} - Rect->left);
      else lines << line;
    }
  }
  const int lineHeight = fm.height();
  const int total = lineHeight * static_cast<int>(lines.size());
  if (Format & DT_CALCRECT) {
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
    Rect->right = Rect->left + widest;
    Rect->bottom = Rect->top + total;
    return total;
  }
  if (DC->Bitmap()->IsStock()) return total;
  I64 top = Rect->top;
  if (Format & DT_SINGLELINE) {
    if (Format & DT_VCENTER) top = Rect->top + (I64{Rect->bottom} - Rect->top - lineHeight) / 2;
    else if (Format & DT_BOTTOM) top = I64{Rect->bottom} - lineHeight;
  }
  RECT clip = Everything();
  if ((Format & DT_NOCLIP) == 0) {
    clip = RECT{static_cast<LONG>(std::clamp<I64>(I64{Rect->left} - DC->windowOrg.x, INT32_MIN, INT32_MAX)),
                static_cast<LONG>(std::clamp<I64>(I64{Rect->top} - DC->windowOrg.y, INT32_MIN, INT32_MAX)),
                static_cast<LONG>(std::clamp<I64>(I64{Rect->right} - DC->windowOrg.x, INT32_MIN, INT32_MAX)),
                static_cast<LONG>(std::clamp<I64>(I64{Rect->bottom} - DC->windowOrg.y, INT32_MIN, INT32_MAX))};
  }
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int width = fm.horizontalAdvance(lines[i]);
    I64 left = Rect->left;
    if (Format & DT_CENTER) left = Rect->left + (I64{Rect->right} - Rect->left - width) / 2;
    else if (Format & DT_RIGHT) left = I64{Rect->right} - width;
    PaintLine(DC, font, fm, lines[i], left - DC->windowOrg.x, top + i * lineHeight - DC->windowOrg.y, clip);
  }
  return total;
}
