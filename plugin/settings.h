#pragma once
// The plug-in's stored settings: the ten parameter values, the Boosted switch, the window
// placement and the skin file, in the local-machine root of the registry store under
// "SOFTWARE\Ploverix\Vivifier\Version 017". Window thread.

#include <array>
#include <cstdint>
#include <string>

class EffectEngine;

// The ten parameter values (slider positions 0..100) in their fixed order: Volume, Harm
// Bass, Harm Bass range, Drum Bass, Drum Bass range, Dry Signal, Harm Treble, Harm Treble
// Range, Ambience, Ambience Range.
constexpr int kParameterCount = 10;
using TParameterValues = std::array<std::int32_t, kParameterCount>;

// The built-in set "Normal", also the first-run defaults.
constexpr TParameterValues kNormalValues = {72, 31, 50, 30, 50, 100, 50, 50, 0, 50};

// The registry value names of the ten parameters, in order.
extern const std::array<const char*, kParameterCount> kParameterNames;

extern const char* const kSettingsKey;

// "Window State" values.
constexpr std::int32_t kWindowHidden = 0;
constexpr std::int32_t kWindowMinimised = 1;
constexpr std::int32_t kWindowShown = 2;

struct TPluginSettings {
  TParameterValues Sliders = kNormalValues;
  bool Boosted = false;
  std::int32_t WindowX = 0;
  std::int32_t WindowY = 0;
  std::int32_t WindowState = kWindowShown;
  std::string SkinFile;  // empty for the built-in skin
  bool FirstRun = false;
};

// Opens the key, creating it when missing. A key created now is seeded with "Normal",
// "Boosted" 0, the window at (0, 0) and shown, and FirstRun is set. From an existing key
// the values are read by name without regard to case; a value that is missing or not a
// REG_DWORD keeps the "Normal" default, slider values are held to 0..100 and the window
// state to 0..2. False, with the message "Can't access registry information...", when the
// key can't be opened or created; Settings then holds the built-in values.
bool LoadSettings(TPluginSettings& Settings);

// Writes every value: "Volume" from the engine's master volume (EngineVolume, a gain; the
// slider shows volume × auto gain), the other nine from the sliders, "Boosted", "Window
// State", and "Window X"/"Window Y" only when the window is shown; the skin path goes to
// the default value of the sub-key "Skin File". False when the store can't be written.
bool SaveSettings(const TPluginSettings& Settings, double EngineVolume);

// The volume slider position that EngineVolume (a gain) stands for.
std::int32_t VolumeToSlider(double EngineVolume);

// The values a new preset takes from the current state: Volume from the engine's master
// volume as SaveSettings stores it, the other nine from the sliders.
TParameterValues SlidersToPreset(const TParameterValues& Sliders, double EngineVolume);

// Feeds parameter Index's value to its engine setter (Volume as decibels of its slider
// scale); ApplySliders feeds all ten, in order.
void ApplySlider(EffectEngine& Engine, int Index, std::int32_t Value);
void ApplySliders(EffectEngine& Engine, const TParameterValues& Values);
