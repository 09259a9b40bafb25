#pragma once
// What the benchmarks that run the main program share: the offscreen platform, the virtual
// devices, a settings store and user data folder of their own (so a run starts as a user's
// first start does), and the process's QApplication.

#include <filesystem>
#include <string>

#include <unistd.h>

#include <QApplication>

// Points the program at Temp/config and Temp/data (Temp is named after Tag and the process)
// and returns Temp, for the caller to remove.
inline std::filesystem::path PrepareOffscreenProgram(const std::string& Tag) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("AURALUX_AUDIO", "virtual", 0);
  const std::filesystem::path Temp = std::filesystem::temp_directory_path() / (Tag + "-" + std::to_string(::getpid()));
  ::setenv("AURALUX_CONFIG_DIR", (Temp / "config").c_str(), 1);
  ::setenv("AURALUX_DATA_DIR", (Temp / "data").c_str(), 1);
  static int Argc = 1;
  static char Name[] = "auralux_bench";
  static char* Argv[] = {Name, nullptr};
  if (!QApplication::instance()) new QApplication(Argc, Argv);
  return Temp;
}
