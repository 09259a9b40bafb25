/*
 * Creates pens and brushes and serves the stock objects. GetStockObject builds each stock object
 * once as a function-local static marked stock. DeleteObject therefore refuses them, and the same
 * address is returned on every call.
 */
#include "platform/gdi/pens_brushes.h"

#include <cstdio>
#include <vector>

#include "platform/gdi/gdi_font.h"
#include "platform/gdi/palette.h"

namespace {
std::vector<PALETTEENTRY> StaticColors() {
  // The twenty colours every palette screen keeps: ten at each end.
  static constexpr BYTE kColors[20][3] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  std::vector<PALETTEENTRY> entries;
  // The flags are zero, so AnimatePalette leaves these static colours unchanged.
  for (const auto& c : kColors) entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
  return entries;
}

LOGFONT StockFont(const char* Face, LONG Height) {
  LOGFONT f{};
  f.lfHeight = Height;
  f.lfWeight = 400;
  // snprintf cuts a long face name and always terminates lfFaceName.
  std::snprintf(f.lfFaceName, sizeof f.lfFaceName, "%s", Face);
  return f;
}
}  // namespace

HPEN CreatePen(int Style, int Width, COLORREF Color) {
  if (Style < 0 || Style > PS_NULL) return nullptr;
  // Any accepted style other than PS_NULL becomes PS_SOLID.
  return new GdiPen(Style == PS_NULL ? PS_NULL : PS_SOLID, Width, Color);
}

HBRUSH CreateSolidBrush(COLORREF Color) { return new GdiBrush(BS_SOLID, Color); }

HGDIOBJ GetStockObject(int Index) {
  // All the statics are constructed on the first call, whichever index it asks for. C++ runs each
  // initialisation once, even when first calls happen concurrently.
  static GdiBrush white(BS_SOLID, RGB(255, 255, 255), true);
  static GdiBrush ltgray(BS_SOLID, RGB(192, 192, 192), true);
  static GdiBrush gray(BS_SOLID, RGB(128, 128, 128), true);
  static GdiBrush dkgray(BS_SOLID, RGB(64, 64, 64), true);
  static GdiBrush black(BS_SOLID, RGB(0, 0, 0), true);
  static GdiBrush nullBrush(BS_NULL, 0, true);
  static GdiPen whitePen(PS_SOLID, 1, RGB(255, 255, 255), true);
  static GdiPen blackPen(PS_SOLID, 1, RGB(0, 0, 0), true);
  static GdiPen nullPen(PS_NULL, 1, 0, true);
  static GdiFont varFont(StockFont("MS Sans Serif", -11), true);
  // A positive height is a cell height, so QtFont scales this font through the probe; the negative
  // heights are pixel heights.
  static GdiFont systemFont(StockFont("System", 16), true);
  static GdiFont guiFont(StockFont("MS Shell Dlg", -11), true);
  static GdiPalette palette(StaticColors(), true);
  // Indices 9 to 11, 14 and 16 fall to the default and give null.
  switch (Index) {
    case WHITE_BRUSH: return &white;
    case LTGRAY_BRUSH: return &ltgray;
    case GRAY_BRUSH: return &gray;
    case DKGRAY_BRUSH: return &dkgray;
    case BLACK_BRUSH: return &black;
    case NULL_BRUSH: return &nullBrush;
    case WHITE_PEN: return &whitePen;
    case BLACK_PEN: return &blackPen;
    case NULL_PEN: return &nullPen;
    case ANSI_VAR_FONT: return &varFont;
    case SYSTEM_FONT: return &systemFont;
    case DEFAULT_GUI_FONT: return &guiFont;
    case DEFAULT_PALETTE: return &palette;
    default: return nullptr;
  }
}
