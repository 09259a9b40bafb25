#pragma once
// Changes of a file that leave its audio where and as it was, as other programs make them
// while a file is read: its mode, a hard link (as backup snapshots make), its times, an
// extended attribute (as file managers keep ratings), a tag appended after its audio. Each
// waits for the system's coarse clock first, so the change moves the file's change time.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/kept_times.h"

namespace testsupport {

struct TLayoutKeepingChange {
  const char* Name;
  std::function<void(const std::string& File)> Make;
};

// The link a change makes beside File (File + ".link"); the test removes it.
inline std::string LinkBeside(const std::string& File) { return File + ".link"; }

inline void AppendTag(const std::string& File) {
  const std::string Tag = "TAG" + std::string(125, 'x');
  std::ofstream(File, std::ios::binary | std::ios::app).write(Tag.data(), static_cast<std::streamsize>(Tag.size()));
}

inline std::vector<TLayoutKeepingChange> LayoutKeepingChanges() {
  namespace fs = std::filesystem;
  return {
      {"its mode changed", [](const std::string& F) { fs::permissions(F, fs::perms::owner_read | fs::perms::owner_write); }},
      {"a hard link made beside it", [](const std::string& F) { fs::create_hard_link(F, LinkBeside(F)); }},
      {"touched", [](const std::string& F) { fs::last_write_time(F, fs::file_time_type::clock::now()); }},
      {"an attribute set", [](const std::string& F) { ::setxattr(F.c_str(), "user.rating", "5", 1, 0); }},
      {"a tag appended after its audio", &AppendTag},
  };
}

// Makes Change of File once its change time can move.
inline void MakeChange(const TLayoutKeepingChange& Change, const std::string& File) {
  struct stat Before {};
  ASSERT_EQ(0, ::stat(File.c_str(), &Before)) << File;
  AwaitNewChangeTime(Before);
  Change.Make(File);
}

}  // namespace testsupport
