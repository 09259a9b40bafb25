/*
 * Makes a fresh, uniquely named folder under the system's temporary folder on construction and
 * removes it with its contents on destruction; Fifo makes named pipes inside it.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "auralux-test-XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the made folder's name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code form keeps remove_all from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Fifo(const std::string& Name) const {
  const std::string Path = File(Name);
  if (::mkfifo(Path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return Path;
}

}  // namespace testsupport
