/*
 * Caches the picture of a display's unchanging surround. Callers describe that surround as a byte
 * key through the Key overloads. Paint then compares this key, with the bitmap's size appended,
 * against the key of the kept picture. On a match it copies the kept pixels back, leaving out the
 * hole the caller draws over. Otherwise it runs Draw and keeps the new pixels and key. PaintHole
 * fills that hole from the kept copy when the caller could not draw it.
 */
#include "displays/scale_layer.h"

#include <algorithm>

#include "displays/graphic_control.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"

TMMScaleLayer& TMMScaleLayer::Key(std::string_view Text) {
  // The length first, so that two texts never read as a different pair.
  Key(Text.size());
  // For example, "ab" then "c" gives length 2, ab, length 1, c, which differs from "a" then "bc".
  key_.append(Text);
  return *this;
}

// The four edges go in a fixed order, each at its own width.
TMMScaleLayer& TMMScaleLayer::Key(const RECT& R) { return Key(R.left).Key(R.top).Key(R.right).Key(R.bottom); }

TMMScaleLayer& TMMScaleLayer::Key(const TMMBevel& Bevel) {
  Key(Bevel.GetBevelInner()).Key(Bevel.GetBevelOuter());
  Key(Bevel.GetBevelInnerWidth()).Key(Bevel.GetBevelOuterWidth());
  Key(Bevel.GetBorderStyle()).Key(Bevel.GetBorderWidth()).Key(Bevel.GetBorderSpace());
  // Colours 0 to 5 of the bevel each go into the key.
  for (int i = 0; i < 6; ++i) Key(Bevel.GetColor(i));
  return *this;
}

void TMMScaleLayer::Paint(HDC DC, const std::function<void()>& Draw, const RECT& Hole) {
  std::string key;
  // The pending key is moved out first, so the next description starts empty even on the early
  // return.
  key.swap(key_);
  // Cleared so that a PaintHole after a redraw, or without a bitmap, copies nothing.
  hole_ = RECT{0, 0, 0, 0};
  DibSection* Bitmap = DC ? DC->Bitmap() : nullptr;
  // Without bits to read back, Draw runs every time and nothing is kept.
  if (!Bitmap || !Bitmap->Bits()) {
    Draw();
    return;
  }
  // The size belongs to the description: a new bitmap of another size never gets an old copy.
  const std::size_t Bytes = static_cast<std::size_t>(Bitmap->RowBytes() * Bitmap->Height());
  const std::string_view Size(reinterpret_cast<const char*>(&Bytes), sizeof Bytes);
  key.append(Size);
  // The size check also keeps Copy from reading past pixels_.
  if (key == drawnKey_ && pixels_.size() == Bytes) {
    // The hole is clamped into the bitmap, and an empty or inverted hole becomes no hole.
    hole_ = RECT{std::clamp<LONG>(Hole.left, 0, Bitmap->Width()), std::clamp<LONG>(Hole.top, 0, Bitmap->Height()),
                 std::clamp<LONG>(Hole.right, 0, Bitmap->Width()), std::clamp<LONG>(Hole.bottom, 0, Bitmap->Height())};
    if (hole_.right <= hole_.left || hole_.bottom <= hole_.top) hole_ = RECT{0, 0, 0, 0};
    Copy(*Bitmap, false);
    return;
  }
  Draw();
  pixels_.assign(Bitmap->Bits(), Bitmap->Bits() + Bytes);
  // The key is kept only together with the picture drawn for it.
  drawnKey_ = std::move(key);
}

void TMMScaleLayer::PaintHole(HDC DC) {
  DibSection* Bitmap = DC ? DC->Bitmap() : nullptr;
  if (!Bitmap || !Bitmap->Bits() || hole_.right <= hole_.left) return;
  // This is the same size check as in Paint, so Copy stays within pixels_.
  if (pixels_.size() != static_cast<std::size_t>(Bitmap->RowBytes() * Bitmap->Height())) return;
  Copy(*Bitmap, true);
}

void TMMScaleLayer::Copy(DibSection& Bitmap, bool Inside) const {
  const std::int64_t RowBytes = Bitmap.RowBytes();
  const std::int64_t Pixel = Bitmap.BitCount() / 8;
  for (LONG y = 0; y < Bitmap.Height(); ++y) {
    // Rows are located through Row(y), so each bitmap row maps to the same byte offset in the kept
    // copy.
    const std::int64_t Offset = Bitmap.Row(y) - Bitmap.Bits();
    const BYTE* From = pixels_.data() + Offset;
    BYTE* To = Bitmap.Row(y);
    const bool Crossed = y >= hole_.top && y < hole_.bottom;
    if (Inside) {
      if (Crossed)
        std::copy(From + hole_.left * Pixel, From + hole_.right * Pixel, To + hole_.left * Pixel);
      continue;
    }
    if (!Crossed) {
      std::copy(From, From + RowBytes, To);
      continue;
    }
    // A row the hole crosses is copied in two parts: left of the hole and right of it.
    std::copy(From, From + hole_.left * Pixel, To);
    std::copy(From + hole_.right * Pixel, From + RowBytes, To + hole_.right * Pixel);
  }
}
