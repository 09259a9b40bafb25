#include "displays/scale_layer.h"

#include <algorithm>

#include "displays/graphic_control.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"

TMMScaleLayer& TMMScaleLayer::Key(std::string_view Text) {
  // The length first, so that two texts never read as a different pair.
  Key(Text.size());
  key_.append(Text);
  return *this;
}

TMMScaleLayer& TMMScaleLayer::Key(const RECT& R) { return Key(R.left).Key(R.top).Key(R.right).Key(R.bottom); }

TMMScaleLayer& TMMScaleLayer::Key(const TMMBevel& Bevel) {
  Key(Bevel.GetBevelInner()).Key(Bevel.GetBevelOuter());
  Key(Bevel.GetBevelInnerWidth()).Key(Bevel.GetBevelOuterWidth());
  Key(Bevel.GetBorderStyle()).Key(Bevel.GetBorderWidth()).Key(Bevel.GetBorderSpace());
  for (int i = 0; i < 6; ++i) Key(Bevel.GetColor(i));
  return *this;
}

void TMMScaleLayer::Paint(HDC DC, const std::function<void()>& Draw) {
  std::string key;
  key.swap(key_);
  DibSection* Bitmap = DC ? DC->Bitmap() : nullptr;
  if (!Bitmap || !Bitmap->Bits()) {
    Draw();
    return;
  }
  // The size belongs to the description: a new bitmap of another size never gets an old copy.
  const std::size_t Bytes = static_cast<std::size_t>(Bitmap->RowBytes() * Bitmap->Height());
  const std::string_view Size(reinterpret_cast<const char*>(&Bytes), sizeof Bytes);
  key.append(Size);
  if (key == drawnKey_ && pixels_.size() == Bytes) {
    std::copy(pixels_.begin(), pixels_.end(), Bitmap->Bits());
    return;
  }
  Draw();
  pixels_.assign(Bitmap->Bits(), Bitmap->Bits() + Bytes);
  drawnKey_ = std::move(key);
}
