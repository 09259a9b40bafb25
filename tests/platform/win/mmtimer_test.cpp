/*
 * Tests the multimedia timer functions: one-shot and periodic timers, kills that race running
 * callbacks, a kill from inside a callback, refused arguments, period counting and timeGetTime.
 * Each callback gets its context through the DWORD_PTR user argument. It runs on the timer's
 * service thread, so it records only into atomics, and the test polls those with Eventually before
 * checking counts. A context is freed or goes out of scope only after timeKillEvent on its timer
 * returned, so the tests depend on a kill waiting out a running callback.
 */
#include "platform/win/mmtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win/eventually.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"

namespace {

using testsupport::Eventually;
using namespace std::chrono_literals;

// Written by the service thread and read by the test thread, so every field is atomic; afterKill
// counts calls that saw killed set, and the kill tests require it to stay zero.
struct Ticks {
  std::atomic<int> count{0};
  std::atomic<bool> killed{false};
  std::atomic<int> afterKill{0};
  std::atomic<DWORD> thread{0};
  std::atomic<UINT> id{0};
};

// Busy for a moment, so that kills often land while a callback runs; seeing the kill at
// the start or at the end of a call means it ran after its kill returned.
void CountTick(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* t = reinterpret_cast<Ticks*>(user);
  if (t->killed) ++t->afterKill;
  t->thread = GetCurrentThreadId();
  t->id = id;
  const auto until = std::chrono::steady_clock::now() + 50us;
  while (std::chrono::steady_clock::now() < until) {
  }
  ++t->count;
  if (t->killed) ++t->afterKill;
}

TEST(MMTimer, OneShotFiresOnceOnTheServiceThread) {
  Ticks t;
  const UINT id = timeSetEvent(5, 0, CountTick, reinterpret_cast<DWORD_PTR>(&t), TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Eventually([&] { return t.count == 1; }));
  EXPECT_EQ(t.id, id);
  EXPECT_NE(t.thread, GetCurrentThreadId());
  // Waits six times the 5 ms delay, so a one-shot that fired again would have raised count by now.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(t.count, 1);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << "a fired one-shot timer is gone";
}

TEST(MMTimer, PeriodicTimersShareOneServiceThread) {
  Ticks a, b;
  const UINT ida = timeSetEvent(2, 0, CountTick, reinterpret_cast<DWORD_PTR>(&a), TIME_PERIODIC);
  // The second timer differs in delay, resolution and the synchronous-kill flag, yet it must still
  // run on the same thread as the first.
  const UINT idb = timeSetEvent(3, 1, CountTick, reinterpret_cast<DWORD_PTR>(&b), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  ASSERT_NE(ida, 0u);
  ASSERT_NE(idb, 0u);
  EXPECT_NE(ida, idb);
  EXPECT_TRUE(Eventually([&] { return a.count >= 5 && b.count >= 5; }));
  EXPECT_EQ(timeKillEvent(ida), TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(idb), TIMERR_NOERROR);
  EXPECT_EQ(a.thread, b.thread);
  // Once killed, an id is no longer known to timeKillEvent.
  EXPECT_EQ(timeKillEvent(ida), MMSYSERR_INVALPARAM);
}

TEST(MMTimer, NoCallbackRunsAfterTheKillReturned) {
  // Many fast timers killed while firing, from two threads at once. Each context is freed
  // right after its kill, so a late callback is also caught by the address sanitizer.
  for (int round = 0; round < 20; ++round) {
    // Sixteen contexts a round, each in a unique_ptr, so clear() at the end of the round frees
    // them all.
    std::vector<std::unique_ptr<Ticks>> ticks(16);
    std::vector<UINT> ids;
    for (auto& t : ticks) {
      t = std::make_unique<Ticks>();
      ids.push_back(timeSetEvent(1, 0, CountTick, reinterpret_cast<DWORD_PTR>(t.get()), TIME_PERIODIC));
      ASSERT_NE(ids.back(), 0u);
    }
    // Kills start only after every timer fired once, so each kill meets a live periodic timer.
    ASSERT_TRUE(Eventually([&] {
      for (auto& t : ticks)
        if (t->count == 0) return false;
      return true;
    }));
    auto killHalf = [&](std::size_t first) {
      for (std::size_t i = first; i < ticks.size(); i += 2) {
        ASSERT_EQ(timeKillEvent(ids[i]), TIMERR_NOERROR);
        // killed is set only after the kill returned, so a callback that still sees it true either
        // kept running or started after its kill.
        ticks[i]->killed = true;
      }
    };
    // Odd indexes are killed from a second thread and even ones from this thread, so kills of
    // different timers overlap.
    std::thread other(killHalf, 1);
    killHalf(0);
    other.join();
    // Gives any late callback time to run and bump afterKill before the check.
    std::this_thread::sleep_for(5ms);
    for (auto& t : ticks) EXPECT_EQ(t->afterKill, 0);
    ticks.clear();
  }
}

struct SelfKill {
  std::atomic<int> calls{0};
  std::atomic<UINT> id{0};
  std::atomic<MMRESULT> result{~0u};
  std::atomic<bool> returned{false};
};

void KillMyself(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* s = reinterpret_cast<SelfKill*>(user);
  // Only the first call kills; any later call just counts, so calls stays 1 only if the kill
  // stopped the timer.
  if (++s->calls > 1) return;
  while (s->id == 0) std::this_thread::yield();
  s->result = timeKillEvent(s->id);
  s->returned = true;
}

TEST(MMTimer, AKillFromInsideItsOwnCallbackReturns) {
  SelfKill s;
  s.id = timeSetEvent(1, 0, KillMyself, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC);
  ASSERT_NE(s.id, 0u);
  ASSERT_TRUE(Eventually([&] { return s.returned.load(); }));
  EXPECT_EQ(s.result, TIMERR_NOERROR);
  // At a 1 ms period, 20 ms would bring many more calls had the kill not taken effect.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(s.calls, 1);
}

struct Blocking {
  TSyncEvent entered{true, false};
  TSyncEvent release{true, false};
};

void BlockInCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* b = reinterpret_cast<Blocking*>(user);
  b->entered.SetEvent();
  // Holds the service thread until the test sets release, so a kill started in the meantime has to
  // wait.
  b->release.WaitFor(INFINITE);
}

TEST(MMTimer, AKillWaitsForTheRunningCallback) {
  Blocking b;
  const UINT id = timeSetEvent(1, 0, BlockInCallback, reinterpret_cast<DWORD_PTR>(&b), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // The 10 s bound stops a timer that never fires from hanging the test.
  ASSERT_EQ(b.entered.WaitFor(10000), WAIT_OBJECT_0);
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    timeKillEvent(id);
    killed = true;
  });
  // 30 ms is long enough for a kill that does not wait to have returned already.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(killed) << "the kill returned while the callback still ran";
  b.release.SetEvent();
  killer.join();
  EXPECT_TRUE(killed);
}

