/*
 * Derives the family flags from a platform id and version numbers, and caches the running system's
 * flags in a function-local static built on first call.
 */
#include "engine/os_flags.h"

#include "platform/win/sysinfo.h"

TOsFlags OsFlagsFromVersion(DWORD PlatformId, DWORD MajorVersion, DWORD MinorVersion) {
  TOsFlags F;
  if (PlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    F.IsWin95 = MajorVersion == 4 && MinorVersion == 0;
    F.IsWin9x = MajorVersion == 4 && (MinorVersion == 0 || MinorVersion == 10 || MinorVersion > 89);
  } else if (PlatformId == VER_PLATFORM_WIN32_NT) {
    F.IsWin2000 = MajorVersion == 5 && MinorVersion == 0;
    // 5.1 and 5.2 pass the first clause; 5.0 fails both clauses; 6.0 passes by the second.
    F.IsWinXPUp = (MajorVersion > 4 && MinorVersion != 0) || MajorVersion > 5;
    F.IsWinNT4Up = MajorVersion == 4 || F.IsWin2000 || F.IsWinXPUp;
  }
  return F;
}

const TOsFlags& OsFlags() {
  static const TOsFlags Flags = [] {
    OSVERSIONINFOA Info{};
    Info.dwOSVersionInfoSize = sizeof Info;
    // If the version query fails, every flag stays false.
    if (!GetVersionExA(&Info)) return TOsFlags{};
    return OsFlagsFromVersion(Info.dwPlatformId, Info.dwMajorVersion, Info.dwMinorVersion);
  }();
  return Flags;
}
