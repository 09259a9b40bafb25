#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& Name) const { return (path_ / Name).string(); }
  // A named pipe in the folder, with no writer: a blocking open for reading of it never returns.
  std::string Fifo(const std::string& Name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
