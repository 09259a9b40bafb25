/*
 * Maps logical font records to Qt fonts. FontFamilyFor picks a DejaVu family by face name, and
 * BaseFont sets size, weight, slant and hinting. GdiFont::QtFont works out the pixel size once
 * under a lock and caches it, so later calls only rebuild the QFont.
 */
#include "platform/gdi/gdi_font.h"

#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {
constexpr int kDefaultPixelSize = 11;

std::string Lower(std::string_view Text) {
  std::string s(Text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

QFont BaseFont(const LOGFONT& Font, int PixelSize) {
  // The face name may fill all 32 bytes without a terminator, so its length is capped at the
  // array.
  const std::string_view face(Font.lfFaceName, strnlen(Font.lfFaceName, sizeof Font.lfFaceName));
  QFont f(QString::fromStdString(FontFamilyFor(face)));
  f.setPixelSize(std::clamp(PixelSize, 1, 4096));
  f.setWeight(Font.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(Font.lfItalic != 0);
  f.setUnderline(Font.lfUnderline != 0);
  f.setStrikeOut(Font.lfStrikeOut != 0);
  f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
  f.setHintingPreference(QFont::PreferFullHinting);
  // The small bitmap face of old was narrow; the condensed cut keeps scale labels apart.
  if (Lower(face) == "small fonts") f.setStretch(QFont::SemiCondensed);
  return f;
}
}  // namespace

LONG FontHeightFromPoints(int Points) {
  const std::int64_t scaled = std::int64_t{Points} * 96;
  // Adding half of 72 before the division rounds to nearest. For example, 9 points gives (864 +
  // 36) / 72 = 12 and 10 points gives (960 + 36) / 72 = 13, so the results are -12 and -13.
  const std::int64_t rounded = scaled >= 0 ? (scaled + 36) / 72 : -((-scaled + 36) / 72);
  return static_cast<LONG>(-rounded);
}

std::string FontFamilyFor(std::string_view FaceName) {
  static constexpr std::pair<const char*, const char*> kFaces[] = {
      {"courier new", "DejaVu Sans Mono"},     {"courier", "DejaVu Sans Mono"},
      {"fixedsys", "DejaVu Sans Mono"},        {"terminal", "DejaVu Sans Mono"},
      {"lucida console", "DejaVu Sans Mono"},  {"consolas", "DejaVu Sans Mono"},
      {"times new roman", "DejaVu Serif"},     {"times", "DejaVu Serif"},
      {"ms serif", "DejaVu Serif"},            {"georgia", "DejaVu Serif"},
  };
  const std::string face = Lower(FaceName);
  for (const auto& [name, family] : kFaces)
    if (face == name) return family;
  return "DejaVu Sans";
}

GdiFont::GdiFont(const LOGFONT& Font, bool Stock) : GdiObject(Stock), font_(Font) {
  // Forces a terminator so the name can always be read as a C string.
  font_.lfFaceName[sizeof font_.lfFaceName - 1] = '\0';
}

GdiFont::~GdiFont() = default;

QFont GdiFont::QtFont() const {
  std::lock_guard lock(mutex_);
  if (!pixelSize_) {
    if (font_.lfHeight < 0) {
      // INT32_MIN cannot be negated, so it falls back to the default size.
      pixelSize_ = font_.lfHeight == INT32_MIN ? kDefaultPixelSize : -font_.lfHeight;
    } else if (font_.lfHeight == 0) {
      pixelSize_ = kDefaultPixelSize;
    } else {
      // A cell height: scale from the cell a known size gives.
      const int probe = 100;
      const int cell = QFontMetrics(BaseFont(font_, probe)).height();
      // For example, a cell height of 16, with a 100-pixel probe whose cell measured 117, gives 16
      // * 100 / 117 = 13.7, rounded to 14 pixels.
      pixelSize_ = std::max(1, static_cast<int>(std::lround(static_cast<double>(font_.lfHeight) * probe / std::max(cell, 1))));
    }
  }
  return BaseFont(font_, *pixelSize_);
}

HFONT CreateFontIndirect(const LOGFONT* Font) { return Font ? new GdiFont(*Font) : nullptr; }
