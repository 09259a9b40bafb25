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

// Names with a zero byte can come from a file but can't be named through the C calls, so
// such keys are not walked into.
void Walk(HKEY Key, const std::string& Path, Contents& Out, int Depth) {
  if (Depth > 600) std::abort();  // the store holds no key deeper than 512 levels
  auto& Values = Out[Path];
  std::vector<char> Name(4096);
  for (DWORD I = 0;; ++I) {
    DWORD NameSize = static_cast<DWORD>(Name.size()), Type = 0, DataSize = 0;
    if (RegEnumValue(Key, I, Name.data(), &NameSize, nullptr, &Type, nullptr, &DataSize) != ERROR_SUCCESS) break;
    std::string Data(DataSize, '\0');
    NameSize = static_cast<DWORD>(Name.size());
    if (RegEnumValue(Key, I, Name.data(), &NameSize, nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()),
                     &DataSize) != ERROR_SUCCESS)
      std::abort();
    Values[std::string(Name.data(), NameSize)] = {Type, Data};
  }
  for (DWORD I = 0;; ++I) {
    DWORD NameSize = static_cast<DWORD>(Name.size());
    if (RegEnumKeyEx(Key, I, Name.data(), &NameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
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
