#include "platform/win/mmtimer.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win/threads.h"

namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

using Clock = std::chrono::steady_clock;

struct Timer {
  Clock::duration period;
  bool periodic;
  LPTIMECALLBACK callback;
  DWORD_PTR user;
  Clock::time_point due;
};

struct Service {
  std::mutex m;
  std::condition_variable changed;  // the table changed: the service thread looks again
  std::condition_variable fired;    // a callback returned: kills may go on
  std::map<UINT, Timer> timers;
  UINT nextId = 1;
  UINT firing = 0;  // id whose callback runs now, 0 for none
  DWORD threadId = 0;
  // Until when the service thread sleeps (max() while it has no timer); min() while it is
  // awake and looks at the table before it sleeps again. A new timer wakes it only when due
  // earlier: arming a one-shot timer for later costs the thread no extra turn.
  Clock::time_point sleepingUntil = Clock::time_point::min();
  bool started = false;
  std::map<UINT, unsigned> periods;  // timeBeginPeriod counts
};

Service& S() {
  // Never destroyed; its thread runs until the process ends.
  static Service* service = new Service;
  return *service;
}

void Run() {
  Service& s = S();
  // Named, so that a profile or a count of the threads' times tells it from the threads
  // that move audio.
  pthread_setname_np(pthread_self(), "mmtimer");
  // Ticks drive audio and displays: ask for the strongest priority we may have.
  SetThreadPriorityChecked(GetCurrentThreadId(), THREAD_PRIORITY_TIME_CRITICAL);
  std::unique_lock<std::mutex> lock(s.m);
  s.threadId = GetCurrentThreadId();
  for (;;) {
    if (s.timers.empty()) {
      s.sleepingUntil = Clock::time_point::max();
      s.changed.wait(lock);
      s.sleepingUntil = Clock::time_point::min();
      continue;
    }
    auto next = s.timers.begin();
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
      if (it->second.due < next->second.due) next = it;
    const Clock::time_point due = next->second.due;  // the entry may go while we wait
    if (Clock::now() < due) {
      s.sleepingUntil = due;
      s.changed.wait_until(lock, due);
      s.sleepingUntil = Clock::time_point::min();
      continue;
    }
    const UINT id = next->first;
    Timer timer = next->second;
    if (timer.periodic) {
      Timer& t = next->second;
      t.due += t.period;
      // After a long stall fire once at once, then keep to the old schedule's grid
      // instead of catching up every missed tick.
      const auto now = Clock::now();
      if (t.due + t.period <= now) t.due += ((now - t.due) / t.period) * t.period;
    } else {
      s.timers.erase(next);
    }
    s.firing = id;
    lock.unlock();
    try {
      timer.callback(id, 0, timer.user, 0, 0);
    } catch (const std::exception& e) {
      // The callers' callbacks report their own failures to the user; what still escapes one
      // would end the program from this thread, so it is written out and the timer goes on.
      std::fprintf(stderr, "timer callback raised: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "timer callback raised\n");
    }
    lock.lock();
    s.firing = 0;
    s.fired.notify_all();
  }
}

}  // namespace

UINT timeSetEvent(UINT uDelay, UINT /*uResolution*/, LPTIMECALLBACK fptc, DWORD_PTR dwUser, UINT fuEvent) {
  if (!fptc || uDelay < kPeriodMin || uDelay > kPeriodMax) return 0;
  if (fuEvent & ~(TIME_PERIODIC | TIME_KILL_SYNCHRONOUS)) return 0;
  Service& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.started) {
    try {
      std::thread(Run).detach();
    } catch (const std::system_error&) {
      return 0;  // no timer: the caller sees the 0 that means so
    }
    s.started = true;
  }
  UINT id = s.nextId;
  while (id == 0 || s.timers.count(id) || id == s.firing) ++id;
  s.nextId = id + 1;
  const auto period = std::chrono::milliseconds(uDelay);
  const Clock::time_point due = Clock::now() + period;
  s.timers[id] = Timer{period, (fuEvent & TIME_PERIODIC) != 0, fptc, dwUser, due};
  if (due < s.sleepingUntil) s.changed.notify_all();
  return id;
}

MMRESULT timeKillEvent(UINT uTimerID) {
  Service& s = S();
  std::unique_lock<std::mutex> lock(s.m);
  const bool running = s.firing == uTimerID && uTimerID != 0;
  if (!s.timers.erase(uTimerID) && !running) return MMSYSERR_INVALPARAM;
  s.changed.notify_all();
  if (GetCurrentThreadId() != s.threadId) s.fired.wait(lock, [&] { return s.firing != uTimerID; });
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT uPeriod) {
  if (uPeriod < kPeriodMin || uPeriod > kPeriodMax) return TIMERR_NOCANDO;
  Service& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  ++s.periods[uPeriod];
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT uPeriod) {
  Service& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  auto it = s.periods.find(uPeriod);
  if (it == s.periods.end()) return TIMERR_NOCANDO;
  if (--it->second == 0) s.periods.erase(it);
  return TIMERR_NOERROR;
}

DWORD timeGetTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
  return static_cast<DWORD>(ms);
}

MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc) {
  if (!ptc || cbtc < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  ptc->wPeriodMin = kPeriodMin;
  ptc->wPeriodMax = kPeriodMax;
  return TIMERR_NOERROR;
}
