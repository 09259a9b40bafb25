/*
 * Loads and saves the plug-in settings in one registry key, and passes parameter values to the
 * engine's setters. LoadSettings resets to defaults, then either seeds a newly created key in one
 * batch or reads each value through ReadDword, with the skin path taken from a sub-key by
 * ReadSkinFile. SaveSettings writes the same names back, Volume taken from the engine, then the
 * skin path. KeyHolder closes each opened key on every return path.
 */
#include "plugin/settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win/registry.h"
#include "plugin/effect_engine.h"
#include "plugin/plugin_messages.h"

const std::array<const char*, kParameterCount> kParameterNames = {
    "Volume",    "Harm Bass",   "Harm Bass range",   "Drum Bass", "Drum Bass range",
    "Dry Signal", "Harm Treble", "Harm Treble Range", "Ambience",  "Ambience Range"};

const char* const kSettingsKey = "SOFTWARE\\Ploverix\\Vivifier\\Version 017";

namespace {

constexpr const char* kSkinFileKey = "Skin File";

// Closes the key when it goes.
class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Succeeds only for a REG_DWORD of exactly four bytes, else leaves Value untouched. The bits are
// read as signed: a stored 0xFFFFFFFF gives −1, which a slider then clamps to 0.
bool ReadDword(HKEY Key, const char* Name, std::int32_t& Value) {
  DWORD type = REG_NONE;
  BYTE data[4] = {};
  DWORD size = sizeof(data);
  if (RegQueryValueEx(Key, Name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
  if (type != REG_DWORD || size != sizeof(data)) return false;
  DWORD raw;
  std::memcpy(&raw, data, sizeof(raw));
  Value = static_cast<std::int32_t>(raw);
  return true;
}

// A REG_DWORD value for RegSetValues: the values of one key go to the store in one rewrite
// of it, where each value on its own would cost a rewrite.
TRegValueWrite Dword(const char* Name, std::int32_t Value) {
  // Negative values pass through DWORD bit for bit, so −5 is stored as 0xFFFFFFFB and read back as
  // −5.
  const DWORD raw = static_cast<DWORD>(Value);
  TRegValueWrite write{Name, REG_DWORD, std::vector<BYTE>(sizeof(raw))};
  std::memcpy(write.Data.data(), &raw, sizeof(raw));
  return write;
}

std::string ReadSkinFile(HKEY Key) {
  KeyHolder sub;
  if (RegOpenKeyEx(Key, kSkinFileKey, 0, KEY_READ, sub.Out()) != ERROR_SUCCESS) return {};
  DWORD type = REG_NONE;
  DWORD size = 0;
  // This first query asks only for the size, terminating zero included; a missing, non-string or
  // empty value gives an empty path, the built-in skin.
  if (RegQueryValueEx(sub.Get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size == 0)
    return {};
  std::string text(size, '\0');
  if (RegQueryValueEx(sub.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                      &size) != ERROR_SUCCESS)
    return {};
  // The second query reports the bytes actually written; the string is never grown past the first
  // query's buffer.
  text.resize(std::min<std::size_t>(size, text.size()));
  // The stored text carries its terminating zero; anything after a zero is not the path.
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

bool LoadSettings(TPluginSettings& Settings) {
  // Resetting first means every early return, and every value missing from the key, leaves the
  // built-in defaults.
  Settings = TPluginSettings{};
  KeyHolder key;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, key.Out(), &disposition) != ERROR_SUCCESS) {
    PluginMessage("Can't access registry information...", "Error...", TPluginMessageKind::pmError);
    return false;
  }
  // A new key gets no Skin File sub-key here, so SkinFile stays empty.
  if (disposition == REG_CREATED_NEW_KEY) {
    Settings.FirstRun = true;
    std::vector<TRegValueWrite> defaults;
    for (int i = 0; i < kParameterCount; ++i) defaults.push_back(Dword(kParameterNames[i], Settings.Sliders[i]));
    defaults.push_back(Dword("Boosted", 0));
    defaults.push_back(Dword("Window X", 0));
    defaults.push_back(Dword("Window Y", 0));
    defaults.push_back(Dword("Window State", kWindowShown));
    RegSetValues(key.Get(), defaults);
    return true;
  }
  for (int i = 0; i < kParameterCount; ++i) {
    std::int32_t v;
    // For example, a stored 150 becomes 100.
    if (ReadDword(key.Get(), kParameterNames[i], v)) Settings.Sliders[i] = std::clamp(v, 0, 100);
  }
  // ReadDword writes this scratch value only on success, so a failed read keeps the field's
  // default. Window X and Y are taken as they are, negatives included.
  std::int32_t v;
  if (ReadDword(key.Get(), "Boosted", v)) Settings.Boosted = v != 0;
  if (ReadDword(key.Get(), "Window X", v)) Settings.WindowX = v;
  if (ReadDword(key.Get(), "Window Y", v)) Settings.WindowY = v;
  if (ReadDword(key.Get(), "Window State", v)) Settings.WindowState = std::clamp(v, kWindowHidden, kWindowShown);
  Settings.SkinFile = ReadSkinFile(key.Get());
  return true;
}

bool SaveSettings(const TPluginSettings& Settings, double EngineVolume) {
  KeyHolder key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
    return false;
  // Volume comes from the engine's gain rather than Settings.Sliders[0], so the loop starts at
  // index 1.
  std::vector<TRegValueWrite> values{Dword(kParameterNames[0], VolumeToSlider(EngineVolume))};
  for (int i = 1; i < kParameterCount; ++i) values.push_back(Dword(kParameterNames[i], Settings.Sliders[i]));
  values.push_back(Dword("Boosted", Settings.Boosted ? 1 : 0));
  const std::int32_t state = std::clamp(Settings.WindowState, kWindowHidden, kWindowShown);
  values.push_back(Dword("Window State", state));
  // A hidden or minimised save leaves the last shown position in the store.
  if (state == kWindowShown) {
    values.push_back(Dword("Window X", Settings.WindowX));
    values.push_back(Dword("Window Y", Settings.WindowY));
  }
  // The skin path is still written when this batch fails, and ok keeps that failure.
  bool ok = RegSetValues(key.Get(), values) == ERROR_SUCCESS;
  KeyHolder skin;
  if (RegCreateKeyExA(key.Get(), kSkinFileKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, skin.Out(), nullptr) != ERROR_SUCCESS)
    return false;
  // The length counts the terminating zero; an empty path stores one zero byte, which ReadSkinFile
  // trims back to an empty path.
  ok = RegSetValueEx(skin.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(Settings.SkinFile.c_str()),
                     static_cast<DWORD>(Settings.SkinFile.size() + 1)) == ERROR_SUCCESS && ok;
  return ok;
}

std::int32_t VolumeToSlider(double EngineVolume) { return DbToSlider(GainToDb(EngineVolume)); }

TParameterValues SlidersToPreset(const TParameterValues& Sliders, double EngineVolume) {
  TParameterValues values = Sliders;
  values[0] = VolumeToSlider(EngineVolume);
  return values;
}

void ApplySlider(EffectEngine& Engine, int Index, std::int32_t Value) {
  switch (Index) {
    // Only Volume is converted; the other nine setters take the 0..100 value as is.
    case 0: Engine.SetVolume(SliderToDb(Value)); break;
    case 1: Engine.SetHarmBass(Value); break;
    case 2: Engine.SetHarmBassRange(Value); break;
    case 3: Engine.SetDrumBass(Value); break;
    case 4: Engine.SetDrumBassRange(Value); break;
    case 5: Engine.SetDry(Value); break;
    case 6: Engine.SetHarmTreble(Value); break;
    case 7: Engine.SetHarmTrebleRange(Value); break;
    case 8: Engine.SetAmbience(Value); break;
    default: Engine.SetAmbienceRange(Value); break;
  }
}

void ApplySliders(EffectEngine& Engine, const TParameterValues& Values) {
  for (int i = 0; i < kParameterCount; ++i) ApplySlider(Engine, i, Values[i]);
}
