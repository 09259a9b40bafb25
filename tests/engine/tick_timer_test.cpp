/*
 * Tests a shared tick timer that calls each registered client's callback, with the client's data,
 * once its interval has passed, at 25 ms per tick. Most tests switch the timer to manual stepping,
 * where each StepTickTimer call is one tick. The rest run on the real timer and poll against
 * deadlines. Together they fix interval rounding, nested pause counts, unregistering from inside
 * callbacks, and when the timer starts and stops: it runs only while some registered client is not
 * paused.
 */
#include "engine/tick_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Counts ticks by stepping the shared tick by hand.
struct TManualTick : ::testing::Test {
  // Manual mode is set for each test and cleared in TearDown, so the real-timer tests below,
  // outside this fixture, see the timer ticking on its own.
  void SetUp() override { SetTickTimerManual(true); }
  void TearDown() override { SetTickTimerManual(false); }
  static void Step(int Times) {
    for (int i = 0; i < Times; ++i) StepTickTimer();
  }
};

TEST_F(TManualTick, IntervalsAreAtLeastOneTickAndCountInTicks) {
  int Short = 0, Hundred = 0, Odd = 0;
  // Register takes the interval in milliseconds, the starting pause count, the callback and the
  // data handed back to it.
  TTickClient* A = RegisterTickClient(10, 0, [&](TTickClient*, void*) { ++Short; }, nullptr);
  TTickClient* B = RegisterTickClient(100, 0, [&](TTickClient*, void*) { ++Hundred; }, nullptr);
  TTickClient* C = RegisterTickClient(60, 0, [&](TTickClient*, void*) { ++Odd; }, nullptr);
  ASSERT_TRUE(A && B && C);
  // An interval under one tick is raised to 25 ms; 100 ms is kept as given.
  EXPECT_EQ(A->Interval, 25);
  EXPECT_EQ(B->Interval, 100);
  Step(12);
  EXPECT_EQ(Short, 12);
  EXPECT_EQ(Hundred, 3) << "every fourth tick";
  // The 60 ms client fires at ticks 3, 6, 9 and 12, four calls in twelve ticks.
  EXPECT_EQ(Odd, 4) << "60 ms is reached at the third tick";
  UnregisterTickClient(A);
  UnregisterTickClient(B);
  UnregisterTickClient(C);
}

TEST_F(TManualTick, PausedClientsWaitForAsManyResumes) {
  int Calls = 0;
  void* Seen = nullptr;
  int Tag = 0;
  // Starting with a pause count of 1, the client gets no ticks until one resume brings the count
  // to 0; its data pointer reaches the callback unchanged.
  TTickClient* Client = RegisterTickClient(25, 1, [&](TTickClient*, void* Data) { ++Calls; Seen = Data; }, &Tag);
  Step(3);
  EXPECT_EQ(Calls, 0);
  ResumeTickClient(Client);
  Step(1);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Seen, &Tag);
  // Pauses nest: after two suspends one resume leaves the count at 1, so the next two ticks call
  // nothing.
  SuspendTickClient(Client);
  SuspendTickClient(Client);
  ResumeTickClient(Client);
  Step(2);
  EXPECT_EQ(Calls, 1);
  ResumeTickClient(Client);
  ResumeTickClient(Client);  // not below 0
  EXPECT_EQ(Client->PauseCount, 0);
  // With the count back at 0, the first tick fires, since this client's interval is one tick.
  Step(1);
  EXPECT_EQ(Calls, 2);
  UnregisterTickClient(Client);
}

TEST_F(TManualTick, SuspendRestartsTheElapsedTime) {
  int Calls = 0;
  TTickClient* Client = RegisterTickClient(100, 0, [&](TTickClient*, void*) { ++Calls; }, nullptr);
  Step(3);
  // Three ticks gave 75 ms of the 100 ms interval; the suspend and resume throw that away, so
  // three more ticks call nothing and only the fourth after the resume fires.
  SuspendTickClient(Client);
  ResumeTickClient(Client);
  Step(3);
  EXPECT_EQ(Calls, 0);
  Step(1);
  EXPECT_EQ(Calls, 1);
  UnregisterTickClient(Client);
}

TEST_F(TManualTick, CallbacksMayUnregisterThemselvesAndOthers) {
  int A = 0, B = 0, C = 0;
  TTickClient* Cb = nullptr;
  TTickClient* Ca = RegisterTickClient(25, 0, [&](TTickClient* Self, void*) {
    ++A;
    UnregisterTickClient(Self);
  }, nullptr);
  TTickClient* Cc = nullptr;
  // Cb, registered before Cc, removes Cc on the first tick before Cc's turn comes, while Ca
  // removes itself after its first call.
  Cb = RegisterTickClient(25, 0, [&](TTickClient*, void*) {
    ++B;
    UnregisterTickClient(Cc);
  }, nullptr);
  Cc = RegisterTickClient(25, 0, [&](TTickClient*, void*) { ++C; }, nullptr);
  ASSERT_TRUE(Ca && Cb && Cc);
  Step(2);
  EXPECT_EQ(A, 1);
  EXPECT_EQ(B, 2);
  EXPECT_EQ(C, 0) << "removed before its turn";
  UnregisterTickClient(Cb);
  // Unregistering the last client stops the timer at once.
  EXPECT_FALSE(IsTickTimerRunning());
}

TEST_F(TManualTick, UnknownClientsAreLeftAlone) {
  SuspendTickClient(nullptr);
  ResumeTickClient(nullptr);
  UnregisterTickClient(nullptr);
  // Stranger was never registered, so suspending and unregistering it must not change its
  // PauseCount.
  TTickClient Stranger;
  SuspendTickClient(&Stranger);
  UnregisterTickClient(&Stranger);
  EXPECT_EQ(Stranger.PauseCount, 0);
}

