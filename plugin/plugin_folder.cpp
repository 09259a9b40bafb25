#include "plugin/plugin_folder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool MakeWritableFolder(const fs::path& Folder) {
  std::error_code error;
  fs::create_directories(Folder, error);
  if (error || !fs::is_directory(Folder, error)) return false;
  return ::access(Folder.c_str(), W_OK | X_OK) == 0;
}

std::string WithSlash(const fs::path& Folder) {
  std::string text = Folder.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

std::string PluginLibraryFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&PluginLibraryFolder), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0')
    return {};
  // dli_fname is the name the library was opened by, which may be relative or a link.
  std::error_code error;
  const fs::path file = fs::canonical(info.dli_fname, error);
  if (error) return {};
  return file.parent_path().string();
}

std::string PluginDataFolder(const std::string& LibraryFolder) {
  if (!LibraryFolder.empty()) {
    const fs::path folder = fs::path(LibraryFolder) / "Vivifier" / "017";
    if (MakeWritableFolder(folder)) return WithSlash(folder);
  }
  fs::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    base = fs::path(home) / ".local" / "share";
  else
    return {};
  const fs::path folder = base / "auralux" / "Vivifier" / "017";
  return MakeWritableFolder(folder) ? WithSlash(folder) : std::string();
}
