#pragma once
// A string list's items as a vector, so that a test compares the whole list at once.
#include <string>
#include <vector>

#include "platform/vcl/string_list.h"

namespace testsupport {

inline std::vector<std::string> Items(const TStrings& List) {
  std::vector<std::string> Out;
  for (int i = 0; i < List.Count(); ++i) Out.push_back(List.Strings(i));
  return Out;
}

}  // namespace testsupport
