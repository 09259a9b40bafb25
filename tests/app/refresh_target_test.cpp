// The refresher's target names and the "_EQ" mark, as plain functions.
#include "app/logic/refresh_target.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// Each case drops only the base name's last extension, adds "_EQ" and the kind's own extension:
// "/m/live.at.home.mp2" keeps "live.at.home", and dots in a folder ("/a.b/c") count for nothing.
TEST(RefreshTarget, TheRealExtensionOfTheBaseNameGivesWayToEqAndTheNewOne) {
  struct TCase {
    const char* Source;
    TRefreshKind Kind;
    const char* Target;
  };
  const TCase cases[] = {
      {"/music/song.mp3", TRefreshKind::rkMp3, "/music/song_EQ.Mp3"},
      {"/music/x.wav", TRefreshKind::rkWav, "/music/x_EQ.Wav"},
      {"x.flac", TRefreshKind::rkMp3, "x_EQ.Mp3"},
      {"/a/b", TRefreshKind::rkMp3, "/a/b_EQ.Mp3"},
      {"/a.b/c", TRefreshKind::rkWav, "/a.b/c_EQ.Wav"},
      {"/m/live.at.home.mp2", TRefreshKind::rkWav, "/m/live.at.home_EQ.Wav"},
      {"/m/.hidden", TRefreshKind::rkMp3, "/m/.hidden_EQ.Mp3"},
      {"/m/song_EQ.Mp3", TRefreshKind::rkMp3, "/m/song_EQ_EQ.Mp3"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Target, RefreshTargetName(c.Source, c.Kind)) << c.Source;
}

// The mark is matched without regard to case and only at the very end of the base name; a folder
// ending in "_EQ" or a suffix after the mark leaves the name unmarked.
TEST(RefreshTarget, OnlyABaseNameEndingInEqMarksARenderedFile) {
  struct TCase {
    const char* Name;
    bool Marked;
  };
  const TCase cases[] = {
      {"/m/song_EQ.Mp3", true},         {"/m/song_eq.wav", true},      {"/m/x_Eq", true},
      {"/m/song.mp3", false},           {"/m/live_equinox.mp3", false}, {"/m/old_eq/song.mp3", false},
      {"/m/A_EQ.d/song.wav", false},    {"/m/song_EQ (1).mp3", false}, {"/m/eq.mp3", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Marked, IsEqualizedName(c.Name)) << c.Name;
}

TEST(RefreshTarget, ATargetThatIsTheSourceOrALinkToItIsTheSource) {
  testsupport::TempDir dir;
  const std::string source = dir.File("x.wav");
  // "sub" must exist for "sub/../x.wav" to resolve to the source.
  std::filesystem::create_directory(dir.File("sub"));
  { std::ofstream(source) << "RIFF"; }
  // A link named as the target counts as the source itself.
  std::filesystem::create_symlink(source, dir.File("x_EQ.Wav"));
  EXPECT_TRUE(ResolvesToSource(source, dir.File("x_EQ.Wav")));
  EXPECT_TRUE(ResolvesToSource(source, dir.File("sub/../x.wav")));
  EXPECT_FALSE(ResolvesToSource(source, dir.File("y_EQ.Wav")));
  { std::ofstream(dir.File("z_EQ.Wav")) << "RIFF"; }
  // Same bytes in a separate file are not the source: identity, not content, decides.
  EXPECT_FALSE(ResolvesToSource(source, dir.File("z_EQ.Wav")));
}

}  // namespace
