/*
 * Locates the program folder and the user data folder, each of which an environment variable can
 * override. It resolves names below them component by component, matching each component
 * case-insensitively against the disk when no exact entry exists; backslashes in names become
 * slashes. It also searches PATH, matches '*' and '?' masks, and sweeps stale temporaries from the
 * user folders. The executable link read by ProgramFolder is shared state behind a mutex, so tests
 * can swap it.
 */
#include "platform/win/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/win/file_replace.h"
#include "platform/win/registry.h"

namespace {

std::string WithoutTrailingSlashes(std::string Folder) {
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder;
}

bool Exists(const std::string& Path) {
  struct stat st {};
  // lstat, so a dangling symbolic link still counts as an existing entry.
  return ::lstat(Path.c_str(), &st) == 0;
}

bool SameLetter(unsigned char A, unsigned char B) {
  // Folds ASCII only: bytes outside A to Z, including UTF-8 bytes, must match exactly.
  return (A >= 'A' && A <= 'Z' ? A + 32 : A) == (B >= 'A' && B <= 'Z' ? B + 32 : B);
}

bool SameIgnoringCase(const std::string& A, const std::string& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), SameLetter);
}

// The index after the character that starts at I: a UTF-8 lead byte takes its
// continuation bytes along, so '?' and '*' never split a character.
std::size_t NextCharacter(std::string_view Text, std::size_t I) {
  ++I;
  while (I < Text.size() && (static_cast<unsigned char>(Text[I]) & 0xC0) == 0x80) ++I;
  return I;
}

// Wildcard matching that backtracks only to the last '*' seen: a later '*' can take over
// whatever an earlier one would have taken, so linear in practice.
bool MatchesWildcards(std::string_view Name, std::string_view Mask) {
  std::size_t n = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && Mask[m] == '*') {
      // Records where the mask continues after '*' and where the name stood, so a later mismatch
      // can retry with '*' taking one more character.
      starMask = ++m;
      starName = n;
    } else if (m < Mask.size() && Mask[m] == '?') {
      n = NextCharacter(Name, n);
      ++m;
    } else if (m < Mask.size() && SameLetter(static_cast<unsigned char>(Name[n]), static_cast<unsigned char>(Mask[m]))) {
      ++n;
      ++m;
    } else if (starMask != std::string_view::npos) {
      // Example: name "ab.txt" and mask "*.txt". The star first takes nothing and 'a' fails
      // against '.'; it then takes "a", then "ab", after which ".txt" matches.
      starName = NextCharacter(Name, starName);
      n = starName;
      m = starMask;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

// The entry of Folder that Component names, or "" when there is none.
std::string FindEntry(const std::string& Folder, const std::string& Component) {
  // An exact entry is preferred, which avoids scanning the folder.
  if (Exists(Folder + "/" + Component)) return Component;
  // An empty Folder stands for the root, because ResolvePath builds absolute paths from an empty
  // base.
  DIR* dir = ::opendir(Folder.empty() ? "/" : Folder.c_str());
  if (!dir) return {};
  std::string best;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // Among case-insensitive matches the bytewise smallest wins, so the choice does not depend on
    // readdir order.
    if (SameIgnoringCase(name, Component) && (best.empty() || name < best)) best = std::move(name);
  }
  ::closedir(dir);
  return best;
}

std::mutex ExecutableLinkLock;
std::string ExecutableLink = "/proc/self/exe";

bool IsAbsoluteName(const std::string& Name) { return !Name.empty() && (Name.front() == '/' || Name.front() == '\\'); }

}  // namespace

std::string SetExecutableLinkForTest(const std::string& Link) {
  std::lock_guard<std::mutex> guard(ExecutableLinkLock);
  std::string before = ExecutableLink;
  // An empty link restores the default, and the old value is returned so a test can put it back.
  ExecutableLink = Link.empty() ? "/proc/self/exe" : Link;
  return before;
}

std::string ProgramFolder() {
  // An absolute override from the environment wins; a relative one is ignored.
  if (const char* home = std::getenv("AURALUX_HOME"); home && home[0] == '/') return WithoutTrailingSlashes(home);
  std::string link;
  {
    std::lock_guard<std::mutex> guard(ExecutableLinkLock);
    link = ExecutableLink;
  }
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), exe.data(), exe.size());
  // A result that fills the whole buffer may be truncated, so it is refused like a readlink error.
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) return {};
  exe.resize(static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos || exe.front() != '/') return {};
  // A program directly in "/" yields "/" rather than an empty folder.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

