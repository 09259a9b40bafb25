/*
 * Tests registry functions that keep each root key in a text file of its own, inside the folder
 * named by a config-folder variable. RegistryStore gives each test an empty temporary folder, plus
 * helpers that create keys, write raw bytes and read a value back through a fresh handle, so every
 * check goes through the store again. The tests cover round trips of awkward names and data,
 * case-insensitive paths, enumeration order, handle rights, deleted keys, and writes racing across
 * processes. They also cover how damaged, cut or unusual files are read. DamagedStore adds a known
 * key and keeps the file text it produced, for its tests to cut or spoil.
 */
#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/child_processes.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// Each test gets a settings folder of its own, also when the binary runs all tests in one
// process.
class RegistryStore : public ::testing::Test {
 protected:
  // A failure is recorded with EXPECT and the null key is returned, since gtest's ASSERT macros
  // only work in functions returning void.
  static HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                             disposition),
              ERROR_SUCCESS);
    return key;
  }

  // An ASSERT failure here leaves only this helper; the calling test goes on, with the failure
  // recorded.
  static void SetBytes(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueEx(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  // Type and bytes of a value, read through a fresh handle; "" and REG_NONE when missing.
  static std::pair<DWORD, std::string> Get(HKEY root, const char* path, const std::string& name) {
    HKEY key = nullptr;
    // A key that is missing reads the same as a missing value.
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {REG_NONE, ""};
    DWORD type = 0, size = 0;
    std::string data;
    // The first query asks only for type and size; the second reads exactly that many bytes.
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      data.resize(size);
      EXPECT_EQ(RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size),
                ERROR_SUCCESS);
    } else {
      type = REG_NONE;
    }
    RegCloseKey(key);
    return {type, data};
  }

  // Text as REG_SZ data: with its terminating zero.
  static std::string Sz(std::string text) {
    text.push_back('\0');
    return text;
  }
  // The four bytes of v in host byte order, as REG_DWORD data is passed in memory.
  static std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

  // Writes a root's store file directly, bypassing the registry calls, to stage an exact file
  // text.
  static void WriteStoreFile(HKEY root, const std::string& text) {
    std::ofstream(RegistryStoreFile(root), std::ios::binary) << text;
  }

  testsupport::TempDir dir_;
  // Declared after dir_, so the folder exists before the variable names it, and the variable is
  // restored before the folder is removed.
  testsupport::ScopedEnv store_{"AURALUX_CONFIG_DIR", dir_.Path().string()};
};

TEST_F(RegistryStore, AwkwardNamesAndDataRoundTripThroughTheFile) {
  struct Case {
    std::string key, name;
    DWORD type;
    std::string data;
  };
  // Covers the default value with an empty name, line breaks, quotes, brackets and percent signs
  // in names, data and key paths, and non-ASCII text. It also covers REG_SZ data without a
  // terminator or with inner zeros, data too short for its type, and an unknown type. Each must
  // come back byte for byte.
  const std::vector<Case> cases = {
      {"Software\\Plain", "DeviceID", REG_DWORD, Dword(0xDEADBEEF)},
      {"Software\\Plain", "", REG_SZ, Sz("default value")},
      {"Software\\Plain", "Text", REG_SZ, Sz("line 1\nline 2\r\nkey=value \"q\" 100% \\x")},
      {"Software\\Plain", "Unicode", REG_SZ, Sz("Grüße, 東京")},
      {"Software\\Plain", "NoTerminator", REG_SZ, "abc"},
      {"Software\\Plain", "Empty", REG_SZ, ""},
      {"Software\\Plain", "Inner zero", REG_SZ, std::string("a\0b\0", 4)},
      {"Software\\Plain", "Double", REG_BINARY, std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
      {"Software\\Plain", "Short dword", REG_DWORD, "\x01\x02"},
      {"Software\\Plain", "Other type", 0x12345678, "\x00\xFF"},
      {"Software\\Plain", "name=with\"quotes\"\n[and]%20", REG_DWORD, Dword(7)},
      {"Odd [key] \"quoted\"\\Sub%41\n\r]", "v", REG_BINARY, std::string("\n]\0", 3)},
  };
  for (const Case& c : cases) {
    HKEY key = Create(HKEY_CURRENT_USER, c.key.c_str());
    SetBytes(key, c.name, c.type, c.data);
    RegCloseKey(key);
  }
  // All reads follow all writes, so each later write that rewrote the file must have kept the
  // earlier values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [type, data] = Get(HKEY_CURRENT_USER, c.key.c_str(), c.name);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);
  }
  // The odd key is one key with one subkey, not something a line break or bracket split.
  HKEY odd = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Odd [key] \"quoted\"", 0, KEY_READ, &odd), ERROR_SUCCESS);
  char name[64];
  DWORD chars = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(odd, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The subkey name comes back with its percent sign, line break, carriage return and bracket
  // intact.
  EXPECT_EQ(std::string(name, chars), "Sub%41\n\r]");
  RegCloseKey(odd);
}

