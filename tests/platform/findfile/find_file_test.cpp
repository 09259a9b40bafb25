/*
 * Tests a folder-search component against real temporary trees. Each test sets criteria, starts
 * Execute, serves the main loop until the finish event arrives, and then checks the matches,
 * folder events and flags that were recorded. The Search wrapper routes all four events into
 * shared vectors and a log, so tests can check event order and the thread each event ran on. Tests
 * can also hook a callback into an event to abort, delete folders or start another search.
 * FindFileTree builds a fixed tree of files with chosen sizes, permissions, dot names and times;
 * the link and bad-folder tests build their own trees.
 */
#include "platform/findfile/find_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t k2000 = 946684800;   // 1 January 2000, UTC
constexpr std::int64_t k2001 = 991353600;   // 1 June 2001
constexpr std::int64_t k2002 = 1009843200;  // 1 January 2002
constexpr std::int64_t k2010 = 1262304000;  // 1 January 2010
// Attribute mask for file rows but no folder rows; tests add faDirectory when folders should be
// listed as matches too.
constexpr unsigned kAllButDirectory = faReadOnly | faHidden | faSysFile | faArchive;

void WriteFile(const fs::path& File, std::size_t Bytes) {
  fs::create_directories(File.parent_path());
  // The temporary stream closes at the end of the statement, so the file has its full size before
  // any search reads it.
  std::ofstream(File, std::ios::binary) << std::string(Bytes, 'x');
}

// Sets the access and modification times; -1 leaves a time as it is.
void SetTimes(const fs::path& File, std::int64_t Accessed, std::int64_t Modified) {
  // utimensat takes the access time first and the modification time second; UTIME_OMIT in tv_nsec
  // keeps that time as it is, so one time can be set alone.
  timespec times[2] = {{Accessed, 0}, {Modified, 0}};
  if (Accessed < 0) times[0].tv_nsec = UTIME_OMIT;
  if (Modified < 0) times[1].tv_nsec = UTIME_OMIT;
  // An ASSERT in a void helper returns only from the helper, so the calling test keeps running
  // after a failure here.
  ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), times, 0), 0) << File;
}

bool RecordsBirthTimes(const fs::path& File) {
  struct statx facts {};
  // A birth time counts only if the call succeeds and STATX_BTIME is still set in the returned
  // mask; file systems without birth times clear that bit, which changes the expected results of
  // the "created" cases.
  return ::statx(AT_FDCWD, File.c_str(), 0, STATX_BTIME, &facts) == 0 && (facts.stx_mask & STATX_BTIME);
}

// A search component and what its events delivered, driven from the test's main thread.
class Search {
 public:
  // Each handler first logs its event and then calls the optional test callback, so a callback
  // already sees its own event in the log; the handlers capture this and write into this object's
  // vectors.
  Search() : find_(new TFindFile(nullptr)) {
    find_->OnSearchBegin = [this](TObject*) { Log("begin"); };
    find_->OnFolderChange = [this](TObject*, const std::string& Folder) {
      folders.push_back(Folder);
      Log("folder " + Folder);
      if (onFolder) onFolder(Folder);
    };
    find_->OnFileMatch = [this](TObject*, const TFileDetails& Info) {
      matches.push_back(Info);
      Log("match " + Info.Location + Info.Name);
      if (onMatch) onMatch(Info);
    };
    find_->OnSearchFinish = [this](TObject*) {
      ++finishes;
      Log("finish");
      if (onFinish) onFinish();
    };
  }
  TFindFile& operator*() const { return *find_; }
  TFindFile* operator->() const { return find_.get(); }
  // Destroys the component but keeps this object and its records, so a test can still read the log
  // afterwards.
  void Free() { find_.reset(); }

  // Runs one search to its end, the main loop served meanwhile.
  void Run() {
    // Counting finishes before Execute lets Run be called again on the same object; the wait ends
    // once one more finish has arrived or its bound runs out.
    const int before = finishes;
    find_->Execute();
    PumpMainLoop(20000, [&] { return finishes > before; });
    ASSERT_GT(finishes, before) << "the search did not finish";
  }

