#pragma once
// A file of the fuzz target's own, for the code under test that reads and writes files by
// name: made once per process in the temporary folder, rewritten with each input, removed
// at exit.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

inline const std::string& ScratchFolder() {
  // Never destroyed: the removal at exit runs after the static destructors.
  static const std::string* Folder = [] {
    auto* Made = new std::string("/tmp/auralux-fuzz-XXXXXX");
    if (::mkdtemp(Made->data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
    return Made;
  }();
  return *Folder;
}

// Replaces the contents of the file at Path by Size bytes.
inline void WriteWholeFile(const std::string& Path, const std::uint8_t* Data, std::size_t Size) {
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr || std::fwrite(Data, 1, Size, File) != Size || std::fclose(File) != 0) std::abort();
}

// Writes Size bytes to Name in the scratch folder and returns its path.
inline std::string WriteScratchFile(const char* Name, const std::uint8_t* Data, std::size_t Size) {
  const std::string Path = ScratchFolder() + "/" + Name;
  WriteWholeFile(Path, Data, Size);
  return Path;
}

}  // namespace fuzzsupport
