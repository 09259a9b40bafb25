/*
 * Finds the folder of the shared object that holds this code, and creates the per-user data
 * folder, first filling it with default files shipped beside that object. PluginLibraryFolder
 * supplies the LibraryFolder that PluginDataFolder copies defaults from. Both return an empty
 * string on failure, and their callers test for it.
 */
#include "plugin/plugin_folder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/win/file_replace.h"
#include "platform/win/paths.h"

namespace fs = std::filesystem;

namespace {

// True only when Folder exists as a directory after the attempt to create it, and the process may
// both write to it and search it, which creating files inside needs. A directory that already
// exists is not an error.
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

fs::path VersionFolder(const fs::path& Base) { return Base / "Vivifier" / "017"; }

}  // namespace

std::string PluginLibraryFolder() {
  Dl_info info{};
  // The address of this function lies inside the object that contains it, so dladdr names that
  // object, whether it is the plug-in library or a program that links the code statically.
  if (::dladdr(reinterpret_cast<const void*>(&PluginLibraryFolder), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0')
    return {};
  // dli_fname is the name the library was opened by, which may be relative or a link.
  std::error_code error;
  const fs::path file = fs::canonical(info.dli_fname, error);
  if (error) return {};
  return file.parent_path().string();
}

std::string PluginDataFolder(const std::string& LibraryFolder, std::initializer_list<std::string_view> Defaults) {
  const fs::path folder = VersionFolder(UserDataFolder());
  if (!MakeWritableFolder(folder)) return {};
  if (!LibraryFolder.empty()) {
    for (std::string_view name : Defaults) {
      const fs::path shipped = VersionFolder(LibraryFolder) / name;
      std::error_code error;
      // Made whole or not at all, and never over the user's file, also one that appeared meanwhile.
      std::string data;
      // A copy that fails is ignored: the folder is still returned and that default is simply
      // absent.
      if (fs::is_regular_file(shipped, error) && !fs::exists(folder / name, error) &&
          ReadWholeFile(shipped.string(), data) == 0)
        CreateFileWithContents((folder / name).string(), data);
    }
  }
  return WithSlash(folder);
}
