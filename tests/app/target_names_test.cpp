// Target names of the tools: the real extension replaced, and a target that would write
// over its source recognised however it is reached.
#include "app/logic/target_names.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// ReplaceExtension puts the tail in place of the last name's extension only: "v1.2/track" keeps
// its folder's dot and gets the tail appended, "two.dots.mp3" loses just ".mp3", and ".hidden",
// whose only dot leads the name, counts as having none.
TEST(TargetNames, TheRealExtensionOfTheLastNameIsReplaced) {
  const struct {
    const char* Source;
    const char* Tail;
    const char* Target;
  } Cases[] = {
      {"/music/take1.wav", ".Mp3", "/music/take1.Mp3"},
      {"/music/song.wave", ".Mp3", "/music/song.Mp3"},
      {"/music/x.flac", "_EQ.Mp3", "/music/x_EQ.Mp3"},
      {"/music/no extension", ".Mp3", "/music/no extension.Mp3"},
      {"/music/v1.2/track", ".wav", "/music/v1.2/track.wav"},
      {"/music/two.dots.mp3", ".wav", "/music/two.dots.wav"},
      {"/music/.hidden", ".wav", "/music/.hidden.wav"},
      {"bare.mp3", ".wav", "bare.wav"},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Target, ReplaceExtension(C.Source, C.Tail)) << C.Source;
  EXPECT_EQ("take1.wav", NameWithoutFolder("/music/take1.wav"));
  EXPECT_EQ("/music", FolderOf("/music/take1.wav"));
  // A bare name has no folder, so FolderOf answers an empty string rather than ".".
  EXPECT_EQ("", FolderOf("take1.wav"));
}

TEST(TargetNames, ATargetReachingTheSourceIsRecognised) {
  testsupport::TempDir Dir;
  const std::string Source = Dir.File("song.wav");
  std::ofstream(Source) << "RIFF";
  fs::create_directory(Dir.File("sub"));
  fs::create_symlink(Source, Dir.File("link.wav"));
  // The hard link must exist, or the hard.wav case proves nothing.
  ASSERT_EQ(0, ::link(Source.c_str(), Dir.File("hard.wav").c_str()));
  std::ofstream(Dir.File("other.wav")) << "RIFF";
  // Each case marked true reaches song.wav another way: a detour through sub/.., a ./ step, a
  // symbolic link or a hard link. other.wav holds the same bytes but is another file, and targets
  // that don't exist count as not the source.
  const struct {
    std::string Target;
    bool Same;
  } Cases[] = {
      {Source, true},
      {Dir.File("sub/../song.wav"), true},
      {Dir.File("./song.wav"), true},
      {Dir.File("link.wav"), true},
      {Dir.File("hard.wav"), true},
      {Dir.File("other.wav"), false},
      {Dir.File("song.Mp3"), false},
      {Dir.File("missing/song.wav"), false},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Same, ResolvesToSource(Source, C.Target)) << C.Target;
}

}  // namespace
