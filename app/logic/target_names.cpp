/*
 * Builds target names from a source name and tells whether a target is the source itself.
 */
#include "app/logic/target_names.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string ReplaceExtension(const std::string& FileName, const std::string& Tail) {
  fs::path Path(FileName);
  return (Path.parent_path() / Path.stem()).string() + Tail;
}

std::string NameWithoutFolder(const std::string& FileName) { return fs::path(FileName).filename().string(); }

std::string FolderOf(const std::string& FileName) { return fs::path(FileName).parent_path().string(); }

bool ResolvesToSource(const std::string& Source, const std::string& Target) {
  std::error_code Error;
  if (fs::equivalent(Source, Target, Error)) return true;
  // When equivalent says no (a missing name or an error), the absolute names with '.' and '..'
  // resolved are compared; the check that A is not empty keeps two failed resolutions from
  // matching.
  const fs::path A = fs::weakly_canonical(fs::absolute(Source, Error), Error);
  const fs::path B = fs::weakly_canonical(fs::absolute(Target, Error), Error);
  return !A.empty() && A == B;
}
