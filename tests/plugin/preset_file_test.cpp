/*
 * Tests the preset store against real files in a temporary user data folder. Each test writes a
 * preset file, opens the store on a folder, drives the list, selection, load, save and delete,
 * then compares the file's bytes, the listed names and the recorded message boxes. The fixture
 * points AURALUX_DATA_DIR at its own temporary folder. It routes plug-in messages to a recorder
 * that answers questions from a flag, and clears that handler on teardown. The parsing rules run
 * as a parameterised suite: line endings, blank lines, short and long lines, non-numeric and
 * out-of-range values, and a file holding only its title.
 */
#include "plugin/preset_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/plugin_messages.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::FileText;

// The store's file sits several folders down, so missing parents are made first. Binary mode
// writes each "\r" and "\n" in Data to disk unchanged.
void WriteFile(const std::string& Name, const std::string& Data) {
  fs::create_directories(fs::path(Name).parent_path());
  std::ofstream(Name, std::ios::binary) << Data;
}

// The first line a preset file must have; tests put it in front of each body.
std::string Title() { return PresetStore::kTitle; }

// A library folder of its own with a store opened on it; message boxes are recorded and
// questions answered from Answer.
class Presets : public ::testing::Test {
 protected:
  // Each message is kept as "Caption|Text" so a test can compare the whole sequence shown. The
  // return value, answer, is what a confirmation question receives.
  void SetUp() override {
    SetPluginMessageHandler([this](const std::string& Text, const std::string& Caption, TPluginMessageKind) {
      shown.push_back(Caption + "|" + Text);
      return answer;
    });
  }
  // The recorder captures this fixture, so it is cleared before the fixture is destroyed.
  void TearDown() override { SetPluginMessageHandler({}); }

  // The user data folder is dir, the library's folder too unless a test names another.
  std::string FileName() const { return (dir.Path() / "Vivifier" / "017" / "vivifier.set").string(); }
  // The file is written before the store opens, so the store reads Content rather than creating a
  // fresh file. ASSERT_TRUE in a void helper ends only the helper, not the test.
  void Open(const std::string& Content) {
    WriteFile(FileName(), Content);
    ASSERT_TRUE(store.OpenPresets(dir.Path().string()));
  }

  // Members start in declaration order, and data reads dir.Path(). The temporary folder must
  // therefore exist before the variable is set, and both before the store is built.
  testsupport::TempDir dir;
  testsupport::ScopedEnv data{"AURALUX_DATA_DIR", dir.Path().string()};
  PresetStore store;
  std::vector<std::string> shown;
  // True by default: every confirmation is accepted unless a test sets this to false.
  bool answer = true;
};

// No file yet: the store creates one holding the title, a "Normal" preset and the Normal values,
// and lists only that preset.
TEST_F(Presets, AMissingFileIsCreatedWithNormal) {
  ASSERT_TRUE(store.OpenPresets(dir.Path().string()));
  EXPECT_EQ(FileName(), store.GetFileName());
  EXPECT_EQ(Title() + "\nNormal\n72,31,50,30,50,100,50,50,0,50", FileText(FileName()));
  EXPECT_EQ(std::vector<std::string>{"Normal"}, store.GetList());
  EXPECT_EQ(kNormalValues, store.Slot(0).Values);
  EXPECT_EQ("Normal", store.Slot(PresetStore::kNormalSlot).Name);
}

// One parsing case: the body follows the title, names is the whole expected list, and values gives
// the expected values of the first slots, in order.
struct Fixture {
  const char* what;
  std::string body;  // after the title line
  std::vector<std::string> names;
  std::vector<TParameterValues> values;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Fixture& F, std::ostream* Os) { *Os << F.what; }

class PresetParsing : public Presets, public ::testing::WithParamInterface<Fixture> {};

// Names are compared as a whole list. Values are checked only for as many slots as the case gives.
TEST_P(PresetParsing, ReadsWhatIsValidAndKeepsNamesPairedWithTheirValues) {
  const Fixture& f = GetParam();
  Open(Title() + f.body);
  EXPECT_EQ(f.names, store.GetList());
  for (std::size_t i = 0; i < f.values.size(); ++i) EXPECT_EQ(f.values[i], store.Slot(int(i)).Values) << i;
}