  // The matches as paths below Root, folders ending in a slash.
  std::multiset<std::string> Found(const fs::path& Root) const {
    // Example: Root /r, a match with Location "/r/Album/" and Name "track01.mp3" gives
    // "Album/track01.mp3", and the folder Album gives "Album/"; paths not below Root stay whole,
    // and a multiset keeps duplicates visible.
    const std::string prefix = Root.string() + "/";
    std::multiset<std::string> found;
    for (const TFileDetails& m : matches) {
      std::string path = m.Location + m.Name;
      if (path.compare(0, prefix.size(), prefix) == 0) path.erase(0, prefix.size());
      if (m.Attributes & faDirectory) path += "/";
      found.insert(path);
    }
    return found;
  }

  std::vector<std::string> folders;
  std::vector<TFileDetails> matches;
  int finishes = 0;
  std::vector<std::string> log;
  // One entry per log entry, true when that event ran on the main thread.
  std::vector<bool> onMain;
  // Optional hooks run inside the event, after it is logged; tests use them to abort, delete
  // folders or start a new search.
  std::function<void(const std::string&)> onFolder;
  std::function<void(const TFileDetails&)> onMatch;
  std::function<void()> onFinish;

 private:
  void Log(const std::string& What) {
    log.push_back(What);
    onMain.push_back(IsMainThread());
  }
  TComponentPtr<TFindFile> find_;
};

