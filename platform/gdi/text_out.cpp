#include "platform/gdi/text_out.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_font.h"

namespace {
using I64 = std::int64_t;

bool CanDraw(HDC DC) { return DC != nullptr && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QString ToQString(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// One row's inked pixels X0 <= x < X1, X relative to the line's origin.
struct InkRun {
  int Row;
  int X0;
  int X1;
};

// A line as Qt shapes and rasterises it in one font: measured on first use, its inked
// pixels on first drawing. What the drawing colour and the place add is applied per call.
struct PreparedLine {
  int Advance = 0;
  int Height = 0;
  // Left and right end of the pixels the rasterising looked at (glyphs may reach before the
  // origin or past the advance), relative to the origin.
  int InkLeft = 0;
  int InkRight = 0;
  bool Inked = false;
  std::vector<InkRun> Runs;
};

// Text shaping and rasterising cost far more than copying their result, and the displays
// write the same few texts in the same few fonts on every paint. The prepared lines are
// kept per font record and text; the font's Qt form depends on nothing else. Plain values
// only: nothing of Qt outlives the application object here.
class PreparedText {
 public:
  static PreparedText& Get() {
    // Never freed: drawing threads may still write text while statics go.
    static auto* Instance = new PreparedText;
    return *Instance;
  }

  TEXTMETRIC Metrics(const GdiFont& Font) {
    std::lock_guard<std::mutex> Guard(lock_);
    std::string& Key = FontKey(Font.LogFont());
    if (const auto Found = metrics_.find(Key); Found != metrics_.end()) return Found->second;
    const QFont Qt = Font.QtFont();
    const QFontMetrics Fm(Qt);
    const TEXTMETRIC M{Fm.height(),
                       Fm.ascent(),
                       Fm.descent(),
                       std::max(0, Fm.height() - Qt.pixelSize()),
                       std::max(0, Fm.leading()),
                       Fm.averageCharWidth(),
                       Fm.maxWidth(),
                       Font.LogFont().lfWeight};
    if (metrics_.size() >= kMostFonts) metrics_.clear();
    metrics_.emplace(Key, M);
    return M;
  }

  // Runs Use with the line of Text in Font; with Ink its inked pixels are ready. The entry
  // is valid only inside Use.
  template <class F>
  void WithLine(const GdiFont& Font, const QString& Text, bool Ink, F&& Use) {
    std::lock_guard<std::mutex> Guard(lock_);
    std::string& Key = FontKey(Font.LogFont());
    Key.append(reinterpret_cast<const char*>(Text.utf16()), static_cast<std::size_t>(Text.size()) * sizeof(char16_t));
    auto Found = lines_.find(Key);
    if (Found == lines_.end()) {
      if (lines_.size() >= kMostLines) lines_.clear();
      Found = lines_.emplace(Key, Measure(Font, Text)).first;
    }
    PreparedLine& Line = Found->second;
    if (Ink && !Line.Inked) Rasterise(Font, Text, Line);
    Use(static_cast<const PreparedLine&>(Line));
  }

 private:
  // Bounds the tables should a caller write ever new texts.
  static constexpr std::size_t kMostFonts = 256;
  static constexpr std::size_t kMostLines = 4096;

  // The font record as key bytes (the face name cut at its end), in a buffer reused per call.
  std::string& FontKey(const LOGFONT& Font) {
    LOGFONT Clean = Font;
    const std::size_t Used = strnlen(Clean.lfFaceName, sizeof Clean.lfFaceName);
    std::memset(Clean.lfFaceName + Used, 0, sizeof Clean.lfFaceName - Used);
    key_.assign(reinterpret_cast<const char*>(&Clean), sizeof Clean);
    return key_;
  }

  static PreparedLine Measure(const GdiFont& Font, const QString& Text) {
    const QFontMetrics Fm(Font.QtFont());
    PreparedLine Line;
    Line.Advance = Fm.horizontalAdvance(Text);
    Line.Height = Fm.height();
    return Line;
  }

  static void Rasterise(const GdiFont& Font, const QString& Text, PreparedLine& Line) {
    Line.Inked = true;
    if (Text.isEmpty()) return;
    const QFont Qt = Font.QtFont();
    const QFontMetrics Fm(Qt);
    const QRect Ink = Fm.boundingRect(Text);
    const int Pad = std::max(0, -Ink.left());
    const int Width = std::max(Line.Advance, Ink.right() + 1) + Pad;
    Line.InkLeft = -Pad;
    Line.InkRight = Width - Pad;
    QImage Mask(Width, Line.Height, QImage::Format_ARGB32_Premultiplied);
    Mask.fill(Qt::transparent);
    {
      QPainter Painter(&Mask);
      Painter.setRenderHint(QPainter::TextAntialiasing, false);
      Painter.setFont(Qt);
      Painter.setPen(Qt::black);
      Painter.drawText(Pad, Fm.ascent(), Text);
    }
    for (int My = 0; My < Line.Height; ++My) {
      const auto* Row = reinterpret_cast<const QRgb*>(Mask.constScanLine(My));
      for (int Mx = 0; Mx < Width;) {
        if (qAlpha(Row[Mx]) < 128) {
          ++Mx;
          continue;
        }
        const int Start = Mx;
        while (Mx < Width && qAlpha(Row[Mx]) >= 128) ++Mx;
        Line.Runs.push_back(InkRun{My, Start - Pad, Mx - Pad});
      }
    }
  }

  std::mutex lock_;
  std::string key_;
  std::unordered_map<std::string, TEXTMETRIC> metrics_;
  std::unordered_map<std::string, PreparedLine> lines_;
};

// Paints one line with its cell's top-left at device (X, Y), cut to Clip (device).
void PaintLine(HDC DC, const QString& Text, I64 X, I64 Y, RECT Clip) {
  DibSection& dib = *DC->Bitmap();
  const RECT bitmapClip = DC->DeviceClip();
  Clip.left = std::max(Clip.left, bitmapClip.left);
  Clip.top = std::max(Clip.top, bitmapClip.top);
  Clip.right = std::min(Clip.right, bitmapClip.right);
  Clip.bottom = std::min(Clip.bottom, bitmapClip.bottom);
  const bool Opaque = DC->bkMode == OPAQUE;
  const bool Ink = !Text.isEmpty() && Clip.left < Clip.right && Clip.top < Clip.bottom;
  if (!Opaque && !Ink) return;
  PreparedText::Get().WithLine(*DC->Font(), Text, Ink, [&](const PreparedLine& Line) {
    if (Opaque) {
      const DWORD bk = dib.PixelValue(DC->bkColor);
      const I64 x0 = std::max(X, I64{Clip.left});
      const I64 x1 = std::min(X + Line.Advance, I64{Clip.right});
      for (I64 y = std::max(Y, I64{Clip.top}); y < std::min(Y + Line.Height, I64{Clip.bottom}); ++y)
        dib.FillSpan(static_cast<LONG>(x0), static_cast<LONG>(x1), static_cast<LONG>(y), bk);
    }
    if (!Ink || X + Line.InkRight <= Clip.left || X + Line.InkLeft >= Clip.right || Y + Line.Height <= Clip.top ||
        Y >= Clip.bottom)
      return;
    const DWORD ink = dib.PixelValue(DC->textColor);
    for (const InkRun& Run : Line.Runs) {
      const I64 y = Y + Run.Row;
      if (y < Clip.top || y >= Clip.bottom) continue;
      const I64 x0 = std::max(X + Run.X0, I64{Clip.left});
      const I64 x1 = std::min(X + Run.X1, I64{Clip.right});
      if (x1 > x0) dib.FillSpan(static_cast<LONG>(x0), static_cast<LONG>(x1), static_cast<LONG>(y), ink);
    }
  });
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
  *Metrics = PreparedText::Get().Metrics(*DC->Font());
  return TRUE_;
}

BOOL GetTextExtentPoint32(HDC DC, std::string_view Text, SIZE* Size) {
  if (Size) *Size = SIZE{0, 0};
  if (!CanDraw(DC) || Size == nullptr) return FALSE_;
  PreparedText::Get().WithLine(*DC->Font(), ToQString(Text), false,
                               [&](const PreparedLine& Line) { *Size = SIZE{Line.Advance, Line.Height}; });
  return TRUE_;
}

BOOL TextOut(HDC DC, int X, int Y, std::string_view Text) {
  if (!CanDraw(DC)) return FALSE_;
  if (DC->Bitmap()->IsStock()) return TRUE_;
  PaintLine(DC, ToQString(Text), I64{X} - DC->windowOrg.x, I64{Y} - DC->windowOrg.y, Everything());
  return TRUE_;
}

int DrawText(HDC DC, std::string_view Text, RECT* Rect, UINT Format) {
  if (!CanDraw(DC) || Rect == nullptr) return 0;
  const GdiFont& Font = *DC->Font();
  QString text = ToQString(Text);
  if ((Format & DT_NOPREFIX) == 0) text = StripPrefixes(text);
  text.remove(u'\r');
  QStringList lines;
  if (Format & DT_SINGLELINE) {
    lines << text.replace(u'\n', u' ');
  } else {
    for (const QString& line : text.split(u'\n')) {
      if (Format & DT_WORDBREAK) lines << Wrap(line, QFontMetrics(Font.QtFont()), I64{Rect->right} - Rect->left);
      else lines << line;
    }
  }
  auto Advance = [&](const QString& Line) {
    int Width = 0;
    PreparedText::Get().WithLine(Font, Line, false, [&](const PreparedLine& L) { Width = L.Advance; });
    return Width;
  };
  const int lineHeight = PreparedText::Get().Metrics(Font).tmHeight;
  const int total = lineHeight * static_cast<int>(lines.size());
  if (Format & DT_CALCRECT) {
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, Advance(line));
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
    const int width = Advance(lines[i]);
    I64 left = Rect->left;
    if (Format & DT_CENTER) left = Rect->left + (I64{Rect->right} - Rect->left - width) / 2;
    else if (Format & DT_RIGHT) left = I64{Rect->right} - width;
    PaintLine(DC, lines[i], left - DC->windowOrg.x, top + i * lineHeight - DC->windowOrg.y, clip);
  }
  return total;
}
