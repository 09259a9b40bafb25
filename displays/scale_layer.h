#pragma once
// What a display draws around its drawing area that changes only with its size, its range
// or its look (the scale strips, their labels, the bevel): drawn once, kept as a copy of
// the picture, and copied back on every later full paint while the description it was
// drawn from stays the same. The description is given anew before each paint, so no
// setter has to remember to throw the copy away.
//
// Threads: the thread painting the display, under the display's frame lock.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/gdi/gdi_types.h"

class DibSection;
class TMMBevel;

class TMMScaleLayer {
 public:
  // Appends one part of the description of the next Paint.
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  TMMScaleLayer& Key(T Value) {
    key_.append(reinterpret_cast<const char*>(&Value), sizeof Value);
    return *this;
  }
  TMMScaleLayer& Key(std::string_view Text);
  TMMScaleLayer& Key(const RECT& R);
  TMMScaleLayer& Key(const TMMBevel& Bevel);

  // When the description given since the last Paint is the one the kept copy was drawn
  // from, copies it onto the bitmap selected into DC; else runs Draw, which paints on DC,
  // and keeps what the bitmap then shows. Either way the description starts afresh.
  // Hole (device pixels) is what the caller draws over right after: a copy leaves it out,
  // unless the caller fails to draw it and asks for PaintHole.
  void Paint(HDC DC, const std::function<void()>& Draw, const RECT& Hole = RECT{0, 0, 0, 0});
  // Copies the kept picture inside the last Paint's hole, as a copy without one would have.
  void PaintHole(HDC DC);

 private:
  // Copies the rows and columns of the kept picture inside (Inside) or outside the hole.
  void Copy(DibSection& Bitmap, bool Inside) const;

  std::string key_;
  std::string drawnKey_;
  std::vector<BYTE> pixels_;
  RECT hole_{0, 0, 0, 0};
};