// The tree the criteria are tried on.
class FindFileTree : public ::testing::Test {
 protected:
  // The sizes put the size bounds exactly on 2048 and 5120, and the dot names stand for hidden
  // entries. The 2001 files carry one old time each, and the files in Album, Album/deep and .cache
  // are reachable only through subfolders.
  void SetUp() override {
    WriteFile(Root() / "song.mp3", 2048);
    WriteFile(Root() / "Loud.MP3", 5120);
    WriteFile(Root() / "voice.wav", 1000);
    WriteFile(Root() / "README", 10);
    WriteFile(Root() / ".hidden.mp3", 100);
    WriteFile(Root() / "locked.mp3", 3000);
    // With no write bit for anyone, the file is expected to report faReadOnly.
    fs::permissions(Root() / "locked.mp3", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    WriteFile(Root() / "written2001.mp3", 100);
    // -1 leaves the access time at its current value, so only the modification time lies in 2001;
    // the next file is the reverse.
    SetTimes(Root() / "written2001.mp3", -1, k2001);
    WriteFile(Root() / "read2001.wav", 100);
    SetTimes(Root() / "read2001.wav", k2001, -1);
    WriteFile(Root() / "Album" / "track01.mp3", 6000);
    WriteFile(Root() / "Album" / "deep" / "track02.WAV", 7000);
    WriteFile(Root() / ".cache" / "cached.mp3", 10);
  }
  fs::path Root() const { return dir_.Path(); }

 private:
  testsupport::TempDir dir_;
};

TEST_F(FindFileTree, CriteriaSelectTheEntriesTheySay) {
  // The eight files directly under Root, which is the result with no pattern and the base
  // attribute mask.
  const std::multiset<std::string> top = {"song.mp3",   "Loud.MP3",   "voice.wav",       "README",
                                          ".hidden.mp3", "locked.mp3", "written2001.mp3", "read2001.wav"};
  auto topWithout = [&](std::initializer_list<std::string> Names) {
    std::multiset<std::string> rest = top;
    for (const std::string& n : Names) rest.erase(n);
    return rest;
  };
  // Decides the expected results of the "created" cases further down.
  const bool birth = RecordsBirthTimes(Root() / "written2001.mp3");
  const std::string root = Root().string();
  // The limits come from the same Unix times given to the files, so the cases at a limit compare
  // exactly equal times.
  const TDateTime in2000 = UnixTimeToDateTime(k2000, 0), in2001 = UnixTimeToDateTime(k2001, 0);
  const TDateTime in2002 = UnixTimeToDateTime(k2002, 0), in2010 = UnixTimeToDateTime(k2010, 0);

  struct Case {
    const char* what;
    std::function<void(TFindFile&)> set;
    std::multiset<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one pattern, any case", [](TFindFile& f) { f.SetFileName("*.mp3"); },
       {"song.mp3", "Loud.MP3", ".hidden.mp3", "locked.mp3", "written2001.mp3"}},
      {"two patterns with blanks", [](TFindFile& f) { f.SetFileName(" *.MP3 ; *.wav "); },
       topWithout({"README"})},
      {"subfolders, hidden ones too",
       [](TFindFile& f) {
         f.SetFileName("*.mp3;*.wav");
         f.SetSubfolders(true);
       },
       [&] {
         // The hidden folder .cache is searched too, so cached.mp3 is found along with the two
         // tracks in Album.
         auto all = topWithout({"README"});
         all.insert({"Album/track01.mp3", "Album/deep/track02.WAV", ".cache/cached.mp3"});
         return all;
       }()},
      {"question mark", [](TFindFile& f) { f.SetFileName("s?ng.*"); }, {"song.mp3"}},
      {"*.* takes names without a dot", [](TFindFile& f) { f.SetFileName("*.*"); }, top},
      {"no pattern takes every name", [](TFindFile&) {}, top},
      {"location written the Windows way",
       [&](TFindFile& f) {
         // Backslashes and the wrong case of ALBUM still have to reach Album, so only the two
         // tracks below it match.
         f.SetLocation(root + "\\ALBUM\\");
         f.SetSubfolders(true);
       },
       {"Album/track01.mp3", "Album/deep/track02.WAV"}},
      {"no location", [](TFindFile& f) { f.SetLocation(""); }, {}},
      {"missing location", [&](TFindFile& f) { f.SetLocation(root + "/missing"); }, {}},
      {"size bounds are inclusive",
       [](TFindFile& f) {
         // 2048 (song) and 5120 (Loud) are on the bounds and included, and 3000 (locked) lies
         // between them; the larger tracks sit in folders that are not searched.
         f.SetMinSize(2048);
         f.SetMaxSize(5120);
       },
       {"song.mp3", "Loud.MP3", "locked.mp3"}},
      {"minimum alone", [](TFindFile& f) { f.SetMinSize(2049); }, {"Loud.MP3", "locked.mp3"}},
      {"maximum alone", [](TFindFile& f) { f.SetMaxSize(2047); },
       {"voice.wav", "README", ".hidden.mp3", "written2001.mp3", "read2001.wav"}},
      {"hidden left out", [](TFindFile& f) { f.SetAttributes(kAllButDirectory & ~faHidden); },
       topWithout({".hidden.mp3"})},
      {"read-only left out", [](TFindFile& f) { f.SetAttributes(kAllButDirectory & ~faReadOnly); },
       topWithout({"locked.mp3"})},
      {"exactly read-only",
       [](TFindFile& f) {
         // With exact attributes, only a file whose attributes equal the given set matches, and
         // locked.mp3 carries faReadOnly alone.
         f.SetAttributes(faReadOnly);
         f.SetExactAttributes(true);
       },
       {"locked.mp3"}},
      {"exactly hidden, subfolders",
       [](TFindFile& f) {
         // cached.mp3 lies in a hidden folder but is not hidden itself, so it does not match.
         f.SetAttributes(faHidden);
         f.SetExactAttributes(true);
         f.SetSubfolders(true);
       },
       {".hidden.mp3"}},
      {"exactly with an attribute Linux lacks",
       [](TFindFile& f) {
         // No file here reports faArchive, so an exact set that includes it matches nothing.
         f.SetAttributes(faReadOnly | faArchive);
         f.SetExactAttributes(true);
       },
       {}},
      {"folder rows beside files", [](TFindFile& f) { f.SetAttributes(kAllButDirectory | faDirectory); },
       [&] {
         // Without subfolders, only the two top-level folders are added as rows.
         auto all = top;
         all.insert({"Album/", ".cache/"});
         return all;
       }()},
      {"exactly folders, subfolders",
       [](TFindFile& f) {
         // .cache also carries faHidden, so an exact faDirectory leaves it out.
         f.SetAttributes(faDirectory);
         f.SetExactAttributes(true);
         f.SetSubfolders(true);
       },
       {"Album/", "Album/deep/"}},
      {"exactly hidden folders",
       [](TFindFile& f) {
         // Only .cache is both a folder and hidden.
         f.SetAttributes(faDirectory | faHidden);
         f.SetExactAttributes(true);
         f.SetSubfolders(true);
       },
       {".cache/"}},
      {"modified before", [&](TFindFile& f) { f.SetDateBefore(TFileDateKind::fdModified, in2010); },
       {"written2001.mp3"}},
      {"modified after", [&](TFindFile& f) { f.SetDateAfter(TFileDateKind::fdModified, in2010); },
       topWithout({"written2001.mp3"})},
      {"modified between",
       [&](TFindFile& f) {
         // k2000 < k2001 < k2002, so only the file written in 2001 falls between the limits.
         f.SetDateAfter(TFileDateKind::fdModified, in2000);
         f.SetDateBefore(TFileDateKind::fdModified, in2002);
       },
       {"written2001.mp3"}},
      {"a limit is not before itself", [&](TFindFile& f) { f.SetDateBefore(TFileDateKind::fdModified, in2001); }, {}},
      {"a limit is not after itself",
       [&](TFindFile& f) {
         // written2001.mp3 was modified exactly at k2001, and the "after" limit excludes that
         // equal time.
         f.SetDateAfter(TFileDateKind::fdModified, in2001);
         f.SetDateBefore(TFileDateKind::fdModified, in2002);
       },
       {}},
      {"accessed before", [&](TFindFile& f) { f.SetDateBefore(TFileDateKind::fdAccessed, in2010); },
       {"read2001.wav"}},
      {"accessed after", [&](TFindFile& f) { f.SetDateAfter(TFileDateKind::fdAccessed, in2010); },
       topWithout({"read2001.wav"})},
      // Created is the birth time where the file system keeps one, else the modification time.
      {"created before", [&](TFindFile& f) { f.SetDateBefore(TFileDateKind::fdCreated, in2010); },
       birth ? std::multiset<std::string>{} : std::multiset<std::string>{"written2001.mp3"}},
      {"created after", [&](TFindFile& f) { f.SetDateAfter(TFileDateKind::fdCreated, in2010); },
       birth ? top : topWithout({"written2001.mp3"})},
      {"cleared limits",
       [&](TFindFile& f) {
         // ClearDateLimits drops both limits, whatever kind of date they were on.
         f.SetDateBefore(TFileDateKind::fdAccessed, in2000);
         f.SetDateAfter(TFileDateKind::fdCreated, in2010);
         f.ClearDateLimits();
       },
       top},
  };

