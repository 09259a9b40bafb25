/*
 * Tests LoadLibrary, GetProcAddress and FreeLibrary against a build-supplied library copied into a
 * temporary folder that is set as home. Several Windows-style names must all open fake.so there,
 * failures must return null with a reason, and the current folder must not be searched. A last
 * test checks that SetErrorMode hands back the previous mode.
 */
#include "platform/win/dynlib.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win/scoped_home.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A program folder holding the test build's fake library as "fake.so" and in a subfolder.
class DynLib : public ::testing::Test {
 protected:
  void SetUp() override {
    // FAKE_LIBRARY_PATH names the library built for the tests; it is copied under its .so name
    // both at the top and in Plugins.
    fs::copy_file(FAKE_LIBRARY_PATH, dir_.Path() / "fake.so");
    fs::create_directories(dir_.Path() / "Plugins");
    fs::copy_file(FAKE_LIBRARY_PATH, dir_.Path() / "Plugins" / "fake.so");
  }
  testsupport::TempDir dir_;
  // Declared after dir_, whose path it reads when built.
  testsupport::ScopedHome home_{dir_.Path().string()};
};

using AnswerFn = int (*)();

TEST_F(DynLib, WindowsNamesOpenTheSharedObjectOfTheProgramFolder) {
  // Upper or lower case, .DLL or no extension, and backslashed subfolders all resolve to fake.so;
  // an absolute path to the .so itself opens as given.
  const std::string names[] = {"FAKE.DLL", "fake.dll", "Fake", "PLUGINS\\FAKE.DLL",
                               (dir_.Path() / "fake.so").string()};
  for (const std::string& name : names) {
    HMODULE module = LoadLibrary(name);
    ASSERT_NE(module, nullptr) << name << ": " << LastLibraryError();
    auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(module, "fake_answer"));
    ASSERT_NE(answer, nullptr) << name;
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(FreeLibrary(module), TRUE_);
  }
}

TEST_F(DynLib, FailuresReturnNullWithAReason) {
  EXPECT_EQ(LoadLibrary("MISSING.DLL"), nullptr);
  // The reason names the translated file, missing.so, not the name passed in.
  EXPECT_NE(LastLibraryError().find("missing.so"), std::string::npos) << LastLibraryError();
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_EQ(LoadLibrary((dir_.Path() / "FAKE.DLL").string()), nullptr) << "an absolute path is taken as given";

  HMODULE module = LoadLibrary("FAKE.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "no_such_function"), nullptr);
  EXPECT_NE(LastLibraryError().find("no_such_function"), std::string::npos) << LastLibraryError();
  // A null module finds nothing.
  EXPECT_EQ(GetProcAddress(nullptr, "fake_answer"), nullptr);
  FreeLibrary(module);
  EXPECT_EQ(FreeLibrary(nullptr), FALSE_);
}

TEST_F(DynLib, TheCurrentFolderIsNotSearched) {
  testsupport::TempDir cwd, emptyHome;
  fs::copy_file(FAKE_LIBRARY_PATH, cwd.Path() / "fake.so");
  testsupport::ScopedHome home(emptyHome.Path().string());
  const fs::path before = fs::current_path();
  // The current folder holds fake.so while home holds nothing, so a hit could only come from the
  // current folder. The folder is restored before any check.
  fs::current_path(cwd.Path());
  HMODULE module = LoadLibrary("FAKE.DLL");
  fs::current_path(before);
  EXPECT_EQ(module, nullptr);
  if (module) FreeLibrary(module);
}

TEST(ErrorMode, HandsBackThePreviousMode) {
  // Sets a known mode, then puts the first mode back, which must return the known one.
  const UINT first = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(first), SEM_NOOPENFILEERRORBOX);
}

}  // namespace
