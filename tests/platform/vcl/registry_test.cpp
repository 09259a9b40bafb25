/*
 * Exercises TRegistry with AURALUX_CONFIG_DIR pointed at a fresh temporary folder for each test.
 * It covers typed writes and reads, the exact exception texts for type mismatches and missing
 * values, absolute and relative key paths, read-only keys, and listing and deleting keys and
 * values. Key and value names are matched without regard to case throughout. One test closes a
 * writer before a second instance reopens the same key.
 */
#include "platform/vcl/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/raised_text.h"
#include "support/scoped_env.h"
#include "support/string_items.h"
#include "support/temp_dir.h"

namespace {

using testsupport::Items;

class Registry : public ::testing::Test {
 protected:
  // Runs f and returns the message of the ERegistryException it raises, so each case can compare
  // the exact text.
  static std::string Raised(const std::function<void()>& f) { return testsupport::RaisedText<ERegistryException>(f); }

  testsupport::TempDir dir_;
  // Declared after dir_ because its initializer reads dir_.Path(). Members are built in
  // declaration order, so swapping the two would read a folder not yet made.
  testsupport::ScopedEnv store_{"AURALUX_CONFIG_DIR", dir_.Path().string()};
};

TEST_F(Registry, ReadingAValueOfAnotherTypeRaises) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Quelmark\\Tonvera 2015", true));
  reg.WriteInteger("DeviceID out", -1);
  reg.WriteString("skin", "skins\\mxskin56.skn");
  reg.WriteFloat("Gain", 2.5);
  reg.WriteBool("AutoEq", true);
  // Eighteen bytes with only the first four set, so the round trip also checks that the trailing
  // zero bytes survive.
  const char wave[18] = {1, 0, 2, 0};
  reg.WriteBinaryData("WaveFormat", wave, sizeof wave);

  EXPECT_EQ(reg.ReadInteger("DeviceID out"), -1);
  // Value names are looked up without regard to case: SKIN finds skin and gain finds Gain.
  EXPECT_EQ(reg.ReadString("SKIN"), "skins\\mxskin56.skn");
  EXPECT_EQ(reg.ReadFloat("gain"), 2.5);
  EXPECT_TRUE(reg.ReadBool("AutoEq"));
  // A bool value also reads as an integer, with true giving 1.
  EXPECT_EQ(reg.ReadInteger("AutoEq"), 1);
  char back[18] = {};
  // The buffer exactly fits the stored data, so all 18 bytes come back; the 17-byte case below
  // shows that a smaller buffer raises instead.
  EXPECT_EQ(reg.ReadBinaryData("WaveFormat", back, sizeof back), 18);
  EXPECT_EQ(std::string(back, 18), std::string(wave, 18));

  struct Case {
    std::function<void()> read;
    std::string text;
  };
  // Each wrong-typed read, and the missing integer, must raise with exactly this text. The two
  // texts depend on which reader meets which stored type: an integer read as a string gives
  // Invalid data type, while a string read as an integer gives Failed to get data.
  const std::vector<Case> mismatches = {
      {[&] { reg.ReadString("DeviceID out"); }, "Invalid data type for 'DeviceID out'"},
      {[&] { reg.ReadFloat("DeviceID out"); }, "Invalid data type for 'DeviceID out'"},
      {[&] { reg.ReadBinaryData("DeviceID out", back, sizeof back); }, "Invalid data type for 'DeviceID out'"},
      {[&] { reg.ReadInteger("skin"); }, "Failed to get data for 'skin'"},
      {[&] { reg.ReadFloat("skin"); }, "Failed to get data for 'skin'"},
      {[&] { reg.ReadString("Gain"); }, "Invalid data type for 'Gain'"},
      {[&] { reg.ReadInteger("Gain"); }, "Failed to get data for 'Gain'"},
      {[&] { reg.ReadFloat("WaveFormat"); }, "Failed to get data for 'WaveFormat'"},
      {[&] { reg.ReadBinaryData("WaveFormat", back, 17); }, "Invalid data type for 'WaveFormat'"},
      {[&] { reg.ReadInteger("Missing"); }, "Failed to get data for 'Missing'"},
  };
  for (const Case& c : mismatches) EXPECT_EQ(Raised(c.read), c.text);

  // As in the class library: a missing string reads empty, missing binary data reads 0 bytes.
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadBinaryData("Missing", back, sizeof back), 0);
  EXPECT_EQ(reg.GetDataType("skin"), TRegDataType::rdString);
  EXPECT_EQ(reg.GetDataType("Missing"), TRegDataType::rdUnknown);
  // The size counts the terminating zero: skins\mxskin56.skn is 18 characters, so the answer is
  // 19. A missing value answers -1 and type rdUnknown.
  EXPECT_EQ(reg.GetDataSize("skin"), 19);
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
}