  // A fresh Search per case, so no settings or recorded events carry over from one case to the
  // next.
  for (const Case& c : cases) {
    Search search;
    search->SetLocation(root);
    search->SetAttributes(kAllButDirectory);
    c.set(*search);
    search.Run();
    EXPECT_EQ(search.Found(Root()), c.expected) << c.what;
    // After a normal end, the component reports neither aborted nor busy.
    EXPECT_FALSE(search->GetAborted()) << c.what;
    EXPECT_FALSE(search->GetBusy()) << c.what;
  }
}

TEST_F(FindFileTree, AMatchTellsItsFolderSizeAttributesAndDate) {
  Search search;
  search->SetLocation(Root().string() + "/");
  // Folders included and subfolders off: 8 files plus Album and .cache make the 10 names below.
  search->SetAttributes(kAllButDirectory | faDirectory);
  search.Run();

  std::map<std::string, TFileDetails> byName;
  for (const TFileDetails& m : search.matches) byName[m.Name] = m;
  ASSERT_EQ(byName.size(), 10u);
  for (const auto& [name, m] : byName) {
    // The trailing slash given to SetLocation must not be doubled in Location.
    EXPECT_EQ(m.Location, Root().string() + "/") << name;
    EXPECT_TRUE(fs::exists(m.Location + m.Name)) << name;
  }
  EXPECT_EQ(byName["song.mp3"].Size, 2048);
  // A plain writable file reports no attributes at all.
  EXPECT_EQ(byName["song.mp3"].Attributes, 0u);
  // A folder reports size 0.
  EXPECT_EQ(byName["Album"].Size, 0);
  EXPECT_EQ(byName["Album"].Attributes, unsigned{faDirectory});
  EXPECT_EQ(byName[".cache"].Attributes, unsigned{faDirectory | faHidden});
  EXPECT_EQ(byName["locked.mp3"].Attributes, unsigned{faReadOnly});
  EXPECT_EQ(byName[".hidden.mp3"].Attributes, unsigned{faHidden});
  EXPECT_EQ(byName["written2001.mp3"].ModifiedTime, UnixTimeToDateTime(k2001, 0));
}

