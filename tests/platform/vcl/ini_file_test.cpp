/*
 * Tests TIniFile on real files in a temporary directory. Edits rewrite only the lines they change.
 * Lookups ignore case and use the first section with a matching name. Typed reads fall back to the
 * default on text that does not parse. Writes refuse text that would break the format. Update
 * saves a batch of writes at its end or not at all. Reads follow changes made on disk, oversize
 * files are neither read nor rewritten, and two processes writing at once lose no keys. The
 * fixture's Put writes raw bytes and Contents reads them back, so expectations compare whole files
 * byte for byte, line ends included.
 */
#include "platform/vcl/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/child_processes.h"
#include "support/file_text.h"
#include "support/kept_times.h"
#include "support/string_items.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

using testsupport::Items;

class IniFile : public ::testing::Test {
 protected:
  // Binary mode keeps "\r\n" and "\n" exactly as given.
  void Put(const std::string& text) { std::ofstream(name_, std::ios::binary) << text; }
  std::string Contents() const { return testsupport::FileText(name_); }

  testsupport::TempDir dir_;
  // dir_ is declared before name_, so it is built first and name_ can use it.
  std::string name_ = dir_.File("Default.prj");
};

// A hand-edited file: a byte order mark, comments, mixed line ends, blanks around '=',
// quotes, a line the format does not know, a repeated section, no line end at the end.
const std::string kProject =
    "\xEF\xBB\xBF; analyzer settings\r\n"
    "[AnaSetup]\r\n"
    "ckbDFS=1\r\n"
    "  SliderDM = 3 \n"
    "SpinLS=\"-60\"\r\n"
    "garbage line without equals\r\n"
    "\r\n"
    "; setup follows\r\n"
    "[ Setup ]\r\n"
    "Q=6\r\n"
    "[anasetup]\r\n"
    "ckbDFS=0\r\n"
    "[Tail]\r\n"
    "last=x";

TEST_F(IniFile, ChangesTouchOnlyTheirOwnLine) {
  struct Case {
    const char* what;
    std::function<void(TIniFile&)> change;
    std::string expected;
  };
  // Replaces the first occurrence only and assumes that from is present.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // In these expectations a rewritten key keeps its file spelling ("SliderDM") and its line's own
  // "\n" end, but loses the blanks. New lines end in "\r\n", and a file without a final line end
  // gets one before anything is added.
  const std::vector<Case> cases = {
      {"existing key, other case", [](TIniFile& ini) { ini.WriteInteger("ANASETUP", "sliderdm", 4); },
       replace(kProject, "  SliderDM = 3 \n", "SliderDM=4\n")},
      {"new key goes after the section's last key",
       [](TIniFile& ini) { ini.WriteString("Setup", "fAn", "20"); },
       replace(kProject, "Q=6\r\n", "Q=6\r\nfAn=20\r\n")},
      {"new key in a section whose last key ends the file",
       [](TIniFile& ini) { ini.WriteString("tail", "next", "y"); }, kProject + "\r\nnext=y\r\n"},
      {"new section at the end", [](TIniFile& ini) { ini.WriteBool("OpenDlg", "Flag", true); },
       kProject + "\r\n[OpenDlg]\r\nFlag=1\r\n"},
      {"same value writes nothing", [](TIniFile& ini) { ini.WriteString("Setup", "q", "6"); }, kProject},
      {"key deleted", [](TIniFile& ini) { ini.DeleteKey("AnaSetup", "SPINLS"); },
       replace(kProject, "SpinLS=\"-60\"\r\n", "")},
      {"section erased with its lines, every copy of it",
       [](TIniFile& ini) { ini.EraseSection("anaSETUP"); },
       "\xEF\xBB\xBF; analyzer settings\r\n[ Setup ]\r\nQ=6\r\n[Tail]\r\nlast=x"},
  };
  // Each case starts from a fresh copy of the file and a new object.
  for (const Case& c : cases) {
    Put(kProject);
    TIniFile ini(name_);
    c.change(ini);
    EXPECT_EQ(Contents(), c.expected) << c.what;
  }
}

