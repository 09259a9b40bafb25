/*
 * Answers the version query with fixed values (NT 6.1, build 7601, empty service-pack string) and
 * the disk query from statvfs, in Windows shape.
 */
#include "platform/win/sysinfo.h"

#include <sys/statvfs.h>

#include <cstring>

BOOL GetVersionExA(OSVERSIONINFOA* Info) {
  if (!Info || Info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE_;
  Info->dwMajorVersion = 6;
  Info->dwMinorVersion = 1;
  Info->dwBuildNumber = 7601;
  Info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(Info->szCSDVersion, 0, sizeof(Info->szCSDVersion));
  return TRUE_;
}

BOOL GetDiskFreeSpaceEx(const char* DirectoryName, std::uint64_t* FreeBytesAvailableToCaller,
                        std::uint64_t* TotalNumberOfBytes, std::uint64_t* TotalNumberOfFreeBytes) {
  if (!DirectoryName || !*DirectoryName) return FALSE_;
  struct statvfs fs {};
  if (::statvfs(DirectoryName, &fs) != 0) return FALSE_;
  // statvfs counts blocks in f_frsize units; when that reads 0, f_bsize is used instead. For
  // example, 1000 blocks of 4096 give 4096000 bytes.
  const std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  // f_bavail leaves out blocks reserved for the superuser, so it can be below f_bfree.
  if (FreeBytesAvailableToCaller) *FreeBytesAvailableToCaller = static_cast<std::uint64_t>(fs.f_bavail) * unit;
  if (TotalNumberOfBytes) *TotalNumberOfBytes = static_cast<std::uint64_t>(fs.f_blocks) * unit;
  if (TotalNumberOfFreeBytes) *TotalNumberOfFreeBytes = static_cast<std::uint64_t>(fs.f_bfree) * unit;
  return TRUE_;
}
