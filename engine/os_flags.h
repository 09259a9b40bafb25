#pragma once
// Operating-system family flags, taken once from the system's version record. They pick
// callback modes (function callbacks on the NT family; window callbacks refused nowhere,
// the callback mode refused unless Windows 95) and the font height form of scale texts.

#include "platform/win/types.h"

struct TOsFlags {
  bool IsWin95 = false;
  bool IsWin9x = false;
  bool IsWin2000 = false;
  bool IsWinXPUp = false;
  bool IsWinNT4Up = false;
};

// The flags for a version record. NT versions from 6 on count as XP and later whatever
// their minor number (6.0, 10.0), so they also belong to the NT 4 and later group.
TOsFlags OsFlagsFromVersion(DWORD PlatformId, DWORD MajorVersion, DWORD MinorVersion);

// The flags of the running system, read on first use; any thread.
const TOsFlags& OsFlags();
inline bool IsWin95() { return OsFlags().IsWin95; }
inline bool IsWin9x() { return OsFlags().IsWin9x; }
inline bool IsWin2000() { return OsFlags().IsWin2000; }
inline bool IsWinXPUp() { return OsFlags().IsWinXPUp; }
inline bool IsWinNT4Up() { return OsFlags().IsWinNT4Up; }
