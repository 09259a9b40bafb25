#pragma once
// Points the program folder ($AURALUX_HOME) somewhere else for one test.

#include <string>

#include "support/scoped_env.h"

namespace testsupport {

class ScopedHome : public ScopedEnv {
 public:
  explicit ScopedHome(const std::string& Folder) : ScopedEnv("AURALUX_HOME", Folder) {}
};

}  // namespace testsupport
