#pragma once
// A folder of a benchmark's own under /tmp, removed with everything in it when the object
// goes (at exit, for a function-local static).

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TBenchFolder {
 public:
  // A new folder named Prefix and a random tail. With ForSettings the program's settings store
  // and user data folder (AURALUX_CONFIG_DIR, AURALUX_DATA_DIR) are set to it as well.
  explicit TBenchFolder(const std::string& Prefix, bool ForSettings = false) {
    std::string Template = "/tmp/" + Prefix + "-XXXXXX";
    path_ = ::mkdtemp(Template.data());
    if (ForSettings) {
      ::setenv("AURALUX_CONFIG_DIR", path_.c_str(), 1);
      ::setenv("AURALUX_DATA_DIR", path_.c_str(), 1);
    }
  }
  ~TBenchFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(path_, Ignored);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  std::string File(const char* Name) const { return (path_ / Name).string(); }

 private:
  std::filesystem::path path_;
};
