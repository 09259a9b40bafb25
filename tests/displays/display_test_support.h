#pragma once
// What the display tests share: a QApplication for the widgets, and the folder where
// pictures for a person to look at go.
#include <QApplication>

#include <cstdlib>
#include <filesystem>

namespace displaytest {

inline void EnsureApplication() {
  static int Argc = 1;
  static char Name[] = "test_displays";
  static char* Argv[] = {Name, nullptr};
  if (!QApplication::instance()) new QApplication(Argc, Argv);
}

// $AURALUX_TEST_OUTPUT, else the build folder's test-output/displays (the test binary
// runs from <build>/tests).
inline std::filesystem::path OutputFolder() {
  const char* Env = std::getenv("AURALUX_TEST_OUTPUT");
  std::filesystem::path Folder = Env && *Env ? std::filesystem::path(Env)
                                             : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                                   "test-output" / "displays";
  std::filesystem::create_directories(Folder);
  return Folder;
}

}  // namespace displaytest