TEST_F(Registry, OpenWithoutCreateFailsAndPathsAreRelativeToTheOpenKey) {
  TRegistry reg;
  // Without the create flag a missing key is not made: the open fails, KeyExists stays false and
  // no key is current.
  EXPECT_FALSE(reg.OpenKey("Software\\Vantric\\TPL", false));
  EXPECT_FALSE(reg.KeyExists("Software\\Vantric"));
  EXPECT_EQ(reg.GetCurrentKey(), nullptr);

  // A leading backslash starts from the root key; the current path is reported without it.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Vantric", true));
  EXPECT_EQ(reg.GetCurrentPath(), "Software\\Vantric");
  // Without a leading backslash the path is taken below the open key, so TPL lands under
  // Software\Vantric.
  ASSERT_TRUE(reg.OpenKey("TPL", true));
  EXPECT_EQ(reg.GetCurrentPath(), "Software\\Vantric\\TPL");
  reg.WriteInteger("BlockCount", 10);
  EXPECT_TRUE(reg.KeyExists("\\software\\VANTRIC\\tpl"));
  // From inside TPL, a bare TPL would name TPL\TPL, which does not exist.
  EXPECT_FALSE(reg.KeyExists("TPL")) << "relative to the open key";

  ASSERT_TRUE(reg.OpenKey("\\Software\\Vantric\\TPL", false));
  EXPECT_EQ(reg.ReadInteger("blockcount"), 10);

  // Changing the root key closes the open key, and with no key open, writes raise.
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.GetCurrentKey(), nullptr) << "a new root closes the key";
  EXPECT_FALSE(reg.KeyExists("Software\\Vantric\\TPL"));
  EXPECT_EQ(Raised([&] { reg.WriteInteger("Volume", 72); }), "Failed to set data for 'Volume'");
}

TEST_F(Registry, AReadOnlyKeyRefusesWrites) {
  {
    // Scoped so the writer is destroyed before the read-only instance opens the same key.
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey("Quelmark\\Mp3 Encoder", true));
    writer.WriteInteger("Mp3 Encode BitRate", 5);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Quelmark\\Mp3 Encoder"));
  EXPECT_EQ(reg.ReadInteger("Mp3 Encode BitRate"), 5);
  EXPECT_EQ(Raised([&] { reg.WriteString("Mp3 Encode", "/music"); }), "Failed to set data for 'Mp3 Encode'");
  // On a read-only key DeleteValue reports false rather than raising.
  EXPECT_FALSE(reg.DeleteValue("Mp3 Encode BitRate"));
  EXPECT_FALSE(reg.OpenKeyReadOnly("Quelmark\\Missing"));
  EXPECT_EQ(reg.GetCurrentPath(), "Quelmark\\Mp3 Encoder") << "a failed open keeps the open key";
}

TEST_F(Registry, KeysAndValuesAreListedAndDeletedWithEverythingBelow) {
  TRegistry reg;
  // Creating the deepest key also creates every key on the way, so Tree gains child a with deep
  // and deeper beneath it.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree\\a\\deep\\deeper", true));
  reg.WriteInteger("x", 1);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree\\B", true));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tree", false));
  reg.WriteInteger("Volume", 72);
  reg.WriteString("Name", "tree");

  TStringList names;
  reg.GetKeyNames(&names);
  // Only direct children are listed, not deep or deeper.
  EXPECT_EQ(Items(names), (std::vector<std::string>{"a", "B"}));
  reg.GetValueNames(&names);
  // Value names come back in write order, Volume before Name, not sorted.
  EXPECT_EQ(Items(names), (std::vector<std::string>{"Volume", "Name"}));
  EXPECT_TRUE(reg.ValueExists("volume"));
  EXPECT_TRUE(reg.DeleteValue("VOLUME"));
  EXPECT_FALSE(reg.ValueExists("Volume"));

  EXPECT_FALSE(reg.DeleteKey("")) << "never the open key itself";
  // The bare root path is refused as well.
  EXPECT_FALSE(reg.DeleteKey("\\"));
  EXPECT_TRUE(reg.KeyExists("a\\deep"));
  // Deletion matches without regard to case and removes the whole subtree below a.
  EXPECT_TRUE(reg.DeleteKey("A"));
  EXPECT_FALSE(reg.KeyExists("a"));
  EXPECT_FALSE(reg.DeleteKey("a"));
  reg.GetKeyNames(&names);
  EXPECT_EQ(Items(names), (std::vector<std::string>{"B"}));
  // Deleting an ancestor of the open key by absolute path succeeds.
  EXPECT_TRUE(reg.DeleteKey("\\Software"));
  EXPECT_FALSE(reg.KeyExists("\\Software"));
}

}  // namespace
