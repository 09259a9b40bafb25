#pragma once
// What a file holds, byte for byte, for tests that compare written files with a text.
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The whole file called Name, as it stands on disk; "" when it cannot be read.
inline std::string FileText(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

}  // namespace testsupport
