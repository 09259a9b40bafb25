#pragma once
// Colours, rectangles and the canvas of owner-drawn controls and painted forms.
//
// TColor keeps the class library's layout ($00BBGGRR), so stored colour values and the
// colour constants of the windows mean what they meant there.

#include <cstdint>
#include <string>

class QColor;
class QImage;
class QPainter;

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// "No colour of its own": the control takes the colour of its window and skin.
constexpr TColor clDefault = 0x20000000;

QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor& Color);

struct TPoint {
  int X = 0;
  int Y = 0;
};

// A rectangle with the class library's exclusive right and bottom edges.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

inline TRect Rect(int Left, int Top, int Right, int Bottom) { return TRect{Left, Top, Right, Bottom}; }

// The rule every window keeps, that it lies whole on the screen. Whether Window lies whole
// on Screen:
bool LiesOn(const TRect& Screen, const TRect& Window);
// Where Window's top-left corner goes for it to lie whole on Screen, moved as little as it
// can: where it is when it does already; against the screen's left or top edge where it is
// wider or higher than the screen.
TPoint MovedOnto(const TRect& Screen, const TRect& Window);

enum class TBrushStyle { bsSolid, bsClear };

// Drawing on a control while it paints (OnPaint, OnDrawItem). Valid only inside the
// handler that received it. Brush, pen and font colours persist between calls.
class TCanvas {
 public:
  explicit TCanvas(QPainter* Painter);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TColor GetBrushColor() const { return brushColor_; }
  void SetBrushColor(TColor Color) { brushColor_ = Color; }
  TBrushStyle GetBrushStyle() const { return brushStyle_; }
  void SetBrushStyle(TBrushStyle Style) { brushStyle_ = Style; }
  TColor GetPenColor() const { return penColor_; }
  void SetPenColor(TColor Color) { penColor_ = Color; }
  TColor GetFontColor() const { return fontColor_; }
  void SetFontColor(TColor Color) { fontColor_ = Color; }

  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  void MoveTo(int X, int Y);
  // Draws to (X, Y), leaving that last pixel out as GDI does.
  void LineTo(int X, int Y);
  void TextOut(int X, int Y, const std::string& Text);
  // Text at (X, Y) clipped to R; the brush fills R first unless it is clear.
  void TextRect(const TRect& R, int X, int Y, const std::string& Text);
  int TextWidth(const std::string& Text) const;
  int TextHeight(const std::string& Text) const;
  void Draw(int X, int Y, const QImage& Image);
  // Draws Image leaving out every pixel of the colour Transparent.
  void DrawTransparent(int X, int Y, const QImage& Image, TColor Transparent);
  void StretchDraw(const TRect& R, const QImage& Image);

  QPainter* Painter() const { return painter_; }

 private:
  QPainter* painter_;
  TColor brushColor_ = clWhite;
  TBrushStyle brushStyle_ = TBrushStyle::bsSolid;
  TColor penColor_ = clBlack;
  TColor fontColor_ = clBlack;
  TPoint penPos_;
};
