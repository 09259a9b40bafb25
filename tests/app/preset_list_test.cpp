// The preset name list changed by name, never rewritten from memory: two programs adding at
// once keep every name, and a list that can't be read whole is refused and left as it is.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logic/preset_list.h"
#include "app/logic/user_data.h"
#include "platform/vcl/exceptions.h"
#include "support/child_processes.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileText;

TEST(PresetList, TwoProcessesAddingAtOnceKeepEveryNameAndWhatTheFileHeld) {
  testsupport::TempDir Dir;
  const std::string List = Dir.File("Equalizer.cob");
  // A list as an editor may leave it: LF ends, no end on the last line, a blank line.
  std::ofstream(List, std::ios::binary) << "Default\n\nRock";
  constexpr int kPerProcess = 150;
  for (int Code : testsupport::RunInChildProcesses(2, [&](int P) {
         try {
           for (int i = 0; i < kPerProcess; ++i) AddPresetName(List, "P" + std::to_string(P) + " " + std::to_string(i));
         } catch (const Exception&) {
           return 1;
         }
         return 0;
       }))
    EXPECT_EQ(0, Code);
  const std::vector<std::string> Names = AddPresetName(List, "rock");
  ASSERT_EQ(3u + 2 * kPerProcess, Names.size()) << "\"rock\" is \"Rock\", which the list holds";
  EXPECT_EQ((std::vector<std::string>{"Default", "", "Rock"}), std::vector<std::string>(Names.begin(), Names.begin() + 3));
  // Each process's names in its own order.
  for (int P = 0; P < 2; ++P) {
    auto At = Names.begin();
    for (int i = 0; i < kPerProcess; ++i) {
      At = std::find(At, Names.end(), "P" + std::to_string(P) + " " + std::to_string(i));
      EXPECT_NE(Names.end(), At) << "P" << P << " " << i;
    }
  }
}

TEST(PresetList, TakingANameOutKeepsTheOthersAndAMissingNameWritesNothing) {
  testsupport::TempDir Dir;
  const std::string List = Dir.File("Equalizer.cob");
  std::ofstream(List, std::ios::binary) << "Default\r\nHall\r\nRock\r\nHall\r\n";
  EXPECT_EQ((std::vector<std::string>{"Default", "Rock", "Hall"}), RemovePresetName(List, "HALL"));
  EXPECT_EQ("Default\r\nRock\r\nHall\r\n", FileText(List));
  const auto Before = fs::last_write_time(List);
  EXPECT_EQ((std::vector<std::string>{"Default", "Rock", "Hall"}), RemovePresetName(List, "Jazz"));
  EXPECT_EQ(Before, fs::last_write_time(List));
  // A missing list starts empty; one that stays missing is not made.
  EXPECT_EQ(std::vector<std::string>{}, RemovePresetName(Dir.File("missing.cob"), "Rock"));
  EXPECT_FALSE(fs::exists(Dir.File("missing.cob")));
  EXPECT_EQ(std::vector<std::string>{"Mine"}, AddPresetName(Dir.File("new.cob"), "Mine"));
  EXPECT_EQ("Mine\r\n", FileText(Dir.File("new.cob")));
}

// Whoever runs the test: a folder in the list's place and a path through a regular file
// can't be written by root either.
TEST(PresetList, AListThatCantBeReadWholeIsRefusedByNameAndLeftAsItIs) {
  testsupport::TempDir Dir;
  const std::string Big = Dir.File("big/Equalizer.cob");
  fs::create_directories(Dir.File("big"));
  std::ofstream(Big) << "Default\r\n";
  fs::resize_file(Big, 100u << 20);
  fs::create_directories(Dir.File("folder/Equalizer.cob"));
  std::ofstream(Dir.File("file")) << "a regular file";
  struct Case {
    std::string List, Reason;
  };
  const std::vector<Case> Cases = {
      {Big, "it is larger than " + std::to_string(kUserFileSizeLimit >> 20) + " MiB and was not read"},
      {Dir.File("folder/Equalizer.cob"), "a folder has that name"},
      {Dir.File("file/Equalizer.cob"), "Not a directory"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.List);
    for (const auto& Change : {std::function<void()>([&] { AddPresetName(C.List, "Mine"); }),
                               std::function<void()>([&] { RemovePresetName(C.List, "Default"); })}) {
      try {
        Change();
        ADD_FAILURE() << "not refused";
      } catch (const EFCreateError& E) {
        EXPECT_EQ("Unable to write to " + C.List + ": " + C.Reason, E.Message());
      }
    }
  }
  EXPECT_EQ(100u << 20, fs::file_size(Big));
  EXPECT_EQ("Default\r\n", FileText(Big).substr(0, 9));
  EXPECT_TRUE(fs::is_directory(Dir.File("folder/Equalizer.cob")));
}

}  // namespace
