#include "platform/vcl/ini_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/string_items.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;

using testsupport::Items;

class IniFile : public ::testing::Test {
 protected:
  void Put(const std::string& text) { std::ofstream(name_, std::ios::binary) << text; }
  std::string Contents() const { return testsupport::FileText(name_); }

  testsupport::TempDir dir_;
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
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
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
  EXPECT_TRUE(ini.ReadBool("anasetup", "CKBDFS", false)) << "the first section named so counts";
  EXPECT_EQ(ini.ReadInteger("AnaSetup", "SliderDM", 0), 3);
  EXPECT_EQ(ini.ReadInteger("AnaSetup", "SpinLS", 0), -60);
  EXPECT_EQ(ini.ReadString("setup", "q", ""), "6");
  EXPECT_EQ(ini.ReadInteger("Setup", "fEnd", 20000), 20000);
  EXPECT_EQ(ini.ReadString("Missing", "Q", "c:\\"), "c:\\");
  EXPECT_EQ(ini.ReadString("Tail", "last", ""), "x");

  TStringList list;
  ini.ReadSection("ANASETUP", &list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"ckbDFS", "SliderDM", "SpinLS"}));
  ini.ReadSections(&list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"AnaSetup", "Setup", "Tail"}));
  ini.ReadSectionValues("AnaSetup", &list);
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
    EXPECT_NEAR(ini.ReadFloat("F", "v", 0), value, std::abs(value) * 1e-14);
  }
}

TEST_F(IniFile, MissingAndGarbledFilesReadWhatParses) {
  TIniFile ini(name_);
  EXPECT_EQ(ini.ReadInteger("Setup", "Q", 6), 6);
  EXPECT_FALSE(ini.SectionExists("Setup"));
  ini.WriteInteger("Setup", "Q", 7);
  EXPECT_EQ(Contents(), "[Setup]\r\nQ=7\r\n");

  const std::string junk = "[Setup\x01\n\0\0\xFF\n[Set]up]\nQ=8\n\0\x80[\n=\n==\n["s;
  Put("[Setup]\nQ=5\n" + junk);
  EXPECT_EQ(ini.ReadInteger("Setup", "Q", 0), 5);
  EXPECT_EQ(ini.ReadInteger("Set", "Q", 0), 8);
  ini.WriteInteger("Setup", "fAn", 20);
  EXPECT_EQ(Contents(), "[Setup]\nQ=5\nfAn=20\n" + junk);
}

TEST_F(IniFile, UnwritableFilesAndLinesThatWouldBreakTheFileRaise) {
  Put(kProject);
  TIniFile ini(name_);
  const std::string text = "Unable to write to " + name_;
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
  EXPECT_EQ(Contents(), kProject);

  TIniFile nowhere(dir_.File("Project/Default.prj"));
  EXPECT_THROW(nowhere.WriteInteger("Setup", "Q", 6), EIniFileException);
  EXPECT_EQ(nowhere.ReadInteger("Setup", "Q", 6), 6);
}

}  // namespace
