#include "ripper/reg_binary.h"

#include <algorithm>
#include <cstdint>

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
  } catch (...) {
    // Settings that can't be stored are left as they were.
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
  } catch (...) {
    return 0;
  }
}
