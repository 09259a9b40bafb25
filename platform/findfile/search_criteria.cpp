/*
 * Turns statx facts into the Windows-style attributes and dates the search compares, and splits
 * the pattern list. It then tests an entry against the criteria: attributes, name patterns, file
 * size and each date kind in turn, stopping at the first test that fails.
 */
#include "platform/findfile/search_criteria.h"

#include "platform/findfile/find_file.h"
#include "platform/win/paths.h"

namespace {

constexpr unsigned kKnownAttributes = faReadOnly | faHidden | faSysFile | faDirectory | faArchive;

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

// The date of the given kind. Where the file system keeps no birth time, the modification
// time stands in for it: the closest a copied or rewritten file has to a creation date.
TDateTime DateOf(TFileDateKind Kind, const struct statx& Facts) {
  switch (Kind) {
    case TFileDateKind::fdCreated:
      // stx_mask shows whether the file system filled in the birth time.
      return StatxTimeToDateTime((Facts.stx_mask & STATX_BTIME) ? Facts.stx_btime : Facts.stx_mtime);
    case TFileDateKind::fdModified: return StatxTimeToDateTime(Facts.stx_mtime);
    case TFileDateKind::fdAccessed: return StatxTimeToDateTime(Facts.stx_atime);
  }
  return 0;
}

}  // namespace

TDateTime StatxTimeToDateTime(const struct statx_timestamp& Time) {
  return UnixTimeToDateTime(Time.tv_sec, Time.tv_nsec);
}

unsigned FileAttributesOf(const std::string& Name, const struct statx& Facts) {
  unsigned attributes = 0;
  // Read-only means no write bit for owner, group or others, whoever runs the search.
  if ((Facts.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= faReadOnly;
  if (!Name.empty() && Name.front() == '.') attributes |= faHidden;
  if (S_ISDIR(Facts.stx_mode)) attributes |= faDirectory;
  return attributes;
}

void TSearchCriteria::SetPatterns(const std::string& Patterns) {
  patterns.clear();
  std::size_t pos = 0;
  // Using <= lets the piece after the last semicolon be read: " *.mp3 ;; *.wav" gives "*.mp3" and
  // "*.wav", and blank pieces are dropped.
  while (pos <= Patterns.size()) {
    std::size_t end = Patterns.find(';', pos);
    if (end == std::string::npos) end = Patterns.size();
    std::size_t first = pos, last = end;
    while (first < last && IsBlank(Patterns[first])) ++first;
    while (last > first && IsBlank(Patterns[last - 1])) --last;
    if (last > first) patterns.push_back(Patterns.substr(first, last - first));
    pos = end + 1;
  }
}

bool TSearchCriteria::Matches(const std::string& Name, const struct statx& Facts) const {
  const unsigned has = FileAttributesOf(Name, Facts);
  // Bits outside the five known ones are ignored, so they never make exact matching fail.
  const unsigned wanted = attributes & kKnownAttributes;
  // For example, the default attributes lack faDirectory, so a folder has an attribute outside
  // them and fails here.
  if (exactAttributes ? has != wanted : (has & ~wanted) != 0) return false;

  if (!patterns.empty()) {
    bool named = false;
    for (const std::string& pattern : patterns) {
      if (MatchesMask(Name, pattern)) {
        named = true;
        break;
      }
    }
    if (!named) return false;
  }

  if (!S_ISDIR(Facts.stx_mode)) {
    const auto size = static_cast<std::int64_t>(Facts.stx_size);
    if (minSize > 0 && size < minSize) return false;
    if (maxSize > 0 && size > maxSize) return false;
  }

  for (const TFileDateKind kind : {TFileDateKind::fdCreated, TFileDateKind::fdModified, TFileDateKind::fdAccessed}) {
    const auto i = static_cast<int>(kind);
    if (before[i] == 0 && after[i] == 0) continue;
    const TDateTime date = DateOf(kind, Facts);
    // Limits are strict: a date equal to a limit passes neither test.
    if (before[i] != 0 && !(date < before[i])) return false;
    if (after[i] != 0 && !(date > after[i])) return false;
  }
  return true;
}
