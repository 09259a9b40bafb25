#pragma once
// Waiting in tests for what other threads do. The bound is generous and only keeps a
// broken build from hanging; no test depends on how fast anything happens.

#include <chrono>
#include <thread>

namespace testsupport {

template <class F>
bool Eventually(F Condition, int Seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