TEST_F(IniFile, ReadsFindSectionsAndKeysWithoutRegardToCaseFirstOneCounting) {
  Put(kProject);
  TIniFile ini(name_);
  // The value 1 comes from the first [AnaSetup]; the later [anasetup] holds 0.
  EXPECT_TRUE(ini.ReadBool("anasetup", "CKBDFS", false)) << "the first section named so counts";
  EXPECT_EQ(ini.ReadInteger("AnaSetup", "SliderDM", 0), 3);
  // Surrounding quotes are removed before the number is parsed.
  EXPECT_EQ(ini.ReadInteger("AnaSetup", "SpinLS", 0), -60);
  // "[ Setup ]" matches, so blanks inside the brackets are trimmed.
  EXPECT_EQ(ini.ReadString("setup", "q", ""), "6");
  EXPECT_EQ(ini.ReadInteger("Setup", "fEnd", 20000), 20000);
  EXPECT_EQ(ini.ReadString("Missing", "Q", "c:\\"), "c:\\");
  EXPECT_EQ(ini.ReadString("Tail", "last", ""), "x");

  TStringList list;
  ini.ReadSection("ANASETUP", &list);
  // Keys come from the first copy of the section only, in file order and with their file spelling.
  // The line without '=' is skipped.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"ckbDFS", "SliderDM", "SpinLS"}));
  ini.ReadSections(&list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"AnaSetup", "Setup", "Tail"}));
  ini.ReadSectionValues("AnaSetup", &list);
  // Values are listed trimmed and with their quotes removed.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"ckbDFS=1", "SliderDM=3", "SpinLS=-60"}));
  EXPECT_TRUE(ini.SectionExists("SETUP"));
  EXPECT_FALSE(ini.SectionExists("OpenDlg"));
  EXPECT_TRUE(ini.ValueExists("setup", "Q"));
  EXPECT_FALSE(ini.ValueExists("Setup", "garbage line without equals"));
}

TEST_F(IniFile, TypedReadsFallBackToTheDefaultOnAnythingElse) {
  struct Case {
    std::string text;
    int integer;
    double real;
  };
  // The default is -1. ReadInteger accepts "0x" and "$" hexadecimal and rejects anything beyond
  // the 32-bit range. ReadFloat accepts only a point as the decimal mark, and rejects nan, inf and
  // overflow.
  const std::vector<Case> cases = {
      {"42", 42, 42},          {" -7 ", -7, -7},
      {"0x1F", 31, -1},        {"$FF", 255, -1},
      {"$FFFFFFFF", -1, -1},   {"2147483647", 2147483647, 2147483647.0},
      {"2147483648", -1, 2147483648.0}, {"-2147483648", -2147483647 - 1, -2147483648.0},
      {"12abc", -1, -1},       {"", -1, -1},
      {"1.5", -1, 1.5},        {"+2.5E-3", -1, 0.0025},
      {"1,5", -1, -1},         {"nan", -1, -1},
      {"inf", -1, -1},         {"1e999", -1, -1},
  };
  for (const Case& c : cases) {
    // Each case writes a new file with "\n" line ends.
    Put("[S]\nk=" + c.text + "\n");
    TIniFile ini(name_);
    EXPECT_EQ(ini.ReadInteger("S", "k", -1), c.integer) << c.text;
    EXPECT_EQ(ini.ReadFloat("S", "k", -1), c.real) << c.text;
  }
}

TEST_F(IniFile, FloatsAreWrittenLocaleFreeWithFifteenDigits) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"}, {-3, "-3"}, {1e20, "1E20"}, {1.5e-5, "1.5E-5"}, {1.0 / 3, "0.333333333333333"}};
  TIniFile ini(name_);
  for (const auto& [value, text] : cases) {
    ini.WriteFloat("F", "v", value);
    EXPECT_EQ(ini.ReadString("F", "v", ""), text);
    // Fifteen digits do not always give back the same double, so the check allows a relative error
    // of 1e-14.
    EXPECT_NEAR(ini.ReadFloat("F", "v", 0), value, std::abs(value) * 1e-14);
  }
}

