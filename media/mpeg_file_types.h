#pragma once
// The MPEG stream types the decoder reports and the 126 ID3v1 genre names of the MPEG file
// unit. The tag editor keeps a longer list of its own; the two differ on purpose ("Fusion"
// stands at 30 and 84 here).

#include <array>
#include <cstdint>
#include <string_view>

enum class TMpegVersion : std::uint8_t { v2LSF, v1 };
enum class TSampleMode : std::uint8_t { smStereo, smJointStereo, smDualChannel, smSingleChannel };
enum class TChannelMode : std::uint8_t { cmLeft, cmRight, cmBoth, cmDownMix };

extern const std::array<std::string_view, 126> MpegGenreNames;
