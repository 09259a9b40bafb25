/*
 * Reads and writes one preset's faders as integer keys of the section named after it, with every
 * write made inside the file object's Update call.
 */
#include "app/logic/preset_file.h"

#include "platform/vcl/ini_file.h"

namespace {

// Keys count from 1: index 0 is "Fader1", index 30 is "Fader31".
std::string FaderKey(int Index) { return "Fader" + std::to_string(Index + 1); }

}  // namespace

TPresetFaders ReadPresetFaders(const std::string& FileName, const std::string& Name) {
  const TIniFile Presets(FileName);
  TPresetFaders Faders{};
  for (int k = 0; k < kPresetFaderCount; ++k) Faders[static_cast<std::size_t>(k)] = Presets.ReadInteger(Name, FaderKey(k), 0);
  return Faders;
}

void WritePresetFaders(const std::string& FileName, const std::string& Name, const TPresetFaders& Faders) {
  TIniFile Presets(FileName);
  Presets.Update([&] {
    for (int k = 0; k < kPresetFaderCount; ++k) Presets.WriteInteger(Name, FaderKey(k), Faders[static_cast<std::size_t>(k)]);
  });
}
