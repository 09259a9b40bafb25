/*
 * Makes GDI fonts from a face, a height and a weight. KeptFont shares one font per combination for
 * the process through a locked cache. SelectedFont selects either a font it made itself or one
 * passed in into a device context for its lifetime, and puts the previous object back when it is
 * destroyed.
 */
#include "displays/selected_font.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_object.h"

namespace {
HFONT MakeFont(std::string_view Face, LONG Height, bool Bold) {
  LOGFONT F{};
  F.lfHeight = Height;
  F.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
  // The face is cut to leave room for the terminating zero that the zeroed LOGFONT already holds.
  std::memcpy(F.lfFaceName, Face.data(), std::min(Face.size(), sizeof F.lfFaceName - 1));
  return CreateFontIndirect(&F);
}
}  // namespace

HFONT KeptFont(std::string_view Face, LONG Height, bool Bold) {
  static std::mutex Lock;
  // Held through a pointer that is never freed: the fonts live as long as the process.
  static auto* Fonts = new std::map<std::tuple<std::string, LONG, bool>, HFONT>;
  std::lock_guard<std::mutex> Guard(Lock);
  auto Key = std::make_tuple(std::string(Face), Height, Bold);
  if (const auto Found = Fonts->find(Key); Found != Fonts->end()) return Found->second;
  HFONT Font = MakeFont(Face, Height, Bold);
  // A failed creation is not cached, so the next call tries again.
  if (Font) Fonts->emplace(std::move(Key), Font);
  return Font;
}

SelectedFont::SelectedFont(HDC DC, std::string_view Face, LONG Height, bool Bold)
    : dc_(DC), font_(MakeFont(Face, Height, Bold)), old_(SelectObject(dc_, font_)), owned_(true) {}

SelectedFont::SelectedFont(HDC DC, HFONT Font) : dc_(DC), font_(Font), old_(SelectObject(dc_, font_)), owned_(false) {}

SelectedFont::~SelectedFont() {
  // The old object goes back first, so the font is no longer selected when it is deleted. A font
  // passed in is left to its owner.
  SelectObject(dc_, old_);
  if (owned_) DeleteObject(font_);
}