// Reads of an unchanged store share one parsing of it; a store rewritten in place at once,
// to the same size, is still read as it now is.
TEST_F(RegistryStore, AReadSeesTheStoreAsItIsNowEvenOneRewrittenInPlaceAtTheSameSize) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Vivid");
  SetBytes(key, "Mode", REG_SZ, Sz("aaaa"));
  RegCloseKey(key);
  // The value appears in the file as the text aaaa, so it can be swapped in place for other text
  // of the same length.
  const std::string written = testsupport::FileText(RegistryStoreFile(HKEY_CURRENT_USER));
  ASSERT_NE(written.find("aaaa"), std::string::npos);
  // Every rewrite keeps the file size, and the last one returns to the first text; both reads
  // after each rewrite must see the new content.
  for (const char* now : {"aaaa", "bbbb", "cccc", "aaaa"}) {
    std::string text = written;
    text.replace(text.find("aaaa"), 4, now);
    WriteStoreFile(HKEY_CURRENT_USER, text);
    for (int read = 0; read < 2; ++read) EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vivid", "Mode").second, Sz(now));
  }
}

TEST_F(RegistryStore, OpenNeedsAnExistingKeyCreateMakesTheWholePath) {
  HKEY key = nullptr;
  // A failed open leaves the output handle null.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Quelmark\\Tonvera 2015", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);

  DWORD disposition = 0;
  key = Create(HKEY_CURRENT_USER, "Quelmark\\Tonvera 2015", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  // The same path in another case opens the existing key.
  key = Create(HKEY_CURRENT_USER, "QUELMARK\\tonvera 2015", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  SetBytes(key, "Top", REG_DWORD, Dword(12));
  RegCloseKey(key);

  // Paths and value names match without regard to case; the parent was made on the way.
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "quelmark\\TONVERA 2015", "tOP").second, Dword(12));
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Quelmark", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyEx(key, "Tonvera 2015", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);

  // Roots are apart: the same path under another root does not exist.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Quelmark", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, EveryRootIsAFileOfItsOwnAndKeyPathsNeverBecomeFileNames) {
  std::vector<HKEY> roots = {HKEY_CLASSES_ROOT,     HKEY_CURRENT_USER,   HKEY_LOCAL_MACHINE, HKEY_USERS,
                             HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // The '..' parts are just key names; every root gets the same path, with its own index as the
    // value.
    HKEY key = Create(roots[i], "..\\..\\etc\\SOFTWARE\\Ploverix\\Vivifier\\Version 017");
    SetBytes(key, "Root", REG_DWORD, Dword(static_cast<DWORD>(i)));
    RegCloseKey(key);
  }
  for (std::size_t i = 0; i < roots.size(); ++i)
    EXPECT_EQ(Get(roots[i], "..\\..\\etc\\SOFTWARE\\Ploverix\\Vivifier\\Version 017", "Root").second,
              Dword(static_cast<DWORD>(i)));

  int stores = 0;
  // Only regular files may appear, so a key path never turns into folders, and no file name
  // carries any part of it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path())) {
    ASSERT_TRUE(entry.is_regular_file()) << entry.path();
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("Vivifier"), std::string::npos);
    if (entry.path().extension() == ".txt") ++stores;
  }
  // Seven roots make seven .txt store files.
  EXPECT_EQ(stores, 7);
  EXPECT_EQ(RegistryStoreFile(HKEY_LOCAL_MACHINE).rfind(dir_.Path().string(), 0), 0u);
  // A handle value outside the seven roots above has no store file.
  EXPECT_EQ(RegistryStoreFile(reinterpret_cast<HKEY>(std::uintptr_t{0x80000007u})), "");
}

