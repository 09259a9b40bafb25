#pragma once
// Fonts: the logical font record, and its face names mapped to the fonts the system has.
// Text is rasterised by Qt Gui; building a font's Qt form needs a QGuiApplication.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_object.h"

class QFont;

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

struct LOGFONT {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: the default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[32];
};

// The character height (a negative lfHeight) of a font of Points points on the 96 dpi
// screen the windows were laid out for.
LONG FontHeightFromPoints(int Points);

// The family drawn for a face name: the sans, serif and monospaced DejaVu families stand
// in for the classic faces; anything unknown is drawn sans. Names match without regard
// to case.
std::string FontFamilyFor(std::string_view FaceName);

class GdiFont : public GdiObject {
 public:
  explicit GdiFont(const LOGFONT& Font, bool Stock = false);
  ~GdiFont() override;
  const LOGFONT& LogFont() const { return font_; }
  // The Qt font that draws this one: mapped family, pixel size, weight, slant, no
  // antialiasing (text lands on palette bitmaps, which have no shades between colours).
  QFont QtFont() const;

 private:
  LOGFONT font_;
  mutable std::mutex mutex_;
  mutable std::optional<int> pixelSize_;
};

// Null for a null record.
HFONT CreateFontIndirect(const LOGFONT* Font);