TEST_F(FindFileTree, EveryEventRunsOnTheMainThreadInOrder) {
  Search search;
  search->SetLocation(Root().string());
  search->SetFileName("*.mp3;*.wav");
  search->SetSubfolders(true);
  // Begin is delivered inside Execute; the log holding one entry right after it shows that the
  // folder and match events wait for the main loop.
  search->Execute();
  // Begin runs inside Execute; the end waits for the main loop.
  ASSERT_EQ(search.log.size(), 1u);
  EXPECT_EQ(search.log.front(), "begin");
  EXPECT_TRUE(search->GetBusy());
  PumpMainLoop(20000, [&] { return search.finishes > 0; });
  ASSERT_EQ(search.finishes, 1);

  EXPECT_EQ(search.log.back(), "finish");
  // Every logged event ran on the main thread.
  EXPECT_EQ(std::count(search.onMain.begin(), search.onMain.end(), false), 0);
  // Each folder once; each match comes after the event of its own folder.
  const std::set<std::string> folders(search.folders.begin(), search.folders.end());
  EXPECT_EQ(folders, (std::set<std::string>{Root().string() + "/", Root().string() + "/Album/",
                                            Root().string() + "/Album/deep/", Root().string() + "/.cache/"}));
  // The set and the vector having the same size shows that no folder event repeats.
  EXPECT_EQ(search.folders.size(), folders.size());
  std::string current;
  for (const std::string& entry : search.log) {
    // Tracks the latest folder event; each match's path up to its last '/' must equal it, e.g.
    // "match /r/Album/track01.mp3" needs "/r/Album/".
    if (entry.rfind("folder ", 0) == 0) current = entry.substr(7);
    if (entry.rfind("match ", 0) == 0) {
      const std::string path = entry.substr(6);
      EXPECT_EQ(path.substr(0, path.rfind('/') + 1), current) << path;
    }
  }
  // 7 mp3 and wav files at the top plus track01, track02 and cached.mp3.
  EXPECT_EQ(search.matches.size(), 10u);
}