void Ignore(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

TEST(MMTimer, RefusedTimersGiveZero) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
  struct Case {
    UINT delay;
    LPTIMECALLBACK callback;
    UINT flags;
  };
  // Refused in turn: no callback, a zero delay, a delay above wPeriodMax, a huge delay made from a
  // negative number, and a flag outside the function-callback kinds.
  const Case cases[] = {
      {10, nullptr, TIME_PERIODIC},
      {0, Ignore, TIME_PERIODIC},
      {caps.wPeriodMax + 1, Ignore, TIME_ONESHOT},
      {static_cast<UINT>(-100), Ignore, TIME_PERIODIC},
      {10, Ignore, 0x10},  // an event handle instead of a function: not offered
  };
  for (const Case& c : cases) EXPECT_EQ(timeSetEvent(c.delay, 0, c.callback, 0, c.flags), 0u) << c.delay;
  // Zero is the value a refused timeSetEvent returns, and it is never a valid id.
  EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
}

TEST(MMTimer, PeriodsAreCountedPerValue) {
  TIMECAPS caps{};
  // A null pointer and a size smaller than TIMECAPS are both refused.
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof(caps)), TIMERR_NOCANDO);
  EXPECT_EQ(timeGetDevCaps(&caps, 2), TIMERR_NOCANDO);
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
  EXPECT_GE(caps.wPeriodMin, 1u);
  EXPECT_LE(caps.wPeriodMin, caps.wPeriodMax);

  // Begins and ends are counted per period value: two begins of 7 need two ends and a third end
  // has nothing to match, while an end for 25 fails because 25 was never begun.
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO) << "no begin for it";
  EXPECT_EQ(timeBeginPeriod(7), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(7), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(25), TIMERR_NOCANDO) << "ends must match the period begun";
  EXPECT_EQ(timeEndPeriod(7), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(7), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(7), TIMERR_NOCANDO);
}

TEST(MMTimer, TimeGetTimeAdvancesWithTheClock) {
  const DWORD before = timeGetTime();
  std::this_thread::sleep_for(30ms);
  // Unsigned subtraction stays right across a wrap of the 32-bit millisecond count, and the upper
  // bound catches a negative difference that turned huge.
  const DWORD elapsed = timeGetTime() - before;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 60000u);
}

}  // namespace
