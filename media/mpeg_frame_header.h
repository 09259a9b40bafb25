#pragma once
// A raw MPEG audio frame header and the display names of its fields.

#include <array>
#include <cstdint>

struct TMpegFrameHdr {
  std::array<std::uint8_t, 4> Raw{};
  std::uint32_t Value = 0;
};

// Channel modes, in the order of the header's mode bits.
inline constexpr const char* MpegChannelModeNames[4] = {"Stereo", "Joint Stereo", "Dual", "Mono"};
// Emphasis values, in the order of the header's emphasis bits.
inline constexpr const char* MpegEmphasisNames[4] = {"None", "50/15 ms", "?!!", "CCIT J.17"};
// Mode extensions of layers I and II, and of layer III, in the order of the header's bits.
inline constexpr const char* MpegModeExtensionNames[4] = {"Bands 4-31", "Bands 8-31", "Bands 12-31", "Bands 16-31"};
inline constexpr const char* MpegLayer3ModeExtensionNames[4] = {"", "Intensity", "MS", "MS/Intensity"};
