#pragma once
// A font made for and selected into a device context while it lives.
//
// Threads: the thread drawing on the device context.

#include <string_view>

#include "platform/gdi/gdi_types.h"

class SelectedFont {
 public:
  // Face is cut to what LOGFONT holds; Height in LOGFONT units.
  SelectedFont(HDC DC, std::string_view Face, LONG Height, bool Bold);
  ~SelectedFont();
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};
