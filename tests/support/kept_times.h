#pragma once
// A file changed with its times put back afterwards, as "touch -r" or a tag editor that keeps
// the date does: what a program sees of it is its old size and modification time, and only
// its change time, which the system sets and no program can set back, is new.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace testsupport {

// The system stamps a change with a coarse clock: once that clock has passed the last change
// of a file whose facts are Before, the next change gets a change time of its own.
inline void AwaitNewChangeTime(const struct stat& Before) {
  const auto Passed = [&Before] {
    timespec Now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &Now);
    return Now.tv_sec > Before.st_ctim.tv_sec ||
           (Now.tv_sec == Before.st_ctim.tv_sec && Now.tv_nsec > Before.st_ctim.tv_nsec);
  };
  while (!Passed()) std::this_thread::yield();
}

inline void ChangeKeepingTimes(const std::string& Name, const std::function<void()>& Change) {
  struct stat Before {};
  ASSERT_EQ(0, ::stat(Name.c_str(), &Before)) << Name;
  AwaitNewChangeTime(Before);
  Change();
  const timespec Times[2] = {Before.st_atim, Before.st_mtim};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, Name.c_str(), Times, 0)) << Name;
}

}  // namespace testsupport
