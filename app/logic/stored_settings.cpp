/*
 * Reads and writes typed values under the current user's main-program and encoder keys. Each call
 * passes its name and default to the registry layer and converts the variant that comes back. The
 * Checked functions put any stored value outside the range a window can use back to a default. As
 * a result, a corrupt store never yields an out-of-range device, callback mode, rate, list index
 * or window position.
 */
#include "app/logic/stored_settings.h"

#include <algorithm>

#include "engine/registry_values.h"

std::int32_t ReadMainInteger(const std::string& Name, std::int32_t Default) {
  return ReadRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(Default)).AsInteger();
}

bool ReadMainBool(const std::string& Name, bool Default) {
  return ReadRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(Default)).AsBoolean();
}

std::string ReadMainString(const std::string& Name, const std::string& Default) {
  return ReadRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(Default)).AsString();
}

void WriteMainInteger(const std::string& Name, std::int32_t Value) {
  WriteRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(Value));
}

void WriteMainBool(const std::string& Name, bool Value) {
  WriteRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(Value));
}

void WriteMainString(const std::string& Name, const std::string& Value) {
  WriteRegistryValue(HKEY_CURRENT_USER, kMainSettingsKey, Name, TVariant(Value));
}

void WriteMainValues(const std::vector<std::pair<std::string, TVariant>>& Values) {
  WriteRegistryValues(HKEY_CURRENT_USER, kMainSettingsKey, Values);
}

std::int32_t ReadEncoderInteger(const std::string& Name, std::int32_t Default) {
  return ReadRegistryValue(HKEY_CURRENT_USER, kEncoderSettingsKey, Name, TVariant(Default)).AsInteger();
}

std::string ReadEncoderString(const std::string& Name, const std::string& Default) {
  return ReadRegistryValue(HKEY_CURRENT_USER, kEncoderSettingsKey, Name, TVariant(Default)).AsString();
}

void WriteEncoderInteger(const std::string& Name, std::int32_t Value) {
  WriteRegistryValue(HKEY_CURRENT_USER, kEncoderSettingsKey, Name, TVariant(Value));
}

void WriteEncoderString(const std::string& Name, const std::string& Value) {
  WriteRegistryValue(HKEY_CURRENT_USER, kEncoderSettingsKey, Name, TVariant(Value));
}

// -1 stays valid: with DeviceCount 3, the value 2 is kept, while 3 or -2 become -1.
std::int32_t CheckedDeviceId(std::int32_t Stored, std::int32_t DeviceCount) {
  return Stored >= -1 && Stored < DeviceCount ? Stored : -1;
}

std::int32_t CheckedCallbackMode(std::int32_t Stored, std::int32_t Default) {
  // Only modes 0 and 2 pass; 1 and anything else take Default.
  return Stored == 0 || Stored == 2 ? Stored : Default;
}

std::int32_t CheckedSampleRate(std::int32_t Stored) { return Stored >= 8000 && Stored <= 96000 ? Stored : 44100; }

std::int32_t CheckedItemIndex(std::int32_t Stored, std::int32_t Count, std::int32_t Default) {
  return Stored >= 0 && Stored < Count ? Stored : Default;
}

TWindowBounds CheckedWindowBounds(TWindowBounds Stored, TWindowBounds Design, int ScreenWidth, int ScreenHeight) {
  constexpr int MinWidth = 200;
  constexpr int MinHeight = 120;
  constexpr int MaxSize = 16384;
  // What must stay on the screen for the user to grab the window.
  constexpr int Grip = 40;
  // Sizes are repaired first, so the off-screen test uses the width the window will have: a stored
  // width of 10 with a design width of 400 tests Left + 400.
  TWindowBounds B = Stored;
  if (B.Width < MinWidth || B.Width > MaxSize) B.Width = Design.Width;
  if (B.Height < MinHeight || B.Height > MaxSize) B.Height = Design.Height;
  // The sum is taken in long long, so a Left near the int limit adds without overflow. On a 1920 x
  // 1080 screen, Left 1900, Top 1050 or Top -5 moves the window to 0, 0, while Left -300 with
  // width 400 stays where it is.
  const bool offScreen = B.Left > ScreenWidth - Grip || static_cast<long long>(B.Left) + B.Width < Grip || B.Top < 0 ||
                         B.Top > ScreenHeight - Grip;
  if (offScreen) {
    B.Left = 0;
    B.Top = 0;
  }
  return B;
}