TEST_F(IniFile, MissingAndGarbledFilesReadWhatParses) {
  TIniFile ini(name_);
  EXPECT_EQ(ini.ReadInteger("Setup", "Q", 6), 6);
  EXPECT_FALSE(ini.SectionExists("Setup"));
  ini.WriteInteger("Setup", "Q", 7);
  // A file that does not exist reads as empty, and the first write creates it with "\r\n" ends.
  EXPECT_EQ(Contents(), "[Setup]\r\nQ=7\r\n");

  // The "s suffix builds a std::string that keeps the embedded zero bytes instead of stopping at
  // the first one.
  const std::string junk = "[Setup\x01\n\0\0\xFF\n[Set]up]\nQ=8\n\0\x80[\n=\n==\n["s;
  // The file is replaced after ini was made, so these reads also show that it reads the new
  // contents.
  Put("[Setup]\nQ=5\n" + junk);
  EXPECT_EQ(ini.ReadInteger("Setup", "Q", 0), 5);
  EXPECT_EQ(ini.ReadInteger("Set", "Q", 0), 8);
  ini.WriteInteger("Setup", "fAn", 20);
  // The new key goes after Q=5 with the file's "\n" ending, and the junk after it is kept byte for
  // byte.
  EXPECT_EQ(Contents(), "[Setup]\nQ=5\nfAn=20\n" + junk);
}

