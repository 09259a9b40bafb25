#pragma once
// The criteria of one search, fixed when it starts, and the test of a folder entry against
// them. The rules for attributes and dates are those find_file.h describes.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/date_time.h"

struct TSearchCriteria {
  // Splits the semicolon-separated patterns.
  void SetPatterns(const std::string& Patterns);

  // Name and Facts (statx with the basic fields and the birth time asked for) of a folder
  // or a regular file.
  bool Matches(const std::string& Name, const struct statx& Facts) const;

  std::vector<std::string> patterns;  // empty: every name
  unsigned attributes = 0;
  bool exactAttributes = false;
  std::int64_t minSize = 0;  // 0 or less: no bound
  std::int64_t maxSize = 0;
  // Indexed by TFileDateKind; 0 is no limit.
  TDateTime before[3] = {0, 0, 0};
  TDateTime after[3] = {0, 0, 0};
};

// The Windows attributes Linux gives an entry (find_file.h tells how).
unsigned FileAttributesOf(const std::string& Name, const struct statx& Facts);

TDateTime StatxTimeToDateTime(const struct statx_timestamp& Time);
