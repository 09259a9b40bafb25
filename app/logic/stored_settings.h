#pragma once
// The main program's values in the settings store: their key, their names, and the checks
// every value read from the store passes before a window uses it. A value outside its
// range never reaches a component; it falls back to the default the window would use
// without a stored value.

#include <cstdint>
#include <string>

#include "engine/registry_values.h"
#include "platform/win/registry.h"

// HKEY_CURRENT_USER keys of the main program.
inline constexpr const char* kMainSettingsKey = "Quelmark\\Tonvera 2015";
inline constexpr const char* kEncoderSettingsKey = "Quelmark\\Mp3 Encoder";

// Value names under kMainSettingsKey.
namespace storekey {
inline constexpr const char* Top = "top";
inline constexpr const char* Left = "left";
inline constexpr const char* Wide = "wide";
inline constexpr const char* Hei = "hei";
inline constexpr const char* Skin = "skin";
inline constexpr const char* DeviceIdOut = "DeviceID out";
inline constexpr const char* CBModeOut = "CBMode out";
inline constexpr const char* DeviceIdIn = "DeviceID in";
inline constexpr const char* CBModeIn = "CBMode in";
inline constexpr const char* SampleRate = "Samplerate";
inline constexpr const char* CrossOver = "crosst";
inline constexpr const char* AutoEq = "AutoEq";
inline constexpr const char* Comp = "Comp";
inline constexpr const char* Presets = "Presets";
inline constexpr const char* SoundSetupOkay = "Soundsetup Okay";
inline constexpr const char* PlayerTop = "wtop";
inline constexpr const char* PlayerLeft = "wleft";
inline constexpr const char* WaveFile = "WaveFile";
inline constexpr const char* LastFolder = "Last Folder";
inline constexpr const char* DestiFolder = "Desti Folder";
// Under kEncoderSettingsKey.
inline constexpr const char* Mp3Encode = "Mp3 Encode";
inline constexpr const char* Mp3EncodeBitRate = "Mp3 Encode BitRate";
}  // namespace storekey

// Typed reads and writes of kMainSettingsKey (failures give the default / are ignored).
std::int32_t ReadMainInteger(const std::string& Name, std::int32_t Default);
bool ReadMainBool(const std::string& Name, bool Default);
std::string ReadMainString(const std::string& Name, const std::string& Default);
void WriteMainInteger(const std::string& Name, std::int32_t Value);
void WriteMainBool(const std::string& Name, bool Value);
void WriteMainString(const std::string& Name, const std::string& Value);
// Several values of kMainSettingsKey in one rewrite of the store (all or none after a crash).
void WriteMainValues(const std::vector<std::pair<std::string, TVariant>>& Values);
// The same for kEncoderSettingsKey.
std::int32_t ReadEncoderInteger(const std::string& Name, std::int32_t Default);
std::string ReadEncoderString(const std::string& Name, const std::string& Default);
void WriteEncoderInteger(const std::string& Name, std::int32_t Value);
void WriteEncoderString(const std::string& Name, const std::string& Value);

// A device number of a list of DeviceCount devices: -1 (the mapper) .. DeviceCount - 1;
// anything else is the mapper.
std::int32_t CheckedDeviceId(std::int32_t Stored, std::int32_t DeviceCount);
// A callback mode number the devices accept on this system (0 cmWindow, 2 cmThread; the
// driver callbacks of 1 are refused by the devices); anything else is Default.
std::int32_t CheckedCallbackMode(std::int32_t Stored, std::int32_t Default);
// A sample rate the input device and the equalizer work at (8000 .. 96000 Hz), else 44100.
std::int32_t CheckedSampleRate(std::int32_t Stored);
// An item of a list of Count items, else Default.
std::int32_t CheckedItemIndex(std::int32_t Stored, std::int32_t Count, std::int32_t Default);

struct TWindowBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TWindowBounds&) const = default;
};
// Stored bounds made usable on a screen of ScreenWidth x ScreenHeight: a width or height
// below the smallest usable size (200 x 120) or above 16384 takes the design size; a window
// whose title bar would not reach 40 pixels into the screen is put at 0, 0.
TWindowBounds CheckedWindowBounds(TWindowBounds Stored, TWindowBounds Design, int ScreenWidth, int ScreenHeight);
