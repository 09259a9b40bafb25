/*
 * Converts CD positions between packed MSF values, frame counts and milliseconds, and names the
 * drive kinds. Each converter unpacks or packs the three bytes itself. The conversions that
 * produce MSF treat negative input as zero.
 */
#include "media/cd_reader_types.h"

#include <algorithm>
#include <cmath>

namespace {
// Indexed by the enum's value, so this order must match the declaration of TCDDeviceType entry for
// entry.
const char* const kDeviceTypeNames[CDDeviceTypeCount] = {
    "AutoDetect", "ATAPI",    "CYBER",     "DEC",     "GRUNDIG", "HITACHI", "HP",
    "IBM",        "IMS",      "KODAK",     "MATSHITA", "MITSUMI", "MP",     "MS",
    "NEC",        "PANASONIC", "PHILIPS",  "PIONEER", "PLASMON", "PLEXTOR", "RICOH",
    "SONY",       "TOSHIBA",  "TEAC",      "YAMAHA"};
}  // namespace

std::string CDDeviceTypeName(TCDDeviceType Type) {
  const int Index = static_cast<int>(Type);
  // The range check also covers integers cast into the enum that name no enumerator.
  return Index >= 0 && Index < CDDeviceTypeCount ? kDeviceTypeNames[Index] : std::string();
}

std::int32_t MsfToFrames(std::uint32_t Msf) {
  // Example: 0x00020103 is 3 min, 1 s and 2 frames, which gives 3x4500 + 1x75 + 2 = 13577.
  return static_cast<std::int32_t>((Msf & 0xFF) * 4500 + ((Msf >> 8) & 0xFF) * 75 + ((Msf >> 16) & 0xFF));
}

std::uint32_t FramesToMsf(std::int32_t Frames, std::uint8_t& Minutes, std::uint8_t& Seconds,
                          std::uint8_t& FramesPart) {
  if (Frames < 0) Frames = 0;
  // Example: 13577 frames gives 13577/4500 = 3 min, (13577/75) % 60 = 181 % 60 = 1 s and 13577 %
  // 75 = 2 frames.
  Minutes = static_cast<std::uint8_t>(Frames / 4500);
  Seconds = static_cast<std::uint8_t>((Frames / 75) % 60);
  FramesPart = static_cast<std::uint8_t>(Frames % 75);
  return Minutes | (static_cast<std::uint32_t>(Seconds) << 8) | (static_cast<std::uint32_t>(FramesPart) << 16);
}

std::uint32_t FramesToMsf(std::int32_t Frames) {
  std::uint8_t M, S, F;
  return FramesToMsf(Frames, M, S, F);
}

std::int64_t MsfToMilliseconds(std::uint32_t Msf) {
  const std::int64_t Frames = (Msf >> 16) & 0xFF;
  // Example: 0x00020103 gives 180000 + 1000 + round(2x1000/75 = 26.67) = 181027 ms.
  return static_cast<std::int64_t>(Msf & 0xFF) * 60000 + static_cast<std::int64_t>((Msf >> 8) & 0xFF) * 1000 +
         static_cast<std::int64_t>(std::nearbyint(static_cast<double>(Frames) * 1000.0 / 75.0));
}

std::uint32_t MillisecondsToMsf(std::int64_t Ms) {
  if (Ms < 0) Ms = 0;
  // Minutes are capped at 255 so that they fit their byte. Example: 181027 ms gives 3 min and 1027
  // % 1000 / ... 1 s, and the leftover 27 ms x 0.075 = 2.025 rounds to 2 frames.
  const std::int64_t Minutes = std::min<std::int64_t>(Ms / 60000, 255);
  const std::int64_t Seconds = (Ms % 60000) / 1000;
  const std::int64_t Frames = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(Ms % 1000) * 0.075));
  return static_cast<std::uint32_t>(Minutes | (Seconds << 8) | (Frames << 16));
}
