#include "ripper/reg_binary.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "platform/vcl/registry.h"

namespace {

HKEY PredefinedOrCurrentUser(HKEY Root) {
  const auto Value = reinterpret_cast<std::uintptr_t>(Root);
  return Value >= 0x80000000u && Value <= 0x80000006u ? Root : HKEY_CURRENT_USER;
}

}  // namespace

void WriteRegBinary(HKEY Root, const char* Key, const char* Name, std::int32_t Size, const void* Buffer) {
  if (Size <= 0 || Buffer == nullptr || Key == nullptr || Name == nullptr) return;
  try {
    TRegistry Registry;
    Registry.SetRootKey(PredefinedOrCurrentUser(Root));
    if (!Registry.OpenKey(Key, true)) return;
    Registry.WriteBinaryData(Name, Buffer, Size);
    Registry.CloseKey();
  } catch (const std::exception&) {
    // Settings that can't be stored are left as they were: they are written as the window
    // closes, where a box would hold up the close, and the next start takes its defaults.
  }
}

std::int32_t ReadRegBinary(HKEY Root, const char* Key, const char* Name, std::int32_t Size, void* Buffer) {
  if (Size < 0 || Key == nullptr || Name == nullptr || (Size > 0 && Buffer == nullptr)) return 0;
  try {
    TRegistry Registry(KEY_READ);
    Registry.SetRootKey(PredefinedOrCurrentUser(Root));
    if (!Registry.OpenKeyReadOnly(Key) || !Registry.ValueExists(Name)) return 0;
    if (Size == 0) return std::max(Registry.GetDataSize(Name), 0);
    return Registry.ReadBinaryData(Name, Buffer, Size);
  } catch (const std::exception&) {
    // A store that can't be read holds nothing for the caller, which keeps its default.
    return 0;
  }
}
