#pragma once
// Pens, brushes and the stock objects.

#include "platform/gdi/gdi_object.h"

constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

class GdiPen : public GdiObject {
 public:
  GdiPen(int Style, int Width, COLORREF Color, bool Stock = false)
      : GdiObject(Stock), style_(Style), width_(Width < 1 ? 1 : Width), color_(Color) {}
  int Style() const { return style_; }
  // Lines are drawn one pixel wide; wider pens draw squares of this side along the line.
  int Width() const { return width_; }
  COLORREF Color() const { return color_; }

 private:
  int style_;
  int width_;
  COLORREF color_;
};

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;

class GdiBrush : public GdiObject {
 public:
  GdiBrush(UINT Style, COLORREF Color, bool Stock = false) : GdiObject(Stock), style_(Style), color_(Color) {}
  UINT Style() const { return style_; }
  COLORREF Color() const { return color_; }

 private:
  UINT style_;
  COLORREF color_;
};

// Solid and null pens only: a pen of any other style draws solid. Null for an unknown style
// above PS_NULL.
HPEN CreatePen(int Style, int Width, COLORREF Color);
HBRUSH CreateSolidBrush(COLORREF Color);

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_PALETTE = 15;
constexpr int DEFAULT_GUI_FONT = 17;

// The process-wide stock objects: brushes, pens, fonts, the default palette (the 20 static
// colours). Null for an unknown index.
HGDIOBJ GetStockObject(int Index);
