/*
 * Tests how the program locates files: the program folder, taken from the executable's link unless
 * a home variable overrides it; case-insensitive resolution of Windows-style names against that
 * folder; the search for programs along PATH; Windows-style file masks; and the order in which
 * environment variables choose the user data folder. Each test changes the environment, the
 * current folder or the executable link only through scoped helpers, or restores them by hand
 * before it ends, so later tests see the process as it was.
 */
#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/win/scoped_home.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, then writes a one-byte file, so resolution has a real entry to
// match.
void Touch(const fs::path& File) {
  fs::create_directories(File.parent_path());
  std::ofstream(File) << "x";
}

TEST(Paths, ProgramFolderIsTheExecutablesFolderUnlessHomeIsSet) {
  {
    // An empty home value counts as unset, which leaves the folder of /proc/self/exe.
    testsupport::ScopedHome home("");
    EXPECT_EQ(ProgramFolder(), fs::read_symlink("/proc/self/exe").parent_path().string());
  }
  testsupport::TempDir dir;
  // The trailing slash on the home value does not appear in the result.
  testsupport::ScopedHome home(dir.Path().string() + "/");
  EXPECT_EQ(ProgramFolder(), dir.Path().string());
}

// The current folder stands in for nothing: a relative $AURALUX_HOME is not taken, and an
// executable whose name can't be read leaves no program folder, so a name in it names
// nothing while an absolute name still resolves.
TEST(Paths, TheCurrentFolderNeverStandsInForTheProgramFolder) {
  testsupport::TempDir dir;
  Touch(dir.Path() / "Skins" / "a.skn");
  const std::string exeFolder = fs::read_symlink("/proc/self/exe").parent_path().string();
  const fs::path before = fs::current_path();
  // The current folder now holds Skins/a.skn, so any fallback to it would show up in the results
  // below.
  fs::current_path(dir.Path());
  {
    // A relative home value is ignored rather than resolved against the current folder.
    testsupport::ScopedHome home("skins");
    EXPECT_EQ(ProgramFolder(), exeFolder);
  }
  testsupport::ScopedHome home("");
  // Pointing the link at a path that does not exist leaves the executable's name unreadable; the
  // old link that is returned gets put back at the end.
  const std::string link = SetExecutableLinkForTest((dir.Path() / "no-such-link").string());
  EXPECT_EQ(ProgramFolder(), "");
  EXPECT_EQ(ResolveProgramPath("skins\\a.skn"), "");
  EXPECT_EQ(ResolveProgramPath(""), "");
  // An absolute name still resolves without a program folder, with each part's case taken from the
  // disk.
  EXPECT_EQ(ResolveProgramPath(dir.Path().string() + "/skins/A.SKN"), dir.Path().string() + "/Skins/a.skn");
  SetExecutableLinkForTest(link);
  fs::current_path(before);
  EXPECT_EQ(ProgramFolder(), exeFolder);
}

TEST(Paths, NamesResolveAgainstTheProgramFolderWithoutRegardToCase) {
  testsupport::TempDir dir;
  const std::string root = dir.Path().string();
  Touch(dir.Path() / "Project" / "Default.prj");
  Touch(dir.Path() / "skins" / "MXSKIN56.SKN");
  Touch(dir.Path() / "Case" / "a.txt");
  Touch(dir.Path() / "Case" / "A.TXT");
  testsupport::ScopedHome home(root);

  struct Case {
    const char* name;
    std::string expected;
  };
  // Each part matches an existing entry without regard to case. From the first part with no match
  // onward, the given spelling is kept, so a new file gets a predictable path. A trailing
  // separator survives, and an empty name gives the folder itself.
  const Case cases[] = {
      {"PROJECT\\default.PRJ", root + "/Project/Default.prj"},
      {"Project\\Default.prj", root + "/Project/Default.prj"},
      {"skins\\mxskin56.skn", root + "/skins/MXSKIN56.SKN"},
      {"skins/MxSkin56.Skn", root + "/skins/MXSKIN56.SKN"},
      {"CASE\\A.TXT", root + "/Case/A.TXT"},  // an exact match wins over another case
      {"project\\New\\Preset.PRE", root + "/Project/New/Preset.PRE"},
      {"Missing\\Default.prj", root + "/Missing/Default.prj"},
      {"PROJECT\\", root + "/Project/"},
      {"", root},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveProgramPath(c.name), c.expected) << c.name;
}

TEST(Paths, AbsoluteNamesAreMatchedFromTheRoot) {
  testsupport::TempDir dir;
  Touch(dir.Path() / "Data" / "Song.WAV");
  // The home points nowhere, so only the absolute path itself can lead to the file.
  testsupport::ScopedHome home("/nonexistent-home");
  std::string upper = (dir.Path() / "DATA" / "song.wav").string();
  EXPECT_EQ(ResolveProgramPath(upper), (dir.Path() / "Data" / "Song.WAV").string());
}

TEST(Paths, TheCurrentFolderIsNeverSearched) {
  testsupport::TempDir home, cwd;
  Touch(cwd.Path() / "Only.here");
  testsupport::ScopedHome scoped(home.Path().string());
  const fs::path before = fs::current_path();
  fs::current_path(cwd.Path());
  const std::string resolved = ResolveProgramPath("ONLY.HERE");
  fs::current_path(before);
  // The name keeps its own spelling under the home folder, even though a file of that name exists
  // in the current folder.
  EXPECT_EQ(resolved, home.Path().string() + "/ONLY.HERE");
}

