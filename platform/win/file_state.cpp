/*
 * Turns stat or fstat facts into comparable file states, with both times as single nanosecond
 * counts; a failed call, or a negative descriptor, yields the default state, whose size is -1.
 */
#include "platform/win/file_state.h"

namespace {

std::int64_t Nanoseconds(const timespec& Time) {
  // Seconds times 10^9 plus the nanosecond part: 2 s and 5 ns give 2000000005.
  return static_cast<std::int64_t>(Time.tv_sec) * 1000000000 + Time.tv_nsec;
}

}  // namespace

TFileState FileStateOf(const std::string& Name) {
  struct stat Facts {};
  if (::stat(Name.c_str(), &Facts) != 0) return {};
  return FileStateOf(Facts);
}

TFileState FileStateOfDescriptor(int Fd) {
  struct stat Facts {};
  if (Fd < 0 || ::fstat(Fd, &Facts) != 0) return {};
  return FileStateOf(Facts);
}

TFileState FileStateOf(const struct stat& Facts) {
  return {static_cast<std::int64_t>(Facts.st_size), Nanoseconds(Facts.st_mtim), Nanoseconds(Facts.st_ctim),
          static_cast<std::uint64_t>(Facts.st_dev), static_cast<std::uint64_t>(Facts.st_ino)};
}