namespace {

// Name matched component by component below Base (or from the root when it is absolute).
std::string ResolvePath(const std::string& Base, const std::string& Name);

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

std::string UserDataFolder() {
  if (const char* dir = std::getenv("AURALUX_DATA_DIR"); dir && *dir) return WithoutTrailingSlashes(dir);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return WithoutTrailingSlashes(xdg) + "/auralux";
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "/tmp";
  return WithoutTrailingSlashes(base) + "/.local/share/auralux";
}

std::string ResolveProgramPath(const std::string& Name) {
  const std::string folder = ProgramFolder();
  // Without a program folder a name in it names nothing (never something of the root's).
  if (folder.empty() && !IsAbsoluteName(Name)) return {};
  return ResolvePath(folder, Name);
}

std::string ResolveUserDataPath(const std::string& Name) { return ResolvePath(UserDataFolder(), Name); }

namespace {

std::string ResolvePath(const std::string& Base, const std::string& Name) {
  std::string name = Name;
  std::replace(name.begin(), name.end(), '\\', '/');
  const bool absolute = !name.empty() && name.front() == '/';
  const bool trailing = !name.empty() && name.back() == '/';

  std::vector<std::string> components;
  // Empty pieces are skipped, so repeated slashes collapse: "a//b/" gives the components a and b.
  for (std::size_t pos = 0; pos <= name.size();) {
    const auto next = std::min(name.find('/', pos), name.size());
    if (next > pos) components.push_back(name.substr(pos, next - pos));
    pos = next + 1;
  }

  std::string path = absolute ? std::string() : Base;
  // A root base becomes empty, so appending "/component" does not produce "//".
  if (path == "/") path.clear();
  bool onDisk = true;
  for (const std::string& component : components) {
    std::string found;
    // After one component is missing on disk, the rest are kept as written because nothing below
    // it can match. "." and ".." are never looked up.
    if (onDisk && component != "." && component != "..") found = FindEntry(path, component);
    if (found.empty()) {
      found = component;
      if (component != "." && component != "..") onDisk = false;
    }
    path += "/" + found;
  }
  if (path.empty()) return "/";
  if (trailing && !components.empty()) path += "/";
  return path;
}

}  // namespace

std::string FindProgramOnSearchPath(const std::string& Name) {
  // Only a bare file name is searched for; any name containing a slash is refused.
  if (Name.empty() || Name.find('/') != std::string::npos || Name == "." || Name == "..") return {};
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "";
  for (std::size_t pos = 0; pos <= folders.size();) {
    const auto next = std::min(folders.find(':', pos), folders.size());
    const std::string folder = folders.substr(pos, next - pos);
    pos = next + 1;
    // Empty and relative PATH entries are skipped, so the current directory is never searched
    // implicitly.
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = WithoutTrailingSlashes(folder) + "/" + Name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

bool MatchesMask(const std::string& Name, const std::string& Mask) {
  if (MatchesWildcards(Name, Mask)) return true;
  const std::string_view mask(Mask);
  // A mask ending in ".*" also matches a dotless name by trying the mask without its last two
  // characters: "readme" matches "*.*".
  return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && Name.find('.') == std::string::npos &&
         MatchesWildcards(Name, mask.substr(0, mask.size() - 2));
}

void RemoveStaleTemporariesOfUserFolders() {
  namespace fs = std::filesystem;
  const std::string store = RegistryStoreFile(HKEY_CURRENT_USER);
  // Sweeps the folder that holds the registry store file.
  RemoveStaleTemporaries(fs::path(store).parent_path().string());
  const std::string data = UserDataFolder();
  RemoveStaleTemporaries(data);
  // Links are not followed: only what lies in the user data folder itself is ours.
  std::error_code error;
  // Any walk error ends the loop through error instead of throwing, and every real subfolder gets
  // its own sweep.
  for (fs::recursive_directory_iterator it(data, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error)) RemoveStaleTemporaries(it->path().string());
}