TEST_F(FindFileTree, AbortStopsTheEventsAndTheFinishSaysSo) {
  struct Case {
    const char* what;
    bool inFolderEvent;  // else in the first match's event
    std::size_t folders;
    std::size_t matches;
  };
  // An abort in the first folder event leaves one folder and no match; an abort in the first match
  // leaves one of each; a finish follows either way.
  const Case cases[] = {{"abort on entering the first folder", true, 1, 0},
                        {"abort on the first match", false, 1, 1}};
  for (const Case& c : cases) {
    Search search;
    search->SetLocation(Root().string());
    search->SetSubfolders(true);
    if (c.inFolderEvent)
      search.onFolder = [&](const std::string&) { search->Abort(); };
    else
      search.onMatch = [&](const TFileDetails&) { search->Abort(); };
    search.Run();
    EXPECT_EQ(search.folders.size(), c.folders) << c.what;
    EXPECT_EQ(search.matches.size(), c.matches) << c.what;
    EXPECT_EQ(search.finishes, 1) << c.what;
    EXPECT_TRUE(search->GetAborted()) << c.what;
    // 1234 ms is printed as "1.234", and the aborted flag adds the "Search aborted - " prefix.
    EXPECT_EQ(SearchFinishText(static_cast<int>(search.folders.size()), static_cast<int>(search.matches.size()),
                               1234, search->GetAborted()),
              "Search aborted - " + std::to_string(c.folders) + " folder(s) searched and " +
                  std::to_string(c.matches) + " file(s) found - 1.234 second(s)")
        << c.what;
  }
}

