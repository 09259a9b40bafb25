/*
 * Seeds the user data folder from the files shipped in the program folder, checks a user file
 * against the size limit, and gives the full names of the user's files in that folder.
 */
#include "app/logic/user_data.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/win/file_replace.h"
#include "platform/win/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kShippedFiles[] = {kPresetFileName, kPresetListName, kDefaultProjectName};

}  // namespace

bool SeedUserData() {
  std::error_code error;
  fs::create_directories(UserDataFolder(), error);
  if (error) return false;
  for (const char* name : kShippedFiles) {
    const fs::path target = ResolveUserDataPath(name);
    if (fs::exists(target, error)) continue;
    const fs::path source = ResolveProgramPath(name);
    // A default missing from the program folder is skipped, and the seeding still succeeds.
    if (!fs::is_regular_file(source, error)) continue;
    fs::create_directories(target.parent_path(), error);
    // Made whole or not at all, and never over a file that appeared meanwhile.
    std::string shipped;
    // A read that fails leaves that name unseeded; a later call tries again, since the name is
    // still missing.
    if (ReadWholeFile(source.string(), shipped) == 0) CreateFileWithContents(target.string(), shipped);
  }
  return true;
}

bool UserFileTooLarge(const std::string& FileName) {
  std::error_code error;
  const auto size = fs::file_size(FileName, error);
  // A size that can't be read counts as not too large.
  return !error && size > static_cast<std::uintmax_t>(kUserFileSizeLimit);
}

std::string UserFileTooLargeText(const std::string& FileName) {
  // Shifting right by 20 turns bytes into whole MiB, truncating.
  return "The file \"" + FileName + "\" is larger than " + std::to_string(kUserFileSizeLimit >> 20) +
         " MiB and was not read; the program uses its defaults in its place";
}

std::string PresetFilePath() { return ResolveUserDataPath(kPresetFileName); }
std::string PresetListPath() { return ResolveUserDataPath(kPresetListName); }
std::string ProjectFolderPath() { return ResolveUserDataPath(kProjectFolderName); }
std::string DefaultProjectPath() { return ResolveUserDataPath(kDefaultProjectName); }
