#pragma once
// The skin bitmap of the plug-in window and the picture composed from it.
//
// A skin is a 275 × 275 image: rows 0..231 are the window's face; the Power and Boost off
// looks lie at (13, 234) and (63, 234), 47 × 15 each; the volume marker at (249, 243),
// 25 × 10; row 254 holds eleven knob images of 25 × 10 at x = 25·k (0 is the "off" knob,
// 1..10 the level steps) and row 265 the same knobs highlighted. Window thread.

#include <array>
#include <cstdint>
#include <string>

#include <QImage>

#include "plugin/settings.h"

constexpr int kSkinSize = 275;
constexpr char kBaseSkinName[] = "vivifier_skin.bmp";

// Reads a skin file: a null image when it can't be read or is not 275 × 275 (the size is
// checked before the pixels are decoded), else the picture as 32-bit RGB.
QImage LoadSkinImage(const std::string& Path);

struct TKnobLook {
  std::int32_t Pos = 0;    // left edge
  std::int32_t Top = 0;
  std::int32_t Image = 0;  // 0..10
};

struct TFaceState {
  std::array<TKnobLook, kParameterCount> Knobs{};
  std::int32_t ActiveSlider = 0;  // 1..10 draws that knob highlighted
  std::int32_t MarkerPos = 0;
  bool Power = true;
  bool Boosted = false;
};

// The 275 × 232 window picture: the face, the volume marker at (MarkerPos, 22), the off
// looks of Power at (13, 208) and Boost at (63, 208) when they are off, and each knob.
QImage ComposeFace(const QImage& Skin, const TFaceState& State);