// 80 characters, so long_lines can show a name cut to 50 and a values line whose fields past the
// tenth are ignored.
const std::string kLong(80, 'L');
const TParameterValues kRock = {60, 80, 40, 70, 30, 90, 20, 10, 0, 100};

// Worked examples from the cases. three_fields reads 1,2,3 and fills the remaining seven from the
// Normal values (30,50,100,50,50,0,50). out_of_range_values holds -5 to 0, and 999 and the huge
// number to 100; +7 reads as 7, while "x" and the empty field give 0. A preset whose values line
// is not numeric is dropped with it. A name with no values line at the end gets the Normal values.
// Blank lines are skipped. Name bytes are kept as written, whether UTF-8 or Latin-1.
INSTANTIATE_TEST_SUITE_P(
    Files, PresetParsing,
    ::testing::Values(
        Fixture{"crlf", "\r\nRock\r\n60,80,40,70,30,90,20,10,0,100\r\nSoft\r\n1,2,3,4,5,6,7,8,9,10\r\n",
                {"Rock", "Soft"}, {kRock, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
        Fixture{"lf", "\nRock\n60,80,40,70,30,90,20,10,0,100\nSoft\n1,2,3,4,5,6,7,8,9,10", {"Rock", "Soft"},
                {kRock, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
        Fixture{"cr_and_blank_lines", "\rRock\r\r\r60,80,40,70,30,90,20,10,0,100\r\r", {"Rock"}, {kRock}},
        Fixture{"three_fields", "\r\nShort\r\n1,2,3\r\n", {"Short"}, {{1, 2, 3, 30, 50, 100, 50, 50, 0, 50}}},
        Fixture{"long_lines", "\r\n" + kLong + "\r\n60,80,40,70,30,90,20,10,0,100,5,5,5," + kLong + "\r\nNext\r\n1,1,1,1,1,1,1,1,1,1\r\n",
                {std::string(50, 'L'), "Next"}, {kRock, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}},
        Fixture{"non_ascii_names", "\r\nCaf\xC3\xA9 \xC3\x9C\r\n60,80,40,70,30,90,20,10,0,100\r\nLatin \xE9t\xE9\r\n1,2,3,4,5,6,7,8,9,10\r\n",
                {"Caf\xC3\xA9 \xC3\x9C", "Latin \xE9t\xE9"}, {kRock, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
        Fixture{"values_line_not_numeric", "\r\nBroken\r\nloud,soft\r\nRock\r\n60,80,40,70,30,90,20,10,0,100\r\n",
                {"Rock"}, {kRock}},
        Fixture{"missing_values_at_the_end", "\r\nRock\r\n60,80,40,70,30,90,20,10,0,100\r\nLast\r\n",
                {"Rock", "Last"}, {kRock, kNormalValues}},
        Fixture{"out_of_range_values", "\r\nOdd\r\n-5,999,123456789012345678901,+7,x,,50,50,0,50\r\n", {"Odd"},
                {{0, 100, 100, 7, 0, 0, 50, 50, 0, 50}}},
        Fixture{"title_only", "\r\n", {}, {}}),
    [](const auto& Info) { return std::string(Info.param.what); });

// With a foreign title nothing is listed. The first save copies the old bytes to ".bak", then
// writes a new file holding the proper title and only the saved preset.
TEST_F(Presets, AWrongTitleListsNothingAndIsKeptAsideBeforeTheNextSave) {
  const std::string foreign = "Some other preset file\r\nRock\r\n1,2,3,4,5,6,7,8,9,10\r\n";
  Open(foreign);
  EXPECT_TRUE(store.GetList().empty());
  store.CurrentValues = kRock;
  ASSERT_TRUE(store.SavePreset("Fresh"));
  EXPECT_EQ(Title() + "\r\nFresh\r\n60,80,40,70,30,90,20,10,0,100\r\n", FileText(FileName()));
  EXPECT_EQ(foreign, FileText(FileName() + ".bak"));
}

// Presets P0 to P(Count-1), two "\r\n" lines each, so the expected file text after an edit can be
// built by hand. The first value, i % 101, stays within 0..100.
std::string ManyPresets(int Count) {
  std::string text = Title() + "\r\n";
  for (int i = 0; i < Count; ++i) text += "P" + std::to_string(i) + "\r\n" + std::to_string(i % 101) + ",1,2,3,4,5,6,7,8,9\r\n";
  return text;
}

// Of 150 presets only the first 100 are listed. A save into a full list is refused and changes
// nothing. Deleting P0 removes exactly its two lines from the file, and P100 takes the freed place
// at the list's end.
TEST_F(Presets, PresetsBeyondTheHundredthAreNotListedButNeverLost) {
  Open(ManyPresets(150));
  ASSERT_EQ(100u, store.GetList().size());
  EXPECT_EQ("P99", store.GetList().back());

  EXPECT_FALSE(store.SavePreset("One too many"));
  EXPECT_EQ(ManyPresets(150), FileText(FileName())) << "a refused save leaves the file";

  store.SetSelection(0);
  ASSERT_TRUE(store.DeletePreset());
  std::string expected = ManyPresets(150);
  // The first match of "P0\r\n" is P0's own name line: P10 and the like contain "0\r\n" but never
  // "P0\r\n".
  expected.erase(expected.find("P0\r\n"), std::string("P0\r\n0,1,2,3,4,5,6,7,8,9\r\n").size());
  EXPECT_EQ(expected, FileText(FileName()));
  ASSERT_EQ(100u, store.GetList().size());
  EXPECT_EQ("P100", store.GetList().back()) << "the next one moves into the list";
}

// Saving first calls OnSlidersToPreset, so the values written are those the callback just set. The
// control byte \x01 is dropped from the name while the UTF-8 bytes stay. Deleting the appended
// preset returns the file to its exact original bytes, after the confirmation question shown.
TEST_F(Presets, SaveAppendsAndDeleteRestoresTheFileByteForByte) {
  const std::string original = Title() + "\r\nRock\r\n60,80,40,70,30,90,20,10,0,100\r\n";
  Open(original);
  bool asked = false;
  store.OnSlidersToPreset = [&] {
    asked = true;
    store.CurrentValues = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  };
  ASSERT_TRUE(store.SavePreset("Mine\x01 \xC3\xA9t\xC3\xA9"));
  EXPECT_TRUE(asked);
  EXPECT_EQ(original + "Mine \xC3\xA9t\xC3\xA9\r\n1,2,3,4,5,6,7,8,9,10\r\n", FileText(FileName()));
  EXPECT_EQ((std::vector<std::string>{"Rock", "Mine \xC3\xA9t\xC3\xA9"}), store.GetList());
  EXPECT_EQ(-1, store.GetSelection()) << "a refilled list has no selection";

  store.SetSelection(1);
  ASSERT_TRUE(store.DeletePreset());
  EXPECT_EQ(original, FileText(FileName()));
  EXPECT_EQ("Deleting preset...|Do you really want to delete 'Mine \xC3\xA9t\xC3\xA9' preset ?", shown.back());
}

// A load or delete without a selection, and a name made only of line breaks, are refused, each
// with its message. A delete the user declines is refused too. In every case the file and the list
// stay as they were.
TEST_F(Presets, ButtonsWithoutASelectionOrNameOrConsentChangeNothing) {
  const std::string original = Title() + "\r\nRock\r\n60,80,40,70,30,90,20,10,0,100\r\n";
  Open(original);
  EXPECT_FALSE(store.LoadPreset());
  EXPECT_FALSE(store.DeletePreset());
  EXPECT_FALSE(store.SavePreset("\r\n"));
  answer = false;
  store.SetSelection(0);
  EXPECT_FALSE(store.DeletePreset());
  EXPECT_EQ((std::vector<std::string>{"Loading preset...|No preset selected !",
                                      "Deleting preset...|No preset selected !",
                                      "Saving preset...|Please type a name for the preset... ",
                                      "Deleting preset...|Do you really want to delete 'Rock' preset ?"}),
            shown);
  EXPECT_EQ(original, FileText(FileName()));
  EXPECT_EQ(std::vector<std::string>{"Rock"}, store.GetList());
}

// Loading calls OnPresetLoaded once. Afterwards the selected preset reports the name and values
// read from the file.
TEST_F(Presets, LoadHandsTheSelectedSetToTheWindow) {
  Open(Title() + "\r\nRock\r\n60,80,40,70,30,90,20,10,0,100\r\n");
  int loaded = 0;
  store.OnPresetLoaded = [&] { ++loaded; };
  store.SetSelection(0);
  ASSERT_TRUE(store.LoadPreset());
  EXPECT_EQ(1, loaded);
  EXPECT_EQ("Rock", store.GetSelectedPreset().Name);
  EXPECT_EQ(kRock, store.GetSelectedPreset().Values);
}

// A folder stands where the file should be. Opening still succeeds, with Normal listed, but saving
// fails with a message naming the path, and the folder is left in place.
TEST_F(Presets, AFileThatCantBeReadOrWrittenIsLeftAloneAndTheSaveFails) {
  fs::create_directories(FileName());  // a folder where the file should be
  ASSERT_TRUE(store.OpenPresets(dir.Path().string()));
  EXPECT_EQ(std::vector<std::string>{"Normal"}, store.GetList());
  EXPECT_TRUE(fs::is_directory(FileName()));
  EXPECT_FALSE(store.SavePreset("Mine"));
  EXPECT_TRUE(fs::is_directory(FileName()));
  EXPECT_EQ("Saving preset...|Can't write the preset file " + FileName(), shown.back());
  EXPECT_EQ(std::vector<std::string>{"Normal"}, store.GetList());
}

// The preset file is the user's: it lives in the user data folder, never beside the library,
// which an installed program has read-only. A preset file beside the library (shipped, or an
// earlier version's) is the user's first one, and never copied over what the user has.
TEST_F(Presets, TheFileLivesInTheUserDataFolderAndOneBesideTheLibraryIsOnlyItsFirstVersion) {
  testsupport::TempDir library;
  const fs::path shipped = library.Path() / "Vivifier" / "017" / "vivifier.set";
  const std::string old = Title() + "\r\nOld\r\n1,2,3,4,5,6,7,8,9,10\r\n";
  WriteFile(shipped.string(), old);
  // Read-only as installed (root writes there all the same: the test looks where files go).
  struct ReadOnly {
    std::vector<fs::path> folders;
    explicit ReadOnly(std::vector<fs::path> Folders) : folders(std::move(Folders)) {
      for (const fs::path& folder : folders) ::chmod(folder.c_str(), 0555);
    }
    ~ReadOnly() {
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::chmod(it->c_str(), 0755);
    }
  } readOnly({library.Path() / "Vivifier" / "017", library.Path() / "Vivifier", library.Path()});
  auto listed = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
    return names;
  };
  // The library's contents are listed before the store runs, so any file it adds, removes or
  // renames there shows in the final comparison.
  const std::vector<std::string> libraryFiles = listed(library.Path());

  // The store is opened on the library folder, yet its file name is the user data one, first
  // filled from the library's copy.
  ASSERT_TRUE(store.OpenPresets(library.Path().string()));
  EXPECT_EQ(FileName(), store.GetFileName());
  EXPECT_EQ(std::vector<std::string>{"Old"}, store.GetList());
  store.CurrentValues = kRock;
  ASSERT_TRUE(store.SavePreset("Mine"));
  EXPECT_EQ(old + "Mine\r\n60,80,40,70,30,90,20,10,0,100\r\n", FileText(FileName()));

  // A second store, as on the next start: the user's file now exists, so the library's copy is not
  // copied over it, and both presets are listed.
  PresetStore next;
  ASSERT_TRUE(next.OpenPresets(library.Path().string()));
  EXPECT_EQ((std::vector<std::string>{"Old", "Mine"}), next.GetList());
  EXPECT_EQ(old, FileText(shipped.string()));
  EXPECT_EQ(libraryFiles, listed(library.Path()));
}

}  // namespace
