#include "displays/selected_font.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_object.h"

SelectedFont::SelectedFont(HDC DC, std::string_view Face, LONG Height, bool Bold) : dc_(DC) {
  LOGFONT F{};
  F.lfHeight = Height;
  F.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
  std::memcpy(F.lfFaceName, Face.data(), std::min(Face.size(), sizeof F.lfFaceName - 1));
  font_ = CreateFontIndirect(&F);
  old_ = SelectObject(dc_, font_);
}

SelectedFont::~SelectedFont() {
  SelectObject(dc_, old_);
  DeleteObject(font_);
}