TEST_F(RegistryStore, QueryTellsSizesAndRefusesSmallBuffers) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Vantric\\TPL");
  SetBytes(key, "WaveFormat", REG_BINARY, std::string(2000, '\x5A'));

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "WaveFormat", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 2000u);

  // 1025 bytes is still short of 2000; the call reports the needed size and copies nothing.
  std::vector<BYTE> buffer(1025, 0);
  size = 1025;
  EXPECT_EQ(RegQueryValueEx(key, "WaveFormat", nullptr, &type, buffer.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 2000u);
  EXPECT_EQ(buffer[0], 0) << "nothing is copied into a buffer that is too small";

  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is refused.
  EXPECT_EQ(RegQueryValueEx(key, "WaveFormat", nullptr, &type, buffer.data(), nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(RegistryStore, EnumerationListsSubkeysByNameAndValuesInCreationOrder) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\List");
  // beta\deeper creates a grandchild, which does not count among the direct subkeys.
  for (const char* sub : {"beta", "Alpha", "gamma", "beta\\deeper"}) RegCloseKey(Create(key, sub));
  SetBytes(key, "Volume", REG_DWORD, Dword(72));
  SetBytes(key, "Harm Bass", REG_DWORD, Dword(31));
  SetBytes(key, "Window State", REG_BINARY, std::string(8, '\x01'));

  std::vector<std::string> subs;
  for (DWORD i = 0;; ++i) {
    char name[32];
    DWORD chars = sizeof name;
    LONG rc = RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    subs.emplace_back(name, chars);
  }
  // Subkeys come sorted without regard to case, so Alpha comes before beta, regardless of the
  // order they were created in.
  EXPECT_EQ(subs, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  // A four-byte data buffer, as the plug-in reads its settings: the enumeration answers
  // ERROR_MORE_DATA for the eight-byte value.
  std::vector<std::pair<std::string, LONG>> values;
  // Values keep the order in which they were set, and the value too large for the buffer reports
  // no name.
  for (DWORD i = 0;; ++i) {
    char name[32];
    DWORD chars = sizeof name, type = 0, size = 4;
    BYTE data[4];
    LONG rc = RegEnumValue(key, i, name, &chars, nullptr, &type, data, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    values.emplace_back(rc == ERROR_SUCCESS ? std::string(name, chars) : std::string(), rc);
  }
  EXPECT_EQ(values, (std::vector<std::pair<std::string, LONG>>{
                        {"Volume", ERROR_SUCCESS}, {"Harm Bass", ERROR_SUCCESS}, {"", ERROR_MORE_DATA}}));

  char small[4];
  DWORD chars = sizeof small;
  // A four-character buffer cannot hold Alpha and its terminator.
  EXPECT_EQ(RegEnumKeyEx(key, 0, small, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  DWORD subKeys = 0, maxSub = 0, valueCount = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &valueCount, &maxName,
                            &maxData, nullptr, nullptr),
            ERROR_SUCCESS);
  // maxSub is the longest subkey name, 5 for Alpha or gamma; maxName is 12 for Window State;
  // maxData is 8, from the binary value.
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(valueCount, 3u);
  EXPECT_EQ(maxName, 12u);
  EXPECT_EQ(maxData, 8u);
  RegCloseKey(key);
}

TEST_F(RegistryStore, DeletionAndStaleHandles) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Gone");
  HKEY child = Create(key, "Child");
  SetBytes(child, "x", REG_DWORD, Dword(1));

  // A key that still has a subkey cannot be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Gone"), ERROR_ACCESS_DENIED) << "it has a subkey";
  EXPECT_EQ(RegDeleteKey(key, "Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(key, ""), ERROR_INVALID_PARAMETER);
  // Value names also match without regard to case.
  EXPECT_EQ(RegDeleteValue(child, "X"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(child, "x"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(key, "child"), ERROR_SUCCESS);

  DWORD size = 0;
  // The child handle outlives its deleted key: calls through it answer ERROR_KEY_DELETED, and it
  // can still be closed once.
  EXPECT_EQ(RegQueryValueEx(child, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueEx(child, "x", 0, REG_DWORD, nullptr, 0), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(child), ERROR_INVALID_HANDLE);
  // Once closed, the handle is invalid for every call, queries included.
  EXPECT_EQ(RegQueryValueEx(child, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // Now that it has no subkey, the parent can be deleted, again with the path given in another
  // case.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "software\\GONE"), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryStore, AccessRightsOfTheHandleAreEnforced) {
  RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\ReadOnly"));
  HKEY key = nullptr;
  // KEY_READ allows neither setting values nor creating subkeys.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\ReadOnly", 0, KEY_READ, &key), ERROR_SUCCESS);
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyEx(key, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  // KEY_SET_VALUE alone allows writing but not querying.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\ReadOnly", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
}

TEST_F(RegistryStore, TwoProcessesWritingOneRootAtOnceLoseNothing) {
  // Two child processes each write 60 values into one root's file, to their own subkeys and to the
  // shared key. Every value must be present afterward, so no write may drop the other process's
  // changes.
  constexpr int kPerProcess = 60;
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared"));
  for (int code : testsupport::RunInChildProcesses(2, [&](int p) {
    int failures = 0;
    for (int i = 0; i < kPerProcess; ++i) {
      HKEY key = nullptr;
      // Each process also creates keys of its own, so key creation races too.
      std::string path = "SOFTWARE\\Shared\\P" + std::to_string(p) + "\\" + std::to_string(i % 7);
      if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                         nullptr) != ERROR_SUCCESS)
        ++failures;
      std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
      // The value encodes writer and index, e.g. process 1 with i = 5 gives 1005, so a value
      // landing in the wrong place fails the check.
      DWORD value = static_cast<DWORD>(p * 1000 + i);
      if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
          ERROR_SUCCESS)
        ++failures;
      RegCloseKey(key);
      HKEY shared = nullptr;
      RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_ALL_ACCESS, &shared);
      if (RegSetValueEx(shared, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
          ERROR_SUCCESS)
        ++failures;
      RegCloseKey(shared);
    }
    // The exit code tells the parent whether any call in this child failed.
    return failures == 0 ? 0 : 1;
  }))
    EXPECT_EQ(code, 0);
  int missing = 0;
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kPerProcess; ++i) {
      std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
      std::string path = "SOFTWARE\\Shared\\P" + std::to_string(p) + "\\" + std::to_string(i % 7);
      std::string expected = Dword(static_cast<DWORD>(p * 1000 + i));
      if (Get(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", name).second != expected) ++missing;
      if (Get(HKEY_LOCAL_MACHINE, path.c_str(), name).second != expected) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

TEST_F(RegistryStore, SeveralValuesInOneRewriteFromTwoProcessesAtOnceLoseNothing) {
  constexpr int kRounds = 40;
  constexpr int kValues = 12;
  RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Close"));
  // One batch holds twelve DWORDs, all set to the round number, and then a repeat of the first
  // name.
  auto batch = [](int p, int round) {
    std::vector<TRegValueWrite> values;
    for (int v = 0; v < kValues; ++v) {
      const DWORD d = static_cast<DWORD>(round);
      values.push_back({"p" + std::to_string(p) + "v" + std::to_string(v), REG_DWORD,
                        std::vector<BYTE>(reinterpret_cast<const BYTE*>(&d), reinterpret_cast<const BYTE*>(&d) + 4)});
    }
    // A name twice: the later value counts.
    values.push_back({"p" + std::to_string(p) + "v0", REG_DWORD, values[0].Data});
    return values;
  };
  for (int code : testsupport::RunInChildProcesses(2, [&](int p) {
    int failures = 0;
    for (int round = 1; round <= kRounds; ++round) {
      HKEY key = nullptr;
      // RegSetValues writes the whole batch in one call; a failure counts the same as a failed
      // open.
      if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Close", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS ||
          RegSetValues(key, batch(p, round)) != ERROR_SUCCESS)
        ++failures;
      RegCloseKey(key);
    }
    return failures == 0 ? 0 : 1;
  }))
    EXPECT_EQ(code, 0);
  for (int p = 0; p < 2; ++p)
    for (int v = 0; v < kValues; ++v) {
      const std::string name = "p" + std::to_string(p) + "v" + std::to_string(v);
      // Every value must end at the last round's number, 40, written by its own process.
      EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Close", name).second, Dword(kRounds)) << name;
    }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Close", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValues(key, batch(0, 1)), ERROR_ACCESS_DENIED) << "a handle that may not set values";
  RegCloseKey(key);
}

// A store file as the writer leaves it, to cut and spoil.
class DamagedStore : public RegistryStore {
 protected:
  // Writes three values of three types, then keeps the resulting file text in original_.
  void SetUp() override {
    RegistryStore::SetUp();
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Vantric\\TPL");
    SetBytes(key, "DeviceID", REG_DWORD, Dword(5));
    SetBytes(key, "WaveFormat", REG_BINARY, std::string("\x01\x00\x02\x00\x44\xAC\x00\x00", 8));
    SetBytes(key, "Folder", REG_SZ, Sz("c:\\music"));
    RegCloseKey(key);
    original_ = testsupport::FileText(RegistryStoreFile(HKEY_CURRENT_USER));
  }

  // Every value is either missing or exactly what was written.
  void ExpectMissingOrIntact() {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DeviceID", Dword(5)},
        {"WaveFormat", std::string("\x01\x00\x02\x00\x44\xAC\x00\x00", 8)},
        {"Folder", Sz("c:\\music")}};
    for (const auto& [name, data] : expected) {
      std::string got = Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", name).second;
      // An empty read counts as missing, because none of these values is empty.
      EXPECT_TRUE(got.empty() || got == data) << name;
    }
  }

  std::string original_;
};

// A last line without its line end is read (an editor may save the file so), so a cut in a
// binary value's digits can leave its first bytes; every other value is whole or missing.
TEST_F(DamagedStore, AFileCutAnywhereYieldsOnlyIntactValues) {
  const std::string format("\x01\x00\x02\x00\x44\xAC\x00\x00", 8);
  // Every prefix of the file, from empty up to one byte short of whole.
  for (std::size_t cut = 0; cut < original_.size(); ++cut) {
    SCOPED_TRACE(cut);
    WriteStoreFile(HKEY_CURRENT_USER, original_.substr(0, cut));
    for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>>{
             {"DeviceID", Dword(5)}, {"Folder", Sz("c:\\music")}}) {
      std::string got = Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", name).second;
      EXPECT_TRUE(got.empty() || got == data) << name;
    }
    std::string got = Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "WaveFormat").second;
    // WaveFormat may read shortened, but its bytes must be a prefix of the written ones; an empty
    // read is the zero-length prefix.
    EXPECT_EQ(got, format.substr(0, got.size()));
  }
}

// The store as an editor may leave it: LF, CR LF or CR line ends, the last line with or
// without one. Every value reads, and a write keeps them all.
TEST_F(RegistryStore, EveryLineEndAndALastLineWithoutOneReadAndSurviveTheNextWrite) {
  // A comment line, a key header, a string, a blank line, a hex value and a dword, in the form an
  // editor may save them.
  const std::vector<std::string> lines = {
      "; saved by an editor", "[Quelmark\\Tonvera 2015]", "\"skin\"=\"skins\\mxskin56.skn\"", "",
      "\"WaveFormat\"=hex:01,00,02,00", "\"Soundsetup Okay\"=dword:00000001"};
  for (const char* end : {"\n", "\r\n", "\r"}) {
    for (bool finalEnd : {true, false}) {
      // end[0] tells LF from the two CR forms, and end[1] tells CR LF from a lone CR.
      SCOPED_TRACE(testing::Message() << (end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR")
                                      << (finalEnd ? ", last line ended" : ", last line open"));
      std::string text;
      for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + (i + 1 < lines.size() || finalEnd ? end : "");
      WriteStoreFile(HKEY_CURRENT_USER, text);
      auto expectAll = [] {
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "Quelmark\\Tonvera 2015", "skin").second, Sz("skins\\mxskin56.skn"));
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "Quelmark\\Tonvera 2015", "WaveFormat").second,
                  std::string("\x01\x00\x02\x00", 4));
        EXPECT_EQ(Get(HKEY_CURRENT_USER, "Quelmark\\Tonvera 2015", "Soundsetup Okay").second, Dword(1));
      };
      expectAll();
      // This write rewrites the file, which must keep the values saved by the editor.
      HKEY key = Create(HKEY_CURRENT_USER, "Quelmark\\Tonvera 2015");
      SetBytes(key, "top", REG_DWORD, Dword(40));
      RegCloseKey(key);
      expectAll();
      EXPECT_EQ(Get(HKEY_CURRENT_USER, "Quelmark\\Tonvera 2015", "top").second, Dword(40));
    }
  }
}

TEST_F(DamagedStore, JunkAndHostileLinesAreSkippedAndTheNextWriteKeepsWhatParsed) {
  // A fixed seed makes the junk the same on every run.
  std::mt19937 random(20150);
  std::string junk;
  // 4000 random bytes, which may include zeros, line ends, quotes and brackets.
  for (int i = 0; i < 4000; ++i) junk += static_cast<char>(random());
  // Each line is malformed in one way: short or non-hex digits, a hex list cut mid-byte, an
  // unterminated or badly escaped string, a type too wide for a DWORD, a stray quote, an empty key
  // segment, an unclosed header, a line without quotes, a 100000-character line, and a name with
  // an inner zero.
  const std::string hostile =
      "[Software\\Vantric\\TPL]\n"
      "\"DeviceID\"=dword:0000000\n"        // one digit short
      "\"DeviceID\"=dword:zzzzzzzz\n"
      "\"WaveFormat\"=hex:01,0\n"
      "\"Folder\"=\"unterminated\n"
      "\"Folder\"=\"bad %G1 escape\"\n"
      "\"Type\"=hex(123456789):00\n"
      "\"Extra\"=\"inner\"quote\"\n"
      "[Software\\\\Empty segment]\n"
      "\"Orphan\"=dword:00000001\n"          // under a broken header: dropped, not moved
      "[Unclosed\n"
      "\"Orphan\"=dword:00000001\n"
      "no quote=1\n" +
      std::string(100000, 'x') + "\n" + std::string("\"nul\0name\"=dword:00000001\n", 26);

  // Junk alone, junk after and before a good file, and a good file followed by the hostile lines.
  for (const std::string& spoiled : {junk, original_ + junk, junk + original_, original_ + hostile}) {
    WriteStoreFile(HKEY_CURRENT_USER, spoiled);
    ExpectMissingOrIntact();
    // Orphan appears only under broken headers, so it must never land in the good key.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "Orphan").first, REG_NONE);
  }

  // original_ + hostile is in place: the good values read, and a write keeps them.
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "DeviceID").second, Dword(5));
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Vantric\\TPL");
  SetBytes(key, "BlockCount", REG_DWORD, Dword(10));
  RegCloseKey(key);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "DeviceID").second, Dword(5));
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "Folder").second, Sz("c:\\music"));
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "BlockCount").second, Dword(10));
  // Extra, with its stray quote, was skipped and stays out after the rewrite.
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "Extra").first, REG_NONE);
}

