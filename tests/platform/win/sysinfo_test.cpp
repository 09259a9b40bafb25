/*
 * Checks that the version query reports an NT system that the family tests classify as NT 4 or
 * later and XP or later. It also checks that the query refuses a record with the wrong size field
 * or no record at all. The disk-space query must report consistent totals for an existing
 * temporary folder and accept null outputs. For a missing, empty or null path it must fail and
 * leave its outputs untouched.
 */
#include "platform/win/sysinfo.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

TEST(SysInfo, ReportsALaterNtSystem) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_EQ(GetVersionExA(&info), TRUE_);
  // The callers' family tests: Windows 95 and the 9x family are out, NT 4 and XP or
  // later are in, so devices choose function callbacks.
  const bool windowsFamily = info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  const bool nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  const bool isWin95 = windowsFamily && info.dwMajorVersion == 4 && info.dwMinorVersion == 0;
  const bool isWin9x = windowsFamily && info.dwMajorVersion == 4 &&
                       (info.dwMinorVersion == 0 || info.dwMinorVersion == 10 || info.dwMinorVersion > 89);
  const bool isWin2000 = nt && info.dwMajorVersion == 5 && info.dwMinorVersion == 0;
  // With major above 4 this needs a nonzero minor: 5.1 gives true, while 5.0 counts only as
  // isWin2000, so the last expectation holds only for a reported version with a nonzero minor
  // number.
  const bool isWinXPUp = nt && info.dwMajorVersion > 4 && info.dwMinorVersion != 0;
  const bool isWinNT4Up = (nt && info.dwMajorVersion == 4) || isWin2000 || isWinXPUp;
  EXPECT_FALSE(isWin95);
  EXPECT_FALSE(isWin9x);
  EXPECT_TRUE(isWinNT4Up);
  EXPECT_TRUE(isWinXPUp);
}

TEST(SysInfo, VersionRecordNeedsItsSize) {
  OSVERSIONINFOA info{};
  // 20 is not sizeof(info), so the query must refuse the record.
  info.dwOSVersionInfoSize = 20;
  EXPECT_EQ(GetVersionExA(&info), FALSE_);
  EXPECT_EQ(GetVersionExA(nullptr), FALSE_);
}

TEST(SysInfo, DiskSpaceOfAnExistingFolder) {
  testsupport::TempDir dir;
  std::uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  ASSERT_EQ(GetDiskFreeSpaceEx(dir.Path().c_str(), &freeToCaller, &total, &totalFree), TRUE_);
  EXPECT_GT(total, 0u);
  // Space free to the caller cannot exceed the volume's total free space, which cannot exceed its
  // size.
  EXPECT_LE(freeToCaller, totalFree);
  EXPECT_LE(totalFree, total);
  // Outputs the caller does not want may be null.
  EXPECT_EQ(GetDiskFreeSpaceEx(dir.Path().c_str(), nullptr, &total, nullptr), TRUE_);
}

TEST(SysInfo, DiskSpaceOfAMissingFolderFails) {
  testsupport::TempDir dir;
  // The sentinel values show that a failed query writes nothing to its outputs.
  std::uint64_t freeToCaller = 123, total = 456;
  EXPECT_EQ(GetDiskFreeSpaceEx((dir.Path() / "missing" / "deeper").c_str(), &freeToCaller, &total, nullptr), FALSE_);
  EXPECT_EQ(freeToCaller, 123u);
  EXPECT_EQ(total, 456u);
  EXPECT_EQ(GetDiskFreeSpaceEx("", &freeToCaller, &total, nullptr), FALSE_);
  EXPECT_EQ(GetDiskFreeSpaceEx(nullptr, &freeToCaller, &total, nullptr), FALSE_);
}

}  // namespace
