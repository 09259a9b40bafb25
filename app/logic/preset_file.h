#pragma once
// The equalizer presets of the preset file ("Equalizer.dat", INI): one section per preset
// name, its faders as "Fader1" .. "Fader31".

#include <array>
#include <string>

inline constexpr int kPresetFaderCount = 31;
using TPresetFaders = std::array<int, kPresetFaderCount>;

// The faders of preset Name; a missing fader reads as 0.
TPresetFaders ReadPresetFaders(const std::string& FileName, const std::string& Name);
// Writes the faders of preset Name in one replace of the file, so that a crash leaves the
// preset as it was or whole; raises EIniFileException when the file can't be written.
void WritePresetFaders(const std::string& FileName, const std::string& Name, const TPresetFaders& Faders);
