/*
 * Checks how OsFlagsFromVersion turns a platform id and a major.minor version into the five family
 * flags, using a table where each row gives the expected flags. It then checks, through the global
 * query functions, that the machine running the tests reports itself as a modern NT system.
 */
#include "engine/os_flags.h"

#include <gtest/gtest.h>

#include "platform/win/sysinfo.h"

namespace {

TEST(OsFlags, FamiliesByVersion) {
  // W and N shorten the two platform ids so that each case row fits on one line.
  constexpr DWORD W = VER_PLATFORM_WIN32_WINDOWS, N = VER_PLATFORM_WIN32_NT;
  struct Case {
    DWORD Platform, Major, Minor;
    bool Win95, Win9x, Win2000, XPUp, NT4Up;
  } const Cases[] = {
      {W, 4, 0, true, true, false, false, false},    {W, 4, 10, false, true, false, false, false},
      {W, 4, 90, false, true, false, false, false},  {W, 4, 50, false, false, false, false, false},
      {N, 3, 51, false, false, false, false, false}, {N, 4, 0, false, false, false, false, true},
      {N, 5, 0, false, false, true, false, true},    {N, 5, 1, false, false, false, true, true},
      // Later systems with minor version 0 still belong to the modern family.
      {N, 6, 0, false, false, false, true, true},    {N, 10, 0, false, false, false, true, true},
      {VER_PLATFORM_WIN32s, 4, 0, false, false, false, false, false},
  };
  for (const auto& C : Cases) {
    const TOsFlags F = OsFlagsFromVersion(C.Platform, C.Major, C.Minor);
    // Where is streamed after each expectation, so a failed flag reports the platform number and
    // the major.minor version that produced it.
    const auto Where = ::testing::Message() << C.Platform << " " << C.Major << "." << C.Minor;
    EXPECT_EQ(F.IsWin95, C.Win95) << Where;
    EXPECT_EQ(F.IsWin9x, C.Win9x) << Where;
    EXPECT_EQ(F.IsWin2000, C.Win2000) << Where;
    EXPECT_EQ(F.IsWinXPUp, C.XPUp) << Where;
    EXPECT_EQ(F.IsWinNT4Up, C.NT4Up) << Where;
  }
}

// This depends on the host: it passes only on an NT 4 or later system that is also XP or newer.
TEST(OsFlags, ThisSystemIsAModernNtSystem) {
  EXPECT_FALSE(IsWin95());
  EXPECT_FALSE(IsWin9x());
  EXPECT_TRUE(IsWinNT4Up());
  EXPECT_TRUE(IsWinXPUp());
}

}  // namespace
