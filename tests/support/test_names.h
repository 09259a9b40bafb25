#pragma once
// Names for the cases of parameterised tests.
#include <cctype>
#include <string>

namespace testsupport {

// A case's description as a test name, which may hold only letters, digits and '_': every
// other character becomes '_'.
inline std::string TestNameOf(std::string Description) {
  for (char& Ch : Description)
    if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
  return Description;
}

}  // namespace testsupport
