#pragma once
// Starting helper programs from tests: finding one on the PATH and quoting arguments for
// the shell that std::system runs.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace testsupport {

// The full name of Program found on the PATH, or empty.
inline std::string FindOnPath(const std::string& Program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / Program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Text as one word for the shell, whatever it holds.
inline std::string ShellQuoted(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The start of a shell command that runs a program on a virtual X server (Xvfb through
// XvfbRun) with Qt's X platform: the program and its words follow. No leak check at the end
// of that run: Qt's X platform keeps the desktop bus's and the font configuration's caches
// for the life of the process; the same code's leaks are checked by the offscreen runs.
inline std::string OnXServer(const std::string& XvfbRun) {
  return ShellQuoted(XvfbRun) + " -a -s '-screen 0 1280x1024x24 -dpi 96' env QT_QPA_PLATFORM=xcb " +
         "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ";
}

}  // namespace testsupport