TEST_F(TManualTick, TheTimerStopsWhileEveryClientIsPausedAndClientsKeepTheirPace) {
  int Fast = 0, Slow = 0;
  TTickClient* Waiting = RegisterTickClient(25, 1, [](TTickClient*, void*) {}, nullptr);
  ASSERT_NE(Waiting, nullptr);
  EXPECT_FALSE(IsTickTimerRunning()) << "a client that starts paused needs no timer";
  TTickClient* A = RegisterTickClient(25, 0, [&](TTickClient*, void*) { ++Fast; }, nullptr);
  TTickClient* B = RegisterTickClient(100, 0, [&](TTickClient*, void*) { ++Slow; }, nullptr);
  EXPECT_TRUE(IsTickTimerRunning());
  Step(2);
  SuspendTickClient(A);
  Step(1);
  EXPECT_TRUE(IsTickTimerRunning()) << "B is still served";
  // A suspend does not stop the timer by itself: the next tick that finds every client paused
  // stops it, and a resume before that tick keeps it running.
  SuspendTickClient(B);
  ResumeTickClient(B);
  Step(1);
  EXPECT_TRUE(IsTickTimerRunning()) << "B was paused for less than a tick";
  SuspendTickClient(B);
  Step(1);
  EXPECT_FALSE(IsTickTimerRunning()) << "the tick after the last pause stops the timer";
  const int SlowBefore = Slow;

  // A resume restarts the timer at once; B then needs four whole ticks again, and A, paused after
  // two calls, goes on with one call per tick once resumed.
  ResumeTickClient(B);
  EXPECT_TRUE(IsTickTimerRunning());
  Step(3);
  EXPECT_EQ(Slow, SlowBefore) << "100 ms counted from the resume";
  Step(1);
  EXPECT_EQ(Slow, SlowBefore + 1);
  EXPECT_EQ(Fast, 2) << "paused";
  ResumeTickClient(A);
  Step(4);
  EXPECT_EQ(Fast, 6);
  EXPECT_EQ(Slow, SlowBefore + 2);

  SuspendTickClient(A);
  // Removing B, the last unpaused client, stops the timer without waiting for a tick.
  UnregisterTickClient(B);
  EXPECT_FALSE(IsTickTimerRunning()) << "only paused clients are left";
  UnregisterTickClient(A);
  UnregisterTickClient(Waiting);
}

TEST(TickTimer, RunsFromTheFirstRegistrationToTheLastUnregistration) {
  std::atomic<int> Calls{0};
  // Without manual mode the timer ticks by itself on another thread, hence the atomic counter and
  // the polling loops bounded by a 60 second deadline.
  TTickClient* A = RegisterTickClient(25, 0, [&](TTickClient*, void*) { ++Calls; }, nullptr);
  ASSERT_NE(A, nullptr);
  TTickClient* B = RegisterTickClient(25, 0, [](TTickClient*, void*) {}, nullptr);
  EXPECT_TRUE(IsTickTimerRunning());
  UnregisterTickClient(A);
  EXPECT_TRUE(IsTickTimerRunning());
  UnregisterTickClient(B);
  EXPECT_FALSE(IsTickTimerRunning());
  // A registration after the timer stopped must start it again.
  A = RegisterTickClient(25, 0, [&](TTickClient*, void*) { ++Calls; }, nullptr);
  EXPECT_TRUE(IsTickTimerRunning());
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Calls < 2 && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(Calls, 2) << "the restarted timer ticks";
  UnregisterTickClient(A);
}

TEST(TickTimer, APausedClientGetsNoTicksAndAResumedOneTicksAgain) {
  std::atomic<int> Calls{0};
  TTickClient* Client = RegisterTickClient(25, 1, [&](TTickClient*, void*) { ++Calls; }, nullptr);
  ASSERT_NE(Client, nullptr);
  auto TicksWithin = [&](int Wanted) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Calls < Wanted && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Calls >= Wanted;
  };
  // Each round resumes the client from paused and waits for two ticks. It then suspends it and
  // waits until the timer stops. Finally it checks that 100 ms, four tick intervals, bring no
  // further call.
  for (int Round = 1; Round <= 2; ++Round) {
    SCOPED_TRACE(Round);
    EXPECT_FALSE(IsTickTimerRunning());
    const int Before = Calls;
    ResumeTickClient(Client);
    EXPECT_TRUE(IsTickTimerRunning());
    EXPECT_TRUE(TicksWithin(Before + 2)) << "the timer set on the resume ticks";
    SuspendTickClient(Client);
    const int Paused = Calls;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (IsTickTimerRunning() && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(IsTickTimerRunning()) << "the timer stops once nothing is served";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Calls, Paused) << "a tick after the pause returned";
  }
  UnregisterTickClient(Client);
}

TEST(TickTimer, NoCallbackRunsAfterUnregisterReturned) {
  std::atomic<bool> Inside{false};
  std::atomic<bool> Entered{false};
  std::atomic<int> Calls{0};
  TTickClient* Client = RegisterTickClient(25, 0, [&](TTickClient*, void*) {
    Inside = true;
    // The first call lasts until the main thread is waiting to unregister.
    if (++Calls == 1) {
      Entered = true;
      // Entered is set before this 30 ms sleep, so the main thread's unregister starts while the
      // callback still runs and must block until Inside is cleared.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Inside = false;
  }, nullptr);
  ASSERT_NE(Client, nullptr);
  while (!Entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  UnregisterTickClient(Client);
  EXPECT_FALSE(Inside) << "unregister waited for the running callback";
  // Any tick served after unregister returned would raise Calls during the 100 ms wait.
  const int After = Calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Calls, After);
  EXPECT_FALSE(IsTickTimerRunning());
}

}  // namespace
