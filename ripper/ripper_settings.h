#pragma once
// The ripper's settings in the registry store (current user, "Software\Vantric\TPL"):
// read when the main window is made, written when it closes (all in one rewrite of the
// store). Every stored value is checked before use; one out of range, of another type or
// damaged gives the default.

#include <cstdint>
#include <vector>

#include "platform/win/types.h"

inline constexpr const char* RipperKey = "Software\\Vantric\\TPL";
// The largest "WaveFormat" value read back (the record and its extra bytes).
inline constexpr std::int32_t MaxStoredWaveFormat = 1025;
// The sectors a read may ask for at a time, as the options offer them.
inline constexpr std::int32_t MinBlockCount = 1;
inline constexpr std::int32_t MaxBlockCount = 50;

struct TRipperSettings {
  // The converter's output format record; empty: the default (no conversion).
  std::vector<BYTE> WaveFormat;
  std::int32_t DeviceID = 0;
  std::int32_t BlockCount = 10;
  std::int32_t CopyMode = 0;
  bool IgnoreSpeed = false;
  bool UseCDText = true;
  // One drive kind (0..24) per device.
  std::vector<std::int32_t> DeviceTypes;
};

// Whether Bytes hold one whole wave format record that makes sense: at least the 18-byte
// record, exactly its extra bytes after it, one or two channels, and rates, block
// alignment and (for PCM) bits that agree.
bool IsWholeWaveFormat(const std::vector<BYTE>& Bytes);

// The settings stored, each checked, with Defaults for what is missing or unusable.
// DeviceTypes gets one entry per entry of Defaults.DeviceTypes. DeviceID is limited to
// the devices there are (0 without any).
TRipperSettings LoadRipperSettings(const TRipperSettings& Defaults);
void SaveRipperSettings(const TRipperSettings& Settings);
