#pragma once
// CD time and drive kinds. A packed position or length (MSF) holds minutes in the low byte,
// seconds in the second and frames (1/75 s, one 2352-byte sector) in the third.

#include <cstdint>
#include <string>

enum class TCDDeviceType {
  dtAUTO, dtATAPI, dtCYBER, dtDEC, dtGRUNDIG, dtHITACHI, dtHP, dtIBM, dtIMS, dtKODAK,
  dtMATSHITA, dtMITSUMI, dtMP, dtMS, dtNEC, dtPANASONIC, dtPHILIPS, dtPIONEER, dtPLASMON,
  dtPLEXTOR, dtRICOH, dtSONY, dtTOSHIBA, dtTEAC, dtYAMAHA
};
constexpr int CDDeviceTypeCount = 25;

// "AutoDetect", "ATAPI", ...; empty for a value out of range.
std::string CDDeviceTypeName(TCDDeviceType Type);

// Minutes x 4500 + seconds x 75 + frames.
std::int32_t MsfToFrames(std::uint32_t Msf);
// Minutes (one byte), seconds and frames of a frame count, packed.
std::uint32_t FramesToMsf(std::int32_t Frames);
std::uint32_t FramesToMsf(std::int32_t Frames, std::uint8_t& Minutes, std::uint8_t& Seconds,
                          std::uint8_t& FramesPart);
// Frames round half to even (a frame is 13 1/3 ms).
std::int64_t MsfToMilliseconds(std::uint32_t Msf);
// The frame part is the rest of the second x 0.075, rounded half to even; at 987 ms and above
// that is 75, which MsfToFrames still adds up right.
std::uint32_t MillisecondsToMsf(std::int64_t Ms);
