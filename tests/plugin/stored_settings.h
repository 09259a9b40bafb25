#pragma once
// Direct access to the plug-in's key in the registry store, below the plug-in's own code.

#include <cstdint>
#include <string>

#include "platform/win/registry.h"
#include "plugin/settings.h"

namespace plugintest {

// The settings key, created when missing; the caller closes it.
inline HKEY OpenSettingsKey() {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

inline bool PutDword(HKEY Key, const char* Name, std::int32_t Value) {
  const DWORD raw = static_cast<DWORD>(Value);
  return RegSetValueEx(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&raw), sizeof(raw)) == ERROR_SUCCESS;
}

inline bool PutString(HKEY Key, const char* Name, const std::string& Text) {
  return RegSetValueEx(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                       static_cast<DWORD>(Text.size() + 1)) == ERROR_SUCCESS;
}

// The stored DWORD, or −1 when the value is missing or of another type.
inline std::int64_t StoredDword(const char* Name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  DWORD type = 0, value = 0, size = sizeof(value);
  const LONG result = RegQueryValueEx(key, Name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_DWORD ? std::int64_t{value} : -1;
}

}  // namespace plugintest
