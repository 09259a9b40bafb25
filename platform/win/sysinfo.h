#pragma once
// System facts in the Windows shape. This system reports itself as a later NT system
// (version 6.1), the family whose callers use function callbacks.

#include <cstdint>

#include "platform/win/types.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

// Fills the record; FALSE_ when Info is null or its dwOSVersionInfoSize is too small.
BOOL GetVersionExA(OSVERSIONINFOA* Info);

// Bytes free to the caller, total bytes and free bytes of the file system holding
// DirectoryName (any existing path on it). Each output may be null. FALSE_ when the path
// can't be queried; the outputs are then left alone.
BOOL GetDiskFreeSpaceEx(const char* DirectoryName, std::uint64_t* FreeBytesAvailableToCaller,
                        std::uint64_t* TotalNumberOfBytes, std::uint64_t* TotalNumberOfFreeBytes);
