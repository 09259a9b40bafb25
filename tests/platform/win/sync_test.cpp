/*
 * Exercises the event, multi-event wait and critical-section wrappers from several threads at
 * once. As these tests use it, the first constructor flag picks a manual-reset event and the
 * second starts it set. The Waiters helper parks threads in an infinite wait on one event and
 * counts how many come back signalled. Tests then poll that count with Eventually instead of
 * relying on fixed sleeps.
 */
#include "platform/win/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/eventually.h"

namespace {

using namespace std::chrono_literals;

using testsupport::Eventually;

// Each of Count threads blocks in WaitFor(INFINITE) and adds to released only when the wait
// returns WAIT_OBJECT_0.
struct Waiters {
  Waiters(TSyncEvent& Event, int Count) : event(Event) {
    for (int i = 0; i < Count; ++i)
      threads.emplace_back([this] {
        if (event.WaitFor(INFINITE) == WAIT_OBJECT_0) ++released;
      });
  }
  // Releases whoever still waits, so a failed test ends instead of hanging.
  ~Waiters() {
    // One SetEvent on an auto-reset event wakes one waiter, so it keeps signalling until every
    // thread has been counted; otherwise join would block forever.
    while (released < static_cast<int>(threads.size())) {
      event.SetEvent();
      std::this_thread::sleep_for(1ms);
    }
    for (auto& t : threads) t.join();
  }
  TSyncEvent& event;
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
};

TEST(SyncEvent, AutoResetReleasesOneWaiterPerSignal) {
  TSyncEvent event(false, false);
  Waiters waiters(event, 3);
  std::this_thread::sleep_for(20ms);  // let them block (the test holds either way)
  event.SetEvent();
  ASSERT_TRUE(Eventually([&] { return waiters.released == 1; }));
  // The pause gives a second, wrongly released waiter time to show up before the count is checked
  // again; IsSet being false shows the single signal was consumed.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(waiters.released, 1);
  EXPECT_FALSE(event.IsSet());
  event.SetEvent();
  ASSERT_TRUE(Eventually([&] { return waiters.released == 2; }));
  event.SetEvent();
  ASSERT_TRUE(Eventually([&] { return waiters.released == 3; }));
}

TEST(SyncEvent, ManualResetReleasesEveryWaiterAndStaysSet) {
  TSyncEvent event(true, false);
  Waiters waiters(event, 3);
  event.SetEvent();
  ASSERT_TRUE(Eventually([&] { return waiters.released == 3; }));
  EXPECT_TRUE(event.IsSet());
  // A zero timeout polls without blocking, and a manual-reset event stays set after releasing all
  // three waiters.
  EXPECT_EQ(event.WaitFor(0), WAIT_OBJECT_0);
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
}

TEST(SyncEvent, TimedWaitTimesOutNoSooner) {
  TSyncEvent event(false, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.WaitFor(60), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
}

TEST(SyncEvent, InitialStateAndAutoResetConsumption) {
  TSyncEvent event(false, true);
  // The event starts set, so the first poll succeeds and, being auto-reset, clears it; the second
  // poll then times out.
  EXPECT_EQ(event.WaitFor(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.WaitFor(0), WAIT_TIMEOUT);
}

TEST(WaitForMultipleEvents, AnyReturnsFirstSignalledAndConsumesOnlyIt) {
  TSyncEvent a(false, false), b(false, true), c(false, true);
  // a is unset and b is the first set event, so the index is 1; only b is cleared, c stays set,
  // and the next call over a and b finds neither set.
  EXPECT_EQ(WaitForMultipleEvents({&a, &b, &c}, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(b.IsSet());
  EXPECT_TRUE(c.IsSet());
  EXPECT_EQ(WaitForMultipleEvents({&a, &b}, false, 30), WAIT_TIMEOUT);
}

TEST(WaitForMultipleEvents, AllWaitsForEveryEventAndResetsTheAutoOnes) {
  TSyncEvent autoEvent(false, false), manualEvent(true, false);
  // WAIT_FAILED is a sentinel: still seeing it after 30 ms shows the wait-all has not returned
  // with only the manual event set.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForMultipleEvents({&autoEvent, &manualEvent}, true, INFINITE); });
  manualEvent.SetEvent();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(result, WAIT_FAILED) << "returned with one event unset";
  EXPECT_TRUE(manualEvent.IsSet());
  autoEvent.SetEvent();
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_FALSE(autoEvent.IsSet());
  EXPECT_TRUE(manualEvent.IsSet());
}

TEST(WaitForMultipleEvents, AnyWakesWhenAnotherThreadSets) {
  TSyncEvent a(false, false), b(false, false);
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    b.SetEvent();
  });
  EXPECT_EQ(WaitForMultipleEvents({&a, &b}, false, 5000), WAIT_OBJECT_0 + 1);
  setter.join();
}

TEST(WaitForMultipleEvents, RefusesEmptyOrNullLists) {
  TSyncEvent a;
  // An empty list and a list holding a null pointer both fail instead of waiting.
  EXPECT_EQ(WaitForMultipleEvents({}, false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleEvents({&a, nullptr}, true, 0), WAIT_FAILED);
}

TEST(CriticalSection, IsRecursive) {
  TCriticalSection cs;
  std::lock_guard<TCriticalSection> outer(cs);
  // The owning thread can enter again while already holding the section, and Leave balances that
  // extra entry.
  ASSERT_TRUE(cs.TryEnter());
  cs.Leave();
  // Starts true so that false can only come from the other thread's TryEnter, refused while outer
  // still holds the section.
  std::atomic<bool> taken{true};
  std::thread([&] { taken = cs.TryEnter(); }).join();
  EXPECT_FALSE(taken);
}

}  // namespace
