/*
 * Checks the file helpers against a real temporary folder. AdjustTrailingBackslash adds or removes
 * a trailing separator depending on a mode argument. GetFileSizeByName returns 64-bit sizes, with
 * -1 for a path it cannot find. GetDiskSpace and HasFreeDiskSpace work from the folder that would
 * hold a path, so the file itself need not exist yet.
 */
#include "engine/file_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(FileUtils, TrailingSeparators) {
  // Add 1 makes sure the path ends in one separator, and Add 0 removes one trailing separator
  // ("/music/in//" becomes "/music/in/"). Any other value, such as 2, returns the path unchanged.
  // Both '/' and '\\' count as separators, and an empty path stays empty in every mode.
  struct Case {
    const char* Path;
    int Add;
    const char* Result;
  } const Cases[] = {
      {"/music/in", 1, "/music/in/"}, {"/music/in/", 1, "/music/in/"}, {"C:\\Music\\", 1, "C:\\Music\\"},
      {"/music/in//", 0, "/music/in/"}, {"/music/in", 0, "/music/in"}, {"C:\\Music\\", 0, "C:\\Music"},
      {"/music/in", 2, "/music/in"},    {"", 1, ""},                   {"", 0, ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(AdjustTrailingBackslash(C.Path, C.Add), C.Result) << C.Path << " " << C.Add;
}

TEST(FileUtils, SizesAreSixtyFourBit) {
  testsupport::TempDir Dir;
  {
    std::ofstream(Dir.File("small.wav"), std::ios::binary) << std::string(1234, 'x');
  }
  EXPECT_EQ(GetFileSizeByName(Dir.File("small.wav")), 1234);
  // A sparse file of 5 GiB: a 32-bit size would come back wrong or as "not found".
  const std::int64_t Big = std::int64_t{5} << 30;
  {
    std::ofstream(Dir.File("big.wav"), std::ios::binary);
  }
  // resize_file extends the empty file without writing its contents.
  std::filesystem::resize_file(Dir.File("big.wav"), static_cast<std::uintmax_t>(Big));
  EXPECT_EQ(GetFileSizeByName(Dir.File("big.wav")), Big);
  EXPECT_EQ(GetFileSizeByName(Dir.File("missing.wav")), -1);
  EXPECT_EQ(GetFileSizeByName(""), -1);
  // A folder reports size 0, not the -1 used for a missing path.
  EXPECT_EQ(GetFileSizeByName(Dir.Path().string()), 0);
}

TEST(FileUtils, DiskSpaceOfAFilesFolder) {
  testsupport::TempDir Dir;
  std::int64_t Free = -1, Total = -1;
  ASSERT_TRUE(GetDiskSpace(Dir.File("not yet written.wav"), Free, Total));
  EXPECT_GT(Total, 0);
  EXPECT_GE(Free, 0);
  EXPECT_LE(Free, Total);
  EXPECT_TRUE(HasFreeDiskSpace(Dir.File("out.wav"), 0));
  // No disk reports INT64_MAX free bytes, so this check must fail.
  EXPECT_FALSE(HasFreeDiskSpace(Dir.File("out.wav"), std::numeric_limits<std::int64_t>::max()));

  // When the folder is missing, the outputs are overwritten with Free 0 and Total 1 rather than
  // left at the earlier values.
  EXPECT_FALSE(GetDiskSpace(Dir.File("no such folder/out.wav"), Free, Total));
  EXPECT_EQ(Free, 0);
  EXPECT_EQ(Total, 1);
  EXPECT_FALSE(HasFreeDiskSpace(Dir.File("no such folder/out.wav"), 0));
}

}  // namespace
