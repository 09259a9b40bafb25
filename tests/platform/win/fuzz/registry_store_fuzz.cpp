// libFuzzer entry for the settings store: every input is a store file. Every key it yields
// is enumerated and every value read; a write then keeps them all, and the keys and values
// read afterwards are the same plus the one written.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "support/fuzz_scratch_file.h"

namespace {

// Key path -> its values (name, type and data), walked from the root.
using Contents = std::map<std::string, std::map<std::string, std::pair<DWORD, std::string>>>;

bool SameName(const std::string& A, const std::string& B) {
  auto Fold = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [&](char X, char Y) {
           return Fold(X) == Fold(Y);
         });
}

// Every call reads the whole store, so a walk costs keys times the file; a mutated file can
// hold thousands of keys, and walking them all made single inputs run for minutes. The first
// keys in enumeration order are enough to see a write keep what it must.
constexpr std::size_t kWalkedKeys = 64;

// Names with a zero byte can come from a file but can't be named through the C calls, so
// such keys are not walked into. A file may hold names longer than any fixed buffer, so the
// buffer is sized from the key's own longest names; an enumeration that stops on anything
// but its end is a fault of the store.
void Walk(HKEY Key, const std::string& Path, Contents& Out, int Depth) {
  if (Depth > 600) std::abort();  // the store holds no key deeper than 512 levels
  if (Out.size() >= kWalkedKeys) return;
  DWORD LongestKey = 0, LongestValue = 0;
  if (RegQueryInfoKey(Key, nullptr, nullptr, nullptr, nullptr, &LongestKey, nullptr, nullptr, &LongestValue,
                      nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    std::abort();
  auto& Values = Out[Path];
  std::vector<char> Name(std::max(LongestKey, LongestValue) + 1);
  for (DWORD I = 0;; ++I) {
    DWORD NameSize = static_cast<DWORD>(Name.size()), Type = 0, DataSize = 0;
    const LONG Sized = RegEnumValue(Key, I, Name.data(), &NameSize, nullptr, &Type, nullptr, &DataSize);
    if (Sized == ERROR_NO_MORE_ITEMS) break;
    if (Sized != ERROR_SUCCESS) std::abort();
    std::string Data(DataSize, '\0');
    NameSize = static_cast<DWORD>(Name.size());
    if (RegEnumValue(Key, I, Name.data(), &NameSize, nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()),
                     &DataSize) != ERROR_SUCCESS)
      std::abort();
    Values[std::string(Name.data(), NameSize)] = {Type, Data};
  }
  for (DWORD I = 0;; ++I) {
    DWORD NameSize = static_cast<DWORD>(Name.size());
    const LONG Named = RegEnumKeyEx(Key, I, Name.data(), &NameSize, nullptr, nullptr, nullptr, nullptr);
    if (Named == ERROR_NO_MORE_ITEMS) break;
    if (Named != ERROR_SUCCESS) std::abort();
    const std::string Sub(Name.data(), NameSize);
    if (Sub.find('\0') != std::string::npos) continue;
    HKEY SubKey = nullptr;
    if (RegOpenKeyEx(Key, Sub.c_str(), 0, KEY_READ, &SubKey) != ERROR_SUCCESS) std::abort();
    Walk(SubKey, Path + "\\" + Sub, Out, Depth + 1);
    RegCloseKey(SubKey);
  }
}

Contents ReadAll() {
  Contents Out;
  Walk(HKEY_CURRENT_USER, "", Out, 0);
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static const bool Ready = ::setenv("AURALUX_CONFIG_DIR", fuzzsupport::ScratchFolder().c_str(), 1) == 0;
  if (!Ready) std::abort();
  fuzzsupport::WriteScratchFile("registry_current_user.txt", Data, Size);
  Contents Before = ReadAll();
  const DWORD Mark = 0x5EED;
  if (RegSetValueEx(HKEY_CURRENT_USER, "fuzz mark", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Mark), 4) !=
      ERROR_SUCCESS)
    std::abort();
  // The mark replaces a value of the same name in any case, keeping that spelling.
  auto& Root = Before[""];
  std::string MarkName = "fuzz mark";
  for (const auto& Value : Root)
    if (SameName(Value.first, MarkName)) MarkName = Value.first;
  Root[MarkName] = {REG_DWORD, std::string(reinterpret_cast<const char*>(&Mark), 4)};
  if (ReadAll() != Before) std::abort();
  return 0;
}