// A named pipe in place of the store would hold every call in its open.
TEST_F(DamagedStore, AStoreThatIsANamedPipeFailsWritesAndReadsAsEmpty) {
  std::filesystem::remove(RegistryStoreFile(HKEY_CURRENT_USER));
  ASSERT_EQ(::mkfifo(RegistryStoreFile(HKEY_CURRENT_USER).c_str(), 0600), 0);
  // A read treats the unusable store as empty, while a write reports ERROR_REGISTRY_IO_FAILED.
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "DeviceID").first, REG_NONE);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_REGISTRY_IO_FAILED);
}

TEST_F(DamagedStore, AStoreThatIsAFolderFailsWritesAndReadsAsEmpty) {
  std::filesystem::remove(RegistryStoreFile(HKEY_CURRENT_USER));
  std::filesystem::create_directory(RegistryStoreFile(HKEY_CURRENT_USER));
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "DeviceID").first, REG_NONE);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_REGISTRY_IO_FAILED);
  // The failed write leaves the folder where it was, not replaced by a file.
  EXPECT_TRUE(std::filesystem::is_directory(RegistryStoreFile(HKEY_CURRENT_USER)));
}

// Key paths as Windows bounds them: 512 levels, 255 characters a name.
TEST_F(RegistryStore, KeyPathsBeyondDepthOrNameLengthAreRefused) {
  // Joins depth names of nameLength 'k's with backslashes; for example, Path(3, 1) is k\k\k.
  auto Path = [](int depth, std::size_t nameLength) {
    std::string path;
    for (int i = 0; i < depth; ++i) path += (i ? "\\" : "") + std::string(nameLength, 'k');
    return path;
  };
  struct Case {
    int depth;
    std::size_t nameLength;
    LONG expected;
  };
  // Each limit is tried at its edge and one past it, plus a path far beyond the depth limit;
  // create and open must give the same answer.
  for (const Case& c : {Case{512, 1, ERROR_SUCCESS}, Case{513, 1, ERROR_INVALID_PARAMETER},
                        Case{1, 255, ERROR_SUCCESS}, Case{1, 256, ERROR_INVALID_PARAMETER},
                        Case{20000, 1, ERROR_INVALID_PARAMETER}}) {
    SCOPED_TRACE(testing::Message() << c.depth << " x " << c.nameLength);
    const std::string path = Path(c.depth, c.nameLength);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              c.expected);
    if (key) RegCloseKey(key);
    key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), c.expected);
    if (key) RegCloseKey(key);
  }
  // A handle 512 levels down can't reach one level further.
  HKEY deep = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Path(512, 1).c_str(), 0, KEY_ALL_ACCESS, &deep), ERROR_SUCCESS);
  HKEY below = nullptr;
  // Depth counts from the root, not from the handle, so one more level under the 512-deep handle
  // fails for both create and delete.
  EXPECT_EQ(RegCreateKeyEx(deep, "k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKey(deep, "k"), ERROR_INVALID_PARAMETER);
  RegCloseKey(deep);
}

// A store file whose key header runs 50,000 levels deep (it overflowed the stack) is read
// without it, and the keys around it keep their values.
TEST_F(DamagedStore, AKeyHeaderBeyondTheLimitsIsSkippedWithItsValues) {
  // A 50000-level header and then one with a 256-character name, each followed by an Orphan value,
  // placed before the good file.
  std::string deep = "[";
  for (int i = 0; i < 50000; ++i) deep += i ? "\\k" : "k";
  const std::string tooLongName = "[Software\\" + std::string(256, 'n') + "]\n\"Orphan\"=dword:00000001\n";
  WriteStoreFile(HKEY_CURRENT_USER, deep + "]\n\"Orphan\"=dword:00000001\n" + tooLongName + original_);
  ExpectMissingOrIntact();
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "DeviceID").second, Dword(5));
  HKEY key = nullptr;
  // No key was made from the deep header's first part.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "k", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A write keeps the good keys and leaves the skipped header out of the file.
  key = Create(HKEY_CURRENT_USER, "Software\\Vantric\\TPL");
  SetBytes(key, "BlockCount", REG_DWORD, Dword(10));
  RegCloseKey(key);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "Software\\Vantric\\TPL", "Folder").second, Sz("c:\\music"));
  // The rewrite leaves out the skipped header's roughly 100000 characters, so the file stays
  // small.
  EXPECT_LT(std::filesystem::file_size(RegistryStoreFile(HKEY_CURRENT_USER)), 1000u);
}

}  // namespace
