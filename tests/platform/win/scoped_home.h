#pragma once
// Points the program folder ($AURALUX_HOME) somewhere else for one test.

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class ScopedHome {
 public:
  explicit ScopedHome(const std::string& Folder) {
    if (const char* old = std::getenv("AURALUX_HOME")) old_ = old;
    ::setenv("AURALUX_HOME", Folder.c_str(), 1);
  }
  ~ScopedHome() {
    if (old_)
      ::setenv("AURALUX_HOME", old_->c_str(), 1);
    else
      ::unsetenv("AURALUX_HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace testsupport