TEST_F(FindFileTree, AnEventWaitingForTheMainLoopIsDroppedByAnAbort) {
  Search search;
  search->SetLocation(Root().string());
  search->SetSubfolders(true);
  search->Execute();
  // Give the worker time to queue its first folder event; the outcome is the same if not.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Aborting before the main loop runs drops any queued folder or match events, so only begin and
  // finish reach the log.
  search->Abort();
  PumpMainLoop(20000, [&] { return search.finishes > 0; });
  EXPECT_EQ(search.log, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_TRUE(search->GetAborted());
}

TEST(FindFileText, FinishTextGivesCountsAndSecondsToTheMillisecond) {
  // Milliseconds print with three decimals: 5 gives 0.005 and 61020 gives 61.020.
  EXPECT_EQ(SearchFinishText(3, 12, 5, false), "3 folder(s) searched and 12 file(s) found - 0.005 second(s)");
  EXPECT_EQ(SearchFinishText(1, 0, 61020, false), "1 folder(s) searched and 0 file(s) found - 61.020 second(s)");
  EXPECT_EQ(SearchFinishText(0, 0, 0, true), "Search aborted - 0 folder(s) searched and 0 file(s) found - 0.000 second(s)");
}

TEST_F(FindFileTree, FreedMidSearchItJoinsItsWorkerAndDropsItsEvents) {
  Search search;
  search->SetLocation(Root().string());
  search->SetSubfolders(true);
  search->Execute();
  // The worker now waits for the main thread to take its first folder.
  search.Free();
  PumpMainLoop(50);
  EXPECT_EQ(search.log, std::vector<std::string>{"begin"});
}

TEST_F(FindFileTree, ASearchCanFollowAnotherEvenFromTheFinishEvent) {
  Search search;
  search->SetLocation(Root().string());
  search->SetFileName("*.wav");
  search->Execute();
  // A second Execute while busy throws.
  EXPECT_THROW(search->Execute(), EInvalidOperation);
  PumpMainLoop(20000, [&] { return search.finishes == 1; });
  ASSERT_EQ(search.finishes, 1);
  EXPECT_EQ(search.matches.size(), 2u);

  // Run repeats the *.wav search (2 more matches). Its finish hook clears itself, so the search it
  // starts is the last, and then starts a *.mp3 search (5 matches) from inside the finish event.
  search.onFinish = [&] {
    search.onFinish = nullptr;
    search->SetFileName("*.mp3");
    search->Execute();
  };
  search.Run();
  PumpMainLoop(20000, [&] { return search.finishes == 3; });
  ASSERT_EQ(search.finishes, 3);
  EXPECT_EQ(search.matches.size(), 2u + 2u + 5u);
  // An abort after the end changes nothing.
  search->Abort();
  EXPECT_FALSE(search->GetAborted());
}

TEST(FindFileLinks, LinksCountAsTheirTargetsAndEachFolderIsSearchedOnce) {
  testsupport::TempDir dir, outside;
  const fs::path root = dir.Path();
  WriteFile(root / "a" / "x.mp3", 1);
  WriteFile(root / "a" / "b" / "y.mp3", 1);
  WriteFile(outside.Path() / "z.mp3", 1);
  // The relative target resolves from a/b, so "up" leads back to the top folder.
  fs::create_directory_symlink("../..", root / "a" / "b" / "up");  // a loop back to the top
  fs::create_directory_symlink(".", root / "a" / "self");
  fs::create_directory_symlink("a", root / "also_a");
  fs::create_directory_symlink(outside.Path(), root / "outside");
  fs::create_symlink("a/x.mp3", root / "link.mp3");
  fs::create_symlink("nowhere.mp3", root / "dangling.mp3");
  // A pipe named like a match must not be reported.
  ASSERT_EQ(::mkfifo((root / "pipe.mp3").c_str(), 0644), 0);

  Search search;
  search->SetLocation(root.string());
  search->SetFileName("*.mp3");
  search->SetSubfolders(true);
  search.Run();

  std::multiset<std::string> names;
  for (const TFileDetails& m : search.matches) names.insert(m.Name);
  // The dangling link and the pipe are left out. link.mp3 counts as its target, and x.mp3 appears
  // once even though a is also reachable through also_a and self.
  EXPECT_EQ(names, (std::multiset<std::string>{"x.mp3", "y.mp3", "z.mp3", "link.mp3"}));
  // The top, a (or also_a), b and the outside folder.
  EXPECT_EQ(search.folders.size(), 4u);
  EXPECT_FALSE(search->GetAborted());
}

// Root reads every folder: a test that needs an unreadable one runs as nobody meanwhile.
class AsNobodyWhenRoot {
 public:
  // Only the effective id changes; the real id stays root, so the destructor can switch back.
  AsNobodyWhenRoot() : wasRoot_(::geteuid() == 0) {
    if (wasRoot_) {
      EXPECT_EQ(::seteuid(65534), 0);
    }
  }
  ~AsNobodyWhenRoot() {
    if (wasRoot_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }

 private:
  bool wasRoot_;
};

TEST(FindFileBadFolders, UnreadableAndVanishedFoldersAreLeftAndTheSearchGoesOn) {
  testsupport::TempDir dir;
  const fs::path root = dir.Path();
  WriteFile(root / "top.mp3", 1);
  WriteFile(root / "closed" / "secret.mp3", 1);
  WriteFile(root / "one" / "one.mp3", 1);
  WriteFile(root / "two" / "two.mp3", 1);
  WriteFile(root / "last" / "deeper" / "last.mp3", 1);
  // As root, the tree is handed to the nobody user, so that user can delete folders inside the
  // search callback.
  if (::geteuid() == 0) {
    // The tree becomes nobody's, so that nobody may take folders away during the search.
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
      ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
  }
  // With no permission bits, a non-root owner cannot read closed.
  fs::permissions(root / "closed", fs::perms::none);

  Search search;
  search->SetLocation(root.string());
  search->SetSubfolders(true);
  // Whichever of "one" and "two" comes first takes the other away before it is searched.
  search.onFolder = [&](const std::string& Folder) {
    std::error_code ec;
    if (Folder == root.string() + "/one/") fs::remove_all(root / "two", ec);
    if (Folder == root.string() + "/two/") fs::remove_all(root / "one", ec);
  };
  {
    AsNobodyWhenRoot nobody;
    search.Run();
  }
  // Gives the owner full rights again, so closed and its file can be read and removed afterwards.
  fs::permissions(root / "closed", fs::perms::owner_all);

  std::set<std::string> names;
  for (const TFileDetails& m : search.matches) names.insert(m.Name);
  EXPECT_TRUE(names.count("top.mp3"));
  EXPECT_TRUE(names.count("last.mp3"));
  EXPECT_FALSE(names.count("secret.mp3"));
  // Exactly one of the two folders was searched before the other was removed.
  EXPECT_EQ(names.count("one.mp3") + names.count("two.mp3"), 1u);
  EXPECT_FALSE(search->GetAborted());
}

}  // namespace
