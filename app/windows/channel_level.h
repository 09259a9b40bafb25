#pragma once
// The level bars the windows set beside their audio: a vertical bar of a 16-bit stereo
// stream that shows one of its channels.

#include <cstdint>
#include <string>

#include "displays/level.h"
#include "platform/forms/form_building.h"

// The colour of an unlit segment for a lit colour: a fifth of its brightness, so an idle bar
// reads dark and never as a full one.
inline TColor UnlitColor(TColor Lit) {
  const auto c = static_cast<std::uint32_t>(Lit);
  return static_cast<TColor>(((c & 0xFF) / 5) | (((c >> 8) & 0xFF) / 5) << 8 | (((c >> 16) & 0xFF) / 5) << 16);
}

// Sets the bar colour of Zone (1 .. 3) with its unlit colour.
inline void SetZoneColor(TMMLevel* Level, int Zone, TColor Lit) {
  Level->SetBarColor(Zone, Lit);
  Level->SetInactiveColor(Zone, UnlitColor(Lit));
}

inline TMMLevel* PlaceChannelLevel(TForm* Form, TControl* Parent, const std::string& Name, int Left, int Top,
                                   int Width, int Height, TMMChannel Channel) {
  auto* L = Place<TMMLevel>(Form, Parent, Name, Left, Top, Width, Height);
  L->SetKind(TMMLevelKind::lkVertical);
  L->SetBitLength(TMMBits::b16Bit);
  L->SetMode(TMMMode::mStereo);
  L->SetChannel(Channel);
  for (int Zone = 1; Zone <= 3; ++Zone) SetZoneColor(L, Zone, L->GetBarColor(Zone));
  return L;
}
