/*
 * Tests the microsecond clock and the waits that serve window messages. A zero wait pumps nothing,
 * and a pumping wait dispatches posted messages but still lasts its full time unless the
 * application is terminating. PumpWindowMessages serves only windows owned by the calling thread.
 * Each test makes a window with AllocateHWnd, posts a private message to it and frees the window
 * at the end.
 */
#include "engine/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/messages.h"
#include "platform/win/sync.h"

namespace {

// A private message number above WM_USER, so the handlers count only the test's own posts.
constexpr UINT kPing = WM_USER + 7;

TEST(Clock, MicrosecondsNeverGoBack) {
  const std::int64_t A = MicrosecondClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t B = MicrosecondClock();
  // A 20 ms sleep is 20000 microseconds, so this also checks that the clock counts microseconds.
  EXPECT_GE(B - A, 20000);
}

TEST(Clock, WaitOfZeroPumpsNothing) {
  int Seen = 0;
  HWND Wnd = AllocateHWnd([&](TMessage& M) { Seen += M.Msg == kPing; });
  PostMessage(Wnd, kPing, 0, 0);
  WaitWithMessages(0, true);
  EXPECT_EQ(Seen, 0);
  // The message is still queued after the zero wait and is dispatched here, which shows the wait
  // left it alone rather than dropping it.
  ProcessThreadMessages();
  EXPECT_EQ(Seen, 1);
  DeallocateHWnd(Wnd);
}

TEST(Clock, PumpingWaitDispatchesWhileItWaitsAndLastsItsTime) {
  int Seen = 0;
  HWND Wnd = AllocateHWnd([&](TMessage& M) { Seen += M.Msg == kPing; });
  PostMessage(Wnd, kPing, 0, 0);
  const std::int64_t Start = MicrosecondClock();
  WaitWithMessages(150, true);
  const std::int64_t Elapsed = MicrosecondClock() - Start;
  EXPECT_EQ(Seen, 1);
  // Fails if the wait returned when the message came instead of after its full 150 ms.
  EXPECT_GE(Elapsed, 150000) << "the wait ended when the message came";
  DeallocateHWnd(Wnd);
}

// A message another thread posts at any moment of the wait wakes it and is served there:
// its handler ends the application, which is what lets the long wait return.
TEST(Clock, PumpingWaitServesAMessagePostedByAnotherThread) {
  std::atomic<int> Seen{0};
  HWND Wnd = AllocateHWnd([&](TMessage& M) {
    if (M.Msg != kPing) return;
    ++Seen;
    SetApplicationTerminating(true);
  });
  std::thread Poster([Wnd] { PostMessage(Wnd, kPing, 0, 0); });
  WaitWithMessages(600000, true);
  Poster.join();
  // The terminating flag is shared state, so it is cleared here to keep it from cutting short the
  // waits of later tests.
  SetApplicationTerminating(false);
  DeallocateHWnd(Wnd);
  EXPECT_EQ(Seen.load(), 1);
}

// A message handled during a ten-minute wait ends the application; the wait gives up at once
// instead of running out its time.
TEST(Clock, PumpingWaitGivesUpWhenTheApplicationTerminates) {
  int Seen = 0;
  HWND Wnd = AllocateHWnd([&](TMessage& M) {
    if (M.Msg != kPing) return;
    ++Seen;
    SetApplicationTerminating(true);
  });
  PostMessage(Wnd, kPing, 0, 0);
  const std::int64_t Start = MicrosecondClock();
  WaitWithMessages(600000, true);
  const std::int64_t Elapsed = MicrosecondClock() - Start;
  SetApplicationTerminating(false);
  DeallocateHWnd(Wnd);
  EXPECT_EQ(Seen, 1);
  // One minute is a loose bound against the ten-minute wait, leaving room for a slow machine.
  EXPECT_LT(Elapsed, 60000000) << "the wait ran on after the application ended";
}

TEST(Clock, PumpWindowMessagesServesOnlyTheCallersWindows) {
  std::atomic<int> OwnSeen{0}, OtherSeen{0};
  std::atomic<bool> OtherRanOnCaller{false};
  const auto Caller = std::this_thread::get_id();
  HWND Own = AllocateHWnd([&](TMessage& M) { OwnSeen += M.Msg == kPing; });
  TSyncEvent Made, Pumped, Done;
  HWND Other = nullptr;
  std::thread Owner([&] {
    Other = AllocateHWnd([&](TMessage& M) {
      if (std::this_thread::get_id() == Caller) OtherRanOnCaller = true;
      OtherSeen += M.Msg == kPing;
    });
    Made.SetEvent();
    // The owning thread holds back from pumping until the caller has pumped both windows, so any
    // earlier dispatch of Other's message could only have run on the caller.
    Pumped.WaitFor();
    ProcessThreadMessages();
    DeallocateHWnd(Other);
    Done.SetEvent();
  });
  Made.WaitFor();
  PostMessage(Own, kPing, 0, 0);
  PostMessage(Own, kPing, 0, 0);
  PostMessage(Other, kPing, 0, 0);
  PumpWindowMessages(Own);
  PumpWindowMessages(Other);
  EXPECT_EQ(OwnSeen.load(), 2);
  EXPECT_EQ(OtherSeen.load(), 0);
  Pumped.SetEvent();
  Done.WaitFor();
  Owner.join();
  // Other's message stayed queued for its own thread and was served by that thread's
  // ProcessThreadMessages.
  EXPECT_EQ(OtherSeen.load(), 1);
  EXPECT_FALSE(OtherRanOnCaller);
  DeallocateHWnd(Own);
}

}  // namespace
