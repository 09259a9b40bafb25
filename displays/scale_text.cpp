#include "displays/scale_text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "displays/dib_utils.h"
#include "engine/os_flags.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text_out.h"

namespace {

// Draws Text turned a quarter anticlockwise with the unturned cell's top-left at (X, Y + W):
// the text is laid out flat in a scratch bitmap and its inked pixels are turned onto DC.
void DrawTurned(HDC DC, int X, int Y, std::string_view Text, HFONT Font, SIZE Extent) {
  if (Extent.cx <= 0 || Extent.cy <= 0) return;
  HBITMAP scratch = CreateTopDownDIB32(Extent.cx, Extent.cy);
  HDC flat = CreateCompatibleDC(nullptr);
  if (!scratch || !flat) {
    if (scratch) DeleteObject(scratch);
    if (flat) DeleteDC(flat);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(flat, scratch);
  HGDIOBJ oldFont = SelectObject(flat, Font);
  SetBkMode(flat, TRANSPARENT);
  SetTextColor(flat, RGB(255, 255, 255));
  TextOut(flat, 0, 0, Text);
  const bool opaque = GetBkMode(DC) == OPAQUE;
  const COLORREF ink = GetTextColor(DC), paper = GetBkColor(DC);
  for (LONG y = 0; y < Extent.cy; ++y)
    for (LONG x = 0; x < Extent.cx; ++x) {
      const bool inked = scratch->GetValue(x, y) != 0;
      if (inked || opaque) SetPixel(DC, X + y, Y + Extent.cx - 1 - x, inked ? ink : paper);
    }
  SelectObject(flat, oldFont);
  SelectObject(flat, oldBitmap);
  DeleteDC(flat);
  DeleteObject(scratch);
}

// The font of a label: made on first use and kept for the process, since every display
// labels its scales in the same few fonts on every full paint. Any thread.
HFONT ScaleFont(std::string_view FontName, int Height, bool Turned) {
  static std::mutex Lock;
  // Held through a pointer that is never freed: the fonts live as long as the process.
  static auto* Fonts = new std::map<std::tuple<std::string, int, bool>, HFONT, std::less<>>;
  std::lock_guard<std::mutex> Guard(Lock);
  const auto Key = std::make_tuple(std::string(FontName), Height, Turned);
  if (const auto Found = Fonts->find(Key); Found != Fonts->end()) return Found->second;
  LOGFONT lf{};
  lf.lfHeight = (IsWin2000() || IsWinXPUp()) ? -(Height - 1) : Height;
  lf.lfWeight = FW_NORMAL;
  lf.lfEscapement = Turned ? 900 : 0;
  const std::size_t n = std::min(FontName.size(), sizeof(lf.lfFaceName) - 1);
  std::memcpy(lf.lfFaceName, FontName.data(), n);
  HFONT Font = CreateFontIndirect(&lf);
  if (Font) Fonts->emplace(Key, Font);
  return Font;
}

}  // namespace

void DrawScaleText(HDC DC, int X, int Y, std::string_view Text, std::string_view FontName, int Height, int Align) {
  if (!DC) return;
  HFONT font = ScaleFont(FontName, Height, Align == 2);
  if (!font) return;
  HGDIOBJ old = SelectObject(DC, font);
  SIZE size{0, 0};
  GetTextExtentPoint32(DC, Text, &size);
  const int w = size.cx, h = size.cy;
  switch (Align) {
    case 1: TextOut(DC, X - w, Y - h / 2, Text); break;
    case 2: DrawTurned(DC, X - h / 2, Y, Text, font, size); break;
    default: TextOut(DC, X, Y - h / 2, Text); break;
  }
  SelectObject(DC, old);
}
