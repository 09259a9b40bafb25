/*
 * Answers path and disk queries with stat and GetDiskFreeSpaceEx, clamping unsigned byte counts
 * into int64 so that callers can compare them with signed sizes.
 */
#include "engine/file_utils.h"

#include <sys/stat.h>

#include <limits>

#include "platform/win/sysinfo.h"

namespace {

bool IsSeparator(char C) { return C == '/' || C == '\\'; }

// Counts of 2^63 and above would turn negative in a plain cast, so they become the int64 maximum.
std::int64_t ClampToInt64(std::uint64_t V) {
  constexpr auto Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(V > Max ? Max : V);
}

}  // namespace

std::string AdjustTrailingBackslash(const std::string& Path, int Add) {
  if (Path.empty()) return Path;
  const bool Ends = IsSeparator(Path.back());
  if (Add == 1) return Ends ? Path : Path + '/';
  return Ends ? Path.substr(0, Path.size() - 1) : Path;
}

std::int64_t GetFileSizeByName(const std::string& FileName) {
  struct stat St {};
  if (FileName.empty() || ::stat(FileName.c_str(), &St) != 0) return -1;
  // A name that exists but is no regular file, such as a folder, gives 0, unlike -1 for a failed
  // stat.
  return S_ISREG(St.st_mode) ? static_cast<std::int64_t>(St.st_size) : 0;
}

bool GetDiskSpace(const std::string& FileName, std::int64_t& Free, std::int64_t& Total) {
  std::string Folder;
  const auto Cut = FileName.find_last_of("/\\");
  // "a/b.wav" gives "a", "/x" gives "/" rather than an empty folder, and a bare name gives ".".
  if (Cut == std::string::npos) Folder = ".";
  else if (Cut == 0) Folder = "/";
  else Folder = FileName.substr(0, Cut);
  std::uint64_t Available = 0, All = 0;
  if (!GetDiskFreeSpaceEx(Folder.c_str(), &Available, &All, nullptr)) {
    Free = 0;
    Total = 1;
    return false;
  }
  Free = ClampToInt64(Available);
  Total = ClampToInt64(All);
  return true;
}

bool HasFreeDiskSpace(const std::string& FileName, std::int64_t Bytes) {
  std::int64_t Free = 0, Total = 0;
  return GetDiskSpace(FileName, Free, Total) && Free >= Bytes;
}
