/*
 * Checks the file-replacement helpers against a real scratch folder: creating a file only where
 * none exists, making hidden temporaries beside a target, telling the helpers' own temporary names
 * from other names, and removing temporaries whose process has ended. EndedPid gives a process
 * number with no running process behind it, so a test can plant stale temporaries next to live
 * ones that carry this process's own number. Names lists the folder after each step, so each test
 * checks exactly which files remain. Two temporary forms are used: hidden ".target.pid-counter"
 * names with a fixed suffix, and "target.tmp-pid-counter" names.
 */
#include "platform/win/file_replace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The pid of a process that has ended and been reaped: no process runs under it now.
long EndedPid() {
  // The child exits at once and waitpid reaps it. Until the system hands the number out again, no
  // process runs under it, so temporaries that carry it count as stale.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Only the file's existence matters to the tests, so one byte is enough.
void Touch(const std::string& Name) { std::ofstream(Name) << "x"; }

std::set<std::string> Names(const fs::path& Folder) {
  std::set<std::string> names;
  // The set holds bare file names, so comparisons ignore both the folder path and the order in
  // which the directory is read.
  for (const auto& entry : fs::directory_iterator(Folder)) names.insert(entry.path().filename().string());
  return names;
}

// A file made only where none is: a name already taken keeps its file, and no temporary is
// left either way.
TEST(FileReplace, ACreatedFileIsWholeAndNeverTakesTheNameOfOneThatIsThere) {
  testsupport::TempDir dir;
  const std::string made = dir.File("made.set");
  EXPECT_EQ(0, CreateFileWithContents(made, "shipped"));
  EXPECT_EQ("shipped", testsupport::FileText(made));
  // A name that is already taken gives EEXIST, and the first file's text stays as it was.
  EXPECT_EQ(EEXIST, CreateFileWithContents(made, "second"));
  EXPECT_EQ("shipped", testsupport::FileText(made));
  // A missing parent folder gives ENOENT rather than creating the folder.
  EXPECT_EQ(ENOENT, CreateFileWithContents(dir.File("no folder/made.set"), "shipped"));
  // Only the target is left, so neither the successful create nor either failed one leaves a
  // temporary behind.
  EXPECT_EQ((std::set<std::string>{"made.set"}), Names(dir.Path()));
}

TEST(FileReplace, TemporariesAreHiddenBesideTheTargetAndRecognisedAsOurs) {
  testsupport::TempDir dir;
  std::string first, second;
  const int a = CreateTemporaryBeside(dir.File("song_EQ.Mp3"), 0600, first);
  // Two calls for the same target must still give distinct names, so concurrent writers in one
  // process never share a temporary.
  const int b = CreateTemporaryBeside(dir.File("song_EQ.Mp3"), 0600, second);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ::close(a);
  ::close(b);
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).parent_path(), dir.Path());
  // rfind with position 0 tests for a prefix: a dot, the target's name with its case kept, then a
  // dot.
  EXPECT_EQ(fs::path(first).filename().string().rfind(".song_EQ.Mp3.", 0), 0u) << first;
  long pid = 0;
  // IsTemporaryName also parses the process number out of the name, and it must match the process
  // that made the temporary.
  ASSERT_TRUE(IsTemporaryName(first, pid));
  EXPECT_EQ(pid, ::getpid());

  std::string none;
  // A missing folder gives a negative result, with the cause left in errno.
  EXPECT_LT(CreateTemporaryBeside(dir.File("missing/x.wav"), 0600, none), 0);
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileReplace, OnlyOurOwnNamesCountAsTemporaries) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {".a.wav.12-0.auralux-tmp", true},
      {"/m/.a.wav.12-7.auralux-tmp", true},
      {"a.wav.12-0.auralux-tmp", false},     // not hidden: a user's name
      {".a.wav.auralux-tmp", false},         // no process
      {".a.wav.12.auralux-tmp", false},      // no counter
      {".a.wav.x12-0.auralux-tmp", false},
      {".a.wav.12-0-1.auralux-tmp", false},
      {".a.wav.12-0.auralux-tmp.bak", false},
      {".a.wav.tmp-12-0", false},
      {".12-0.auralux-tmp", false},           // no target name
  };
  // A name counts only if it is hidden, keeps a target part, has a numeric pid and a numeric
  // counter joined by one dash, and ends exactly in the suffix. A leading folder path does not
  // matter.
  for (const Case& c : cases) {
    long pid = 0;
    EXPECT_EQ(IsTemporaryName(c.name, pid), c.ours) << c.name;
  }
}

