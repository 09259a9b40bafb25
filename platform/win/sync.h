#pragma once
// Locks and events with the Windows semantics the audio code relies on:
// critical sections are recursive, events are auto- or manual-reset with timed waits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/win/types.h"

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// A recursive lock, usable with std::lock_guard / std::unique_lock.
class TCriticalSection {
 public:
  void Acquire() { m_.lock(); }
  void Release() { m_.unlock(); }
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// A Windows event object. Auto-reset events release one waiter and clear themselves.
class TSyncEvent {
 public:
  explicit TSyncEvent(bool manualReset = false, bool initialState = false);
  TSyncEvent(const TSyncEvent&) = delete;
  TSyncEvent& operator=(const TSyncEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // WAIT_OBJECT_0 when signalled within Milliseconds (INFINITE: no time-out), else WAIT_TIMEOUT.
  DWORD WaitFor(DWORD Milliseconds = INFINITE);
  bool IsSet() const;

 private:
  friend DWORD WaitForMultipleEvents(const std::vector<TSyncEvent*>&, bool, DWORD);
  bool manual_;
  bool state_;
  mutable std::mutex m_;
  std::condition_variable cv_;
};

// WaitForMultipleObjects over events: WAIT_OBJECT_0 + index of the first signalled event
// (WaitAll: WAIT_OBJECT_0 once all are signalled at one moment), or WAIT_TIMEOUT.
DWORD WaitForMultipleEvents(const std::vector<TSyncEvent*>& Events, bool WaitAll, DWORD Milliseconds);
