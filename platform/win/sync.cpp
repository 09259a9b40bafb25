#include "platform/win/sync.h"

#include <algorithm>

namespace {

// Waits on several events share one lock and one condition: every SetEvent pulses it, so
// a waiter sees each change of any event it watches without polling. Lock order is
// always this lock first, then the events' own locks.
struct MultiWait {
  std::mutex m;
  std::condition_variable cv;
};

MultiWait& Multi() {
  // Never destroyed: events may still be set by threads that outlive static destruction.
  static MultiWait* multi = new MultiWait;
  return *multi;
}

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(DWORD Milliseconds) {
  return Clock::now() + std::chrono::milliseconds(Milliseconds);
}

}  // namespace

TSyncEvent::TSyncEvent(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

void TSyncEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(m_);
    state_ = true;
  }
  cv_.notify_all();
  MultiWait& multi = Multi();
  // Taking the lock orders this pulse after any waiter's check of the state.
  { std::lock_guard<std::mutex> lock(multi.m); }
  multi.cv.notify_all();
}

void TSyncEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(m_);
  state_ = false;
}

bool TSyncEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(m_);
  return state_;
}

DWORD TSyncEvent::WaitFor(DWORD Milliseconds) {
  std::unique_lock<std::mutex> lock(m_);
  auto signalled = [this] { return state_; };
  if (Milliseconds == INFINITE) {
    cv_.wait(lock, signalled);
  } else if (Milliseconds == 0) {
    // A look, not a wait: no timed wait into the kernel for a deadline already past.
    if (!state_) return WAIT_TIMEOUT;
  } else if (!cv_.wait_until(lock, DeadlineAfter(Milliseconds), signalled)) {
    return WAIT_TIMEOUT;
  }
  if (!manual_) state_ = false;
  return WAIT_OBJECT_0;
}

DWORD WaitForMultipleEvents(const std::vector<TSyncEvent*>& Events, bool WaitAll, DWORD Milliseconds) {
  if (Events.empty() || std::find(Events.begin(), Events.end(), nullptr) != Events.end()) return WAIT_FAILED;
  // All events locked together (in address order, so two such waits can't deadlock) to
  // see one moment of their states and consume the auto-reset ones in it.
  std::vector<TSyncEvent*> ordered(Events);
  std::sort(ordered.begin(), ordered.end());
  ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());

  auto tryConsume = [&]() -> DWORD {
    for (TSyncEvent* e : ordered) e->m_.lock();
    DWORD result = WAIT_TIMEOUT;
    if (WaitAll) {
      if (std::all_of(ordered.begin(), ordered.end(), [](TSyncEvent* e) { return e->state_; })) {
        for (TSyncEvent* e : ordered)
          if (!e->manual_) e->state_ = false;
        result = WAIT_OBJECT_0;
      }
    } else {
      for (std::size_t i = 0; i < Events.size(); ++i) {
        if (Events[i]->state_) {
          if (!Events[i]->manual_) Events[i]->state_ = false;
          result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
          break;
        }
      }
    }
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) (*it)->m_.unlock();
    return result;
  };

  MultiWait& multi = Multi();
  std::unique_lock<std::mutex> lock(multi.m);
  const auto deadline = DeadlineAfter(Milliseconds == INFINITE ? 0 : Milliseconds);
  for (;;) {
    DWORD result = tryConsume();
    if (result != WAIT_TIMEOUT) return result;
    if (Milliseconds == INFINITE) {
      multi.cv.wait(lock);
    } else if (multi.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      return tryConsume();
    }
  }
}
