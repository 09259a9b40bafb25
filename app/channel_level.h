#pragma once
// The level bars the windows set beside their audio: a vertical bar of a 16-bit stereo
// stream that shows one of its channels.

#include <string>

#include "displays/level.h"
#include "platform/forms/form_building.h"

inline TMMLevel* PlaceChannelLevel(TForm* Form, TControl* Parent, const std::string& Name, int Left, int Top,
                                   int Width, int Height, TMMChannel Channel) {
  auto* L = Place<TMMLevel>(Form, Parent, Name, Left, Top, Width, Height);
  L->SetKind(TMMLevelKind::lkVertical);
  L->SetBitLength(TMMBits::b16Bit);
  L->SetMode(TMMMode::mStereo);
  L->SetChannel(Channel);
  return L;
}
