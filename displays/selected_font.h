#pragma once
// A font made for and selected into a device context while it lives.
//
// Threads: the thread drawing on the device context.

#include <string_view>

#include "platform/gdi/gdi_types.h"

// A font of Face, Height (LOGFONT units) and weight made on its first use and kept for the
// process: text a display writes on every paint selects it instead of making one each time.
// Any thread.
HFONT KeptFont(std::string_view Face, LONG Height, bool Bold);

class SelectedFont {
 public:
  // Face is cut to what LOGFONT holds; Height in LOGFONT units.
  SelectedFont(HDC DC, std::string_view Face, LONG Height, bool Bold);
  // Selects Font, which stays its owner's.
  SelectedFont(HDC DC, HFONT Font);
  ~SelectedFont();
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
  bool owned_;
};
