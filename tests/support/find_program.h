#pragma once
#include <string>

namespace testsupport {

// The full name of Program found on the PATH, or empty.
std::string FindOnPath(const std::string& Program);

}  // namespace testsupport