TEST(FileReplace, AReplaceRemovesItsTargetsTemporariesOfEndedProcessesOnly) {
  testsupport::TempDir dir;
  const std::string target = dir.File("Equalizer.dat");
  // The three temporaries differ in one way each: the target and an ended process, the target and
  // this live process, and another target with an ended process.
  const std::string dead = ".Equalizer.dat." + std::to_string(EndedPid()) + "-3.auralux-tmp";
  const std::string live = ".Equalizer.dat." + std::to_string(::getpid()) + "-999.auralux-tmp";
  const std::string other = ".Default.prj." + std::to_string(EndedPid()) + "-1.auralux-tmp";
  for (const auto& name : {dead, live, other, std::string("Equalizer.dat.tmp-1-1"), std::string("notes.txt")})
    Touch(dir.File(name));

  // The replace removes only the dead temporary of its own target. The live one stays because this
  // process still runs, the other target's temporary stays, and "tmp-1-1" stays because process 1
  // is running.
  ASSERT_EQ(ReplaceFileContents(target, "new"), 0);
  EXPECT_EQ(testsupport::FileText(target), "new");
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"Equalizer.dat", live, other, "Equalizer.dat.tmp-1-1",
                                                       "notes.txt"}));

  // The folder-wide sweep also takes the other target's temporary from an ended process. The live
  // temporary and the files that are not temporaries remain.
  RemoveStaleTemporaries(dir.Path().string());
  EXPECT_EQ(Names(dir.Path()),
            (std::set<std::string>{"Equalizer.dat", live, "Equalizer.dat.tmp-1-1", "notes.txt"}));
}

TEST(FileReplace, TemporariesOfEarlierVersionsGoWhenTheirProcessIsGone) {
  testsupport::TempDir dir;
  const std::string dead = std::to_string(EndedPid());
  const std::string live = std::to_string(::getpid());
  // "notes.tmp-dead" has no counter and "notes.tmp-x-1" has no numeric pid, so neither has the
  // tmp-pid-counter shape and both must survive every cleanup.
  for (const std::string& name : {"Equalizer.dat.tmp-" + dead + "-4", "Equalizer.dat.tmp-" + live + "-4",
                                  "Default.prj.tmp-" + dead + "-0", "notes.tmp-" + dead, std::string("notes.tmp-x-1"),
                                  std::string("Equalizer.dat")})
    Touch(dir.File(name));

  // Only "Equalizer.dat.tmp-dead-4" goes here, because the replace looks only at its own target's
  // names.
  ASSERT_EQ(ReplaceFileContents(dir.File("Equalizer.dat"), "new"), 0);
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"Equalizer.dat", "Equalizer.dat.tmp-" + live + "-4",
                                                       "Default.prj.tmp-" + dead + "-0", "notes.tmp-" + dead,
                                                       "notes.tmp-x-1"}))
      << "the replace takes its own target's";
  RemoveStaleTemporaries(dir.Path().string());
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"Equalizer.dat", "Equalizer.dat.tmp-" + live + "-4",
                                                       "notes.tmp-" + dead, "notes.tmp-x-1"}))
      << "the sweep takes every one whose process is gone, and no other file";
}

}  // namespace
