#pragma once
// An exception that records the thread its destruction ran on: tests of hand-offs between
// threads check with it that an exception ends with the one owner it was handed to.

#include <atomic>
#include <stdexcept>
#include <thread>

namespace testsupport {

struct TrackedFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
  ~TrackedFailure() override { destroyedOn = std::this_thread::get_id(); }
  static inline std::atomic<std::thread::id> destroyedOn{};
};

}  // namespace testsupport