TEST_F(IniFile, UnwritableFilesAndLinesThatWouldBreakTheFileRaise) {
  Put(kProject);
  TIniFile ini(name_);
  const std::string text = "Unable to write to " + name_;
  // Each write would put a line end, a bracket or '=' into a section or key, or leave the key
  // empty.
  const std::vector<std::function<void()>> writes = {
      [&] { ini.WriteString("Setup", "Q", "6\r\n[Injected]"); },
      [&] { ini.WriteString("Set]up", "Q", "1"); },
      [&] { ini.WriteString("Setup", "a=b", "1"); },
      [&] { ini.WriteString("Setup", "[x", "1"); },
      [&] { ini.WriteString("Setup", "", "1"); },
      [&] { ini.WriteString("Setup\n", "Q", "1"); },
  };
  for (const auto& write : writes) {
    try {
      write();
      ADD_FAILURE() << "no exception";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  // None of the refused writes changed the file.
  EXPECT_EQ(Contents(), kProject);

  // The parent directory does not exist, so writing raises while reading still gives the default.
  TIniFile nowhere(dir_.File("Project/Default.prj"));
  EXPECT_THROW(nowhere.WriteInteger("Setup", "Q", 6), EIniFileException);
  EXPECT_EQ(nowhere.ReadInteger("Setup", "Q", 6), 6);
}

TEST_F(IniFile, AnUpdateReachesTheDiskWholeAtItsEndOrNotAtAll) {
  Put(kProject);
  TIniFile ini(name_);
  ini.Update([&] {
    ini.WriteInteger("Setup", "Q", 9);
    ini.WriteInteger("Bands", "Fader1", 4);
    EXPECT_EQ(ini.ReadInteger("Bands", "Fader1", 0), 4) << "reads inside see the writes so far";
    EXPECT_EQ(Contents(), kProject) << "nothing on disk before the end";
    // A nested Update joins the outer one and saves nothing by itself.
    ini.Update([&] { ini.WriteInteger("Bands", "Fader2", 5); });
    EXPECT_EQ(Contents(), kProject) << "an inner update is part of the outer one";
  });
  const std::string updated = Contents();
  EXPECT_EQ(updated, kProject.substr(0, kProject.find("Q=6")) + "Q=9" +
                         kProject.substr(kProject.find("Q=6") + 3) + "\r\n[Bands]\r\nFader1=4\r\nFader2=5\r\n");

  // The bad key fails partway through, so Q=10, written before it, is discarded along with
  // everything else.
  EXPECT_THROW(ini.Update([&] {
    ini.WriteInteger("Setup", "Q", 10);
    ini.WriteString("Setup", "bad=key", "1");
  }),
               EIniFileException);
  EXPECT_EQ(Contents(), updated) << "a failed update leaves the file as it was";
  // The batch is dropped from memory as well, so reads still see 9.
  EXPECT_EQ(ini.ReadInteger("Setup", "Q", 0), 9);

  TIniFile missing(dir_.File("new.ini"));
  missing.Update([&] { EXPECT_EQ(missing.ReadInteger("a", "b", 3), 3); });
  EXPECT_FALSE(std::filesystem::exists(dir_.File("new.ini"))) << "an update that writes nothing makes no file";
}

TEST_F(IniFile, ReadsFollowTheFileWhateverChangesIt) {
  Put("[S]\nk=1\n");
  // A file of long ago, whose contents are kept once read.
  std::filesystem::last_write_time(name_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // The object is const, so these checks use reads alone.
  const TIniFile reader(name_);
  EXPECT_EQ(reader.ReadInteger("S", "k", 0), 1);
  struct Change {
    const char* how;
    std::function<void()> change;
    int expected;
  };
  const std::vector<Change> changes = {
      {"an edit in place of the same size, its times put back",
       [&] { testsupport::ChangeKeepingTimes(name_, [&] { Put("[S]\nk=6\n"); }); }, 6},
      {"another object's write", [&] { TIniFile(name_).WriteInteger("S", "k", 2); }, 2},
      {"an edit in place of the same size", [&] { Put("[S]\nk=3\n"); }, 3},
      {"an edit in place of another size", [&] { Put("[S]\nk=40\n"); }, 40},
      {"a file renamed over it", [&] {
         std::ofstream(dir_.File("other"), std::ios::binary) << "[S]\nk=5\n";
         std::filesystem::rename(dir_.File("other"), name_);
       }, 5},
      {"removal", [&] { std::filesystem::remove(name_); }, 0},
  };
  for (const Change& c : changes) {
    c.change();
    EXPECT_EQ(reader.ReadInteger("S", "k", 0), c.expected) << c.how;
  }
}

TEST_F(IniFile, AFileAboveTheSizeLimitReadsAsEmptyAndIsNotRewritten) {
  Put("[S]\nk=1\n");
  // The growth is filled with zero bytes after the original text.
  std::filesystem::resize_file(name_, kIniFileSizeLimit + 1);
  TIniFile ini(name_);
  EXPECT_EQ(ini.ReadInteger("S", "k", 7), 7);
  EXPECT_THROW(ini.WriteInteger("S", "k", 2), EIniFileException);
  EXPECT_EQ(std::filesystem::file_size(name_), static_cast<std::uintmax_t>(kIniFileSizeLimit + 1));
  std::filesystem::resize_file(name_, kIniFileSizeLimit);
  // The same object reads the file once it is exactly at the limit, so the limit itself is
  // allowed.
  EXPECT_EQ(ini.ReadInteger("S", "k", 7), 1) << "at the limit the file is read";
}

TEST_F(IniFile, TwoProcessesWritingOneFileAtOnceLoseNothing) {
  // Each process writes 150 keys, and every third one goes in an Update with a second key in that
  // process's own section.
  constexpr int kKeys = 150;
  Put(kProject);
  for (int code : testsupport::RunInChildProcesses(2, [&](int p) {
    int failures = 0;
    TIniFile ini(name_);
    for (int i = 0; i < kKeys; ++i) {
      try {
        // Single writes and updates of several keys, into a shared section and one's own.
        if (i % 3 == 0)
          ini.Update([&] {
            ini.WriteInteger("Shared", "p" + std::to_string(p) + "k" + std::to_string(i), i);
            ini.WriteInteger("Own" + std::to_string(p), "k" + std::to_string(i), i);
          });
        else
          ini.WriteInteger("Shared", "p" + std::to_string(p) + "k" + std::to_string(i), i);
      } catch (const EIniFileException&) {
        ++failures;
      }
    }
    // The exit code is 0 only when none of this process's writes raised.
    return failures == 0 ? 0 : 1;
  }))
    EXPECT_EQ(code, 0);
  const TIniFile ini(name_);
  int missing = 0;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kKeys; ++i) {
      // Key names include the process number, so the two processes never write the same key. A
      // missing key means one process's save overwrote the other's.
      if (ini.ReadInteger("Shared", "p" + std::to_string(p) + "k" + std::to_string(i), -1) != i) ++missing;
      if (i % 3 == 0 && ini.ReadInteger("Own" + std::to_string(p), "k" + std::to_string(i), -1) != i) ++missing;
    }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(ini.ReadInteger("Setup", "Q", 0), 6) << "what was there before stays";
}

}  // namespace
