// Output names of the tracks and the clearing of the way for them.
#include "ripper/track_file_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/vcl/exceptions.h"
#include "support/temp_dir.h"

namespace {

TEST(TrackFileName, CutsOnlyTheExtensionOfTheNamePart) {
  struct Case {
    const char* Chosen;
    int Index;
    const char* Name;
  };
  const Case Cases[] = {
      {"/rips/Album.wav", 2, "/rips/Album03.wav"},       {"/my.rips/Album.wav", 2, "/my.rips/Album03.wav"},
      {"/rips/Album", 2, "/rips/Album03.wav"},           {"/my.rips/Album", 0, "/my.rips/Album01.wav"},
      {"/rips/Album.", 4, "/rips/Album05.wav"},          {"/rips/Live.2024.wav", 6, "/rips/Live.202407.wav"},
      {"Album.wav", 98, "Album99.wav"},                  {"/rips/Album.wav", 99, "/rips/Album100.wav"},
  };
  for (const Case& C : Cases) EXPECT_EQ(TrackFileName(C.Chosen, C.Index), C.Name) << C.Chosen;
}

TEST(TrackFileName, AnOldFileIsDeletedAFolderNever) {
  testsupport::TempDir Dir;
  const std::string File = Dir.File("Album01.wav");
  std::ofstream(File) << "old";
  RemoveOldTrackFile(File);
  EXPECT_FALSE(std::filesystem::exists(File));
  RemoveOldTrackFile(File);  // nothing there: nothing to do

  const std::string Folder = Dir.File("Album02.wav");
  std::filesystem::create_directory(Folder);
  EXPECT_THROW(RemoveOldTrackFile(Folder), Exception);
  EXPECT_TRUE(std::filesystem::is_directory(Folder)) << "an empty folder of the track's name stays";

  const std::string Target = Dir.File("keep.wav");
  std::ofstream(Target) << "keep";
  const std::string Link = Dir.File("Album03.wav");
  std::filesystem::create_symlink(Target, Link);
  RemoveOldTrackFile(Link);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Link)));
  EXPECT_TRUE(std::filesystem::exists(Target)) << "the link goes, not what it points at";
}

}  // namespace