TEST(Paths, ProgramsAreFoundOnlyInAbsoluteFoldersOfTheSearchPath) {
  testsupport::TempDir dir;
  auto program = [&](const fs::path& File, bool Executable) {
    Touch(File);
    // owner_all includes execute permission; the other kind of file is only readable and writable,
    // so it is not a program.
    fs::permissions(File, Executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  };
  program(dir.Path() / "cwd" / "mixer", true);
  program(dir.Path() / "plain" / "mixer", false);
  fs::create_directories(dir.Path() / "folder" / "mixer");
  program(dir.Path() / "bin" / "mixer", true);
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path() / "cwd");
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      // An empty entry and "." name the current folder; a plain file and a folder are no program.
      {":.:cwd:" + (dir.Path() / "plain").string() + ":" + (dir.Path() / "folder").string() + ":" +
           (dir.Path() / "bin").string() + "/",
       (dir.Path() / "bin" / "mixer").string()},
      {"::.", ""},
      {"", ""},
  };
  // In the first PATH, only the last entry, bin with its trailing slash, yields a program, and the
  // result has no doubled slash; the relative entries are skipped even though the current folder
  // holds an executable mixer.
  for (const Case& c : cases) {
    testsupport::ScopedEnv path("PATH", c.path);
    EXPECT_EQ(c.expected, FindProgramOnSearchPath("mixer")) << c.path;
  }
  testsupport::ScopedEnv path("PATH", (dir.Path() / "bin").string());
  // From the current folder, ../bin/mixer would reach bin/mixer, yet a name containing a separator
  // is refused.
  EXPECT_EQ("", FindProgramOnSearchPath("../bin/mixer")) << "a name, never a path";
  fs::current_path(before);
}

TEST(Paths, MasksMatchNamesAsWindowsDoes) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  // Only ASCII letters fold, one '?' takes one whole UTF-8 character, and '*' backtracks. A mask
  // ending in '.*' also matches a name without a dot, an empty mask matches nothing, and '*'
  // matches even an empty name.
  const Case cases[] = {
      {"Song.MP3", "*.mp3", true},
      {"song.mp3", "*.MP3", true},
      {"song.mp3x", "*.mp3", false},
      {"mp3", "*.mp3", false},
      {"song.mp3.wav", "*.mp3", false},
      {"a.mp3.b.mp3", "*.mp3", true},  // the first '*' must give back what it took
      {"song.mp3", "s?ng.mp3", true},
      {"sng.mp3", "s?ng.mp3", false},
      {"\xC3\xA9.mp3", "?.mp3", true},  // one '?' for a whole UTF-8 character
      {"\xC3\xA9\xC3\xA9.mp3", "?.mp3", false},
      {"\xC3\x89.mp3", "\xC3\xA9.mp3", false},  // only ASCII letters fold
      {"README", "*.*", true},
      {"track", "track.*", true},
      {"track.wav", "track.*", true},
      {"tracks", "track.*", false},
      {"x", "", false},
      {"", "*", true},
      {"a*b", "a*b", true},
      {"axxbyyb", "a*b*b", true},
      {"axxbyy", "a*b*b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " / " << c.mask;
}

}  // namespace

// Sets one variable for a test and puts the old value back.
class ScopedVariable {
 public:
  // The old value is copied before setenv can change the string that getenv returned; a null Value
  // unsets the variable instead.
  ScopedVariable(const char* Name, const char* Value) : name_(Name) {
    if (const char* old = std::getenv(Name)) old_ = old;
    if (Value)
      ::setenv(Name, Value, 1);
    else
      ::unsetenv(Name);
  }
  // Restores according to what was remembered, so a variable that was unset before ends up unset
  // again.
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The cases show the order. A non-empty data-folder variable wins. Otherwise an absolute
// XDG_DATA_HOME is used with a fixed subfolder appended. Otherwise the result is HOME's
// .local/share with that subfolder. An empty data variable and a relative XDG value are both
// ignored, and trailing slashes are dropped.
TEST(Paths, TheUserDataFolderComesFromTheEnvironmentInOrder) {
  ScopedVariable home("HOME", "/home/someone");
  {
    ScopedVariable data("AURALUX_DATA_DIR", nullptr);
    ScopedVariable xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ("/home/someone/.local/share/auralux", UserDataFolder());
  }
  {
    ScopedVariable data("AURALUX_DATA_DIR", "");
    ScopedVariable xdg("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ("/home/someone/.local/share/auralux", UserDataFolder());
  }
  {
    ScopedVariable data("AURALUX_DATA_DIR", nullptr);
    ScopedVariable xdg("XDG_DATA_HOME", "/xdg/");
    EXPECT_EQ("/xdg/auralux", UserDataFolder());
  }
  testsupport::TempDir dir;
  ScopedVariable data("AURALUX_DATA_DIR", (dir.Path().string() + "/").c_str());
  EXPECT_EQ(dir.Path().string(), UserDataFolder());
  Touch(dir.Path() / "Project" / "Default.prj");
  // User data names resolve without regard to case, the same way program names do.
  EXPECT_EQ(dir.Path().string() + "/Project/Default.prj", ResolveUserDataPath("project\\default.PRJ"));
}
