/*
 * Exercises TMMHiTimer in window mode and thread mode through a fixture that counts handler calls
 * and records the thread each call ran on. In window mode, and in thread mode with Synchronize,
 * ticks reach the handler on the main thread, so the tests pump the main queue to see them;
 * AwaitQueuedTick peeks for MM_HITIMER without serving it. The tests cover when ticks flow at all
 * and the cap on queued ticks. They check that stopping or freeing waits out a running handler and
 * drops queued ticks, that a handler may stop its own timer, that exceptions are routed and that
 * priority changes.
 */
#include "engine/hi_timer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/message_box.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "platform/win/threads.h"

namespace {

using namespace std::chrono_literals;

struct THiTimerTest : ::testing::Test {
  // These are atomic because in unsynchronized thread mode the handler writes them on a worker
  // while the test reads them on the main thread.
  std::atomic<int> Calls{0};
  std::atomic<DWORD> LastThread{0};
  // Main is captured when the fixture is built, on the thread running the test, so it can be
  // compared with LastThread.
  const DWORD Main = GetCurrentThreadId();
  // Set by the handlers of single tests; here, not on a test's frame, because a check that
  // gives up returns with the timer still running them.
  std::atomic<bool> InsideHandler{false};
  std::atomic<int> Stops{0};
  // Last: it goes first, while what its handlers use is still there.
  TComponentPtr<TMMHiTimer> Timer{new TMMHiTimer(nullptr)};

  TNotifyEvent Counter() {
    return [this](TObject*) {
      LastThread = GetCurrentThreadId();
      ++Calls;
    };
  }
  // Serves the main queue until Calls reaches N (or 10 s pass).
  bool AwaitCalls(int N) {
    // PumpMainLoop stops early once the predicate holds, but it may also stop at the timeout, so
    // the count is checked again.
    PumpMainLoop(10000, [&] { return Calls >= N; });
    return Calls >= N;
  }
  // Waits, without serving the main queue, until a tick waits in it (or 10 s pass).
  static bool AwaitQueuedTick() {
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    HWND From = nullptr;
    TMessage M{};
    // PM_NOREMOVE leaves the tick in the queue, and the filter range admits only MM_HITIMER.
    while (!PeekMessage(From, M, nullptr, MM_HITIMER, MM_HITIMER, PM_NOREMOVE)) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST_F(THiTimerTest, EachModeDeliversOnItsThread) {
  struct TCase {
    TMMCBMode Mode;
    bool Synchronize;
    bool OnMain;
  };
  for (const TCase& Case : {TCase{TMMCBMode::cmWindow, true, true}, TCase{TMMCBMode::cmThread, true, true},
                            TCase{TMMCBMode::cmThread, false, false}}) {
    // The trace value is the mode times ten plus the Synchronize flag, so each case prints a
    // distinct number.
    SCOPED_TRACE(static_cast<int>(Case.Mode) * 10 + Case.Synchronize);
    // The timer is stopped before mode and Synchronize change, so no tick from the previous case
    // is counted after the reset.
    Timer->SetEnabled(false);
    Calls = 0;
    Timer->SetCallBackMode(Case.Mode);
    Timer->SetSynchronize(Case.Synchronize);
    Timer->SetInterval(5);
    Timer->SetOnTimer(Counter());
    Timer->SetEnabled(true);
    ASSERT_TRUE(AwaitCalls(3));
    // Only cmThread without Synchronize runs the handler off the main thread.
    EXPECT_EQ(LastThread == Main, Case.OnMain);
  }
}

TEST_F(THiTimerTest, RunsOnlyWithIntervalEnabledAndHandler) {
  // A new timer is already enabled, yet with no handler it must not tick.
  Timer->SetInterval(5);
  PumpMainLoop(60);
  EXPECT_EQ(Calls, 0) << "no handler";
  Timer->SetOnTimer(Counter());
  Timer->SetInterval(0);
  PumpMainLoop(60);
  EXPECT_EQ(Calls, 0) << "interval 0";
  Timer->SetInterval(5);
  Timer->SetEnabled(false);
  PumpMainLoop(60);
  EXPECT_EQ(Calls, 0) << "disabled";
  Timer->SetEnabled(true);
  EXPECT_TRUE(AwaitCalls(1));
}

TEST_F(THiTimerTest, WindowModeQueuesAtMostTenTicks) {
  Timer->SetInterval(1);
  Timer->SetOnTimer(Counter());
  // The main thread is busy: ticks pile up (past the limit, mostly; the check holds either way).
  ASSERT_TRUE(AwaitQueuedTick());
  std::this_thread::sleep_for(300ms);
  ProcessThreadMessages();             // serves what was waiting, nothing more
  EXPECT_GT(Calls, 0);
  // Ticks beyond MaxPendingHiTimerTicks were dropped rather than queued, so serving the backlog
  // once runs the handler at most that many times.
  EXPECT_LE(Calls, MaxPendingHiTimerTicks);
  const int Before = Calls;
  EXPECT_TRUE(AwaitCalls(Before + 5)) << "ticks flow again once served";
}

TEST_F(THiTimerTest, StoppingDropsTicksStillWaitingInWindowMode) {
  Timer->SetInterval(1);
  Timer->SetOnTimer(Counter());
  ASSERT_TRUE(AwaitQueuedTick());
  // Stopping while a tick still waits in the queue means the later pump serves that message
  // without running the handler.
  Timer->SetEnabled(false);
  PumpMainLoop(50);
  EXPECT_EQ(Calls, 0);
}

TEST_F(THiTimerTest, NoHandlerRunsAfterTheStoppingSetterReturned) {
  for (bool Synchronize : {false, true}) {
    SCOPED_TRACE(Synchronize);
    InsideHandler = false;
    Calls = 0;
    Timer->SetCallBackMode(TMMCBMode::cmThread);
    Timer->SetSynchronize(Synchronize);
    Timer->SetInterval(2);
    Timer->SetOnTimer([this](TObject*) {
      InsideHandler = true;
      ++Calls;
      // The 20 ms sleep widens the window in which SetEnabled(false) could return while the
      // handler is still inside.
      std::this_thread::sleep_for(20ms);
      InsideHandler = false;
    });
    Timer->SetEnabled(true);
    // With Synchronize the handler runs on the main thread, so the queue must be pumped. Without
    // it the worker runs the handler, and a plain sleep loop is enough.
    if (Synchronize) {
      ASSERT_TRUE(AwaitCalls(1));
    } else {
      while (Calls == 0) std::this_thread::sleep_for(1ms);
    }
    Timer->SetEnabled(false);
    // SetEnabled(false) must block until a running handler has returned.
    EXPECT_FALSE(InsideHandler);
    const int After = Calls;
    PumpMainLoop(80);
    EXPECT_EQ(Calls, After);
  }
}

TEST_F(THiTimerTest, FreeingARunningTimerWaitsForItsHandler) {
  std::atomic<bool> Inside{false};
  std::atomic<bool> Entered{false};
  auto* T = new TMMHiTimer(nullptr);
  T->SetCallBackMode(TMMCBMode::cmThread);
  T->SetSynchronize(false);
  T->SetInterval(2);
  // The handler is captured by reference, so the Sender check also proves T stays valid while its
  // handler runs during Free.
  T->SetOnTimer([&](TObject* Sender) {
    Inside = true;
    Entered = true;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Sender, T);
    Inside = false;
  });
  while (!Entered) std::this_thread::sleep_for(1ms);
  // Free must wait for the handler that is in progress on the worker.
  T->Free();
  EXPECT_FALSE(Inside);
}

TEST_F(THiTimerTest, HandlerMayStopItsOwnTimer) {
  const std::pair<TMMCBMode, bool> Modes[] = {
      {TMMCBMode::cmWindow, true}, {TMMCBMode::cmThread, true}, {TMMCBMode::cmThread, false}};
  for (const auto& [Mode, Synchronize] : Modes) {
    // Each mode is run with WaitForTerminate off and on. The handler disables its own timer, which
    // must neither deadlock waiting for itself nor let a further tick through.
    for (bool Wait : {false, true}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(Mode) << Synchronize << Wait);
      Calls = 0;
      Timer->SetEnabled(false);
      Timer->SetCallBackMode(Mode);
      Timer->SetSynchronize(Synchronize);
      Timer->SetWaitForTerminate(Wait);
      Timer->SetInterval(2);
      Timer->SetOnTimer([this](TObject*) {
        ++Calls;
        Timer->SetEnabled(false);
      });
      Timer->SetEnabled(true);
      ASSERT_TRUE(AwaitCalls(1));
      PumpMainLoop(40);
      // Exactly one call shows that stopping from inside the handler also cancels the ticks that
      // followed it.
      EXPECT_EQ(Calls, 1);
    }
  }
}

// A handler on the worker stops its timer while the main thread starts it again, round
// after round: the two change the timer one after the other (ThreadSanitizer watches), and
// each start ends stopped by a handler.
TEST_F(THiTimerTest, HandlerOnTheWorkerStoppingRacesNoStartOnTheMainThread) {
  Timer->SetEnabled(false);
  Timer->SetCallBackMode(TMMCBMode::cmThread);
  Timer->SetSynchronize(false);
  Timer->SetInterval(1);
  Timer->SetOnTimer([this](TObject*) {
    Timer->SetEnabled(false);
    ++Stops;
  });
  for (int Round = 1; Round <= 100; ++Round) {
    Timer->SetEnabled(true);
    // The next start comes while this round's handler may still be stopping.
    for (int Spin = 0; Spin < 2000 && Stops < Round; ++Spin) std::this_thread::sleep_for(100us);
  }
  // This waits for the last round's handler to stop the timer.
  PumpMainLoop(10000, [&] { return !Timer->GetEnabled(); });
  EXPECT_FALSE(Timer->GetEnabled());
  const int Settled = Stops;
  PumpMainLoop(30);
  // Once stopped, the timer stays stopped: no later handler runs.
  EXPECT_EQ(Stops, Settled);
}

TEST_F(THiTimerTest, HandlerExceptionsGoToTheApplicationAndTheTimerGoesOn) {
  std::atomic<int> Reported{0};
  // Every exception thrown by the handler goes to the application handler with its text, and Calls
  // still reaching 3 shows that ticks continue after each throw.
  SetApplicationExceptionHandler([&](std::exception_ptr E) {
    EXPECT_EQ(ExceptionText(E), "boom");
    ++Reported;
  });
  Timer->SetInterval(2);
  Timer->SetOnTimer([this](TObject*) {
    ++Calls;
    throw std::runtime_error("boom");
  });
  EXPECT_TRUE(AwaitCalls(3));
  Timer->SetEnabled(false);
  EXPECT_GE(Reported, 3);
  // The default is restored so that later tests do not report into this lambda.
  SetApplicationExceptionHandler(nullptr);
}

TEST_F(THiTimerTest, CallbackModeIsRefusedWithAMessage) {
  std::string Caption, Text;
  auto Previous = SetMMMessageBoxHook([&](const std::string& C, const std::string& T) {
    Caption = C;
    Text = T;
  });
  // cmCallback is refused: a message goes through the hook and the mode ends up as cmWindow.
  Timer->SetCallBackMode(TMMCBMode::cmCallback);
  // The hook is restored at once so the test does not leave its lambda installed.
  SetMMMessageBoxHook(Previous);
  EXPECT_EQ(Timer->GetCallBackMode(), TMMCBMode::cmWindow);
  EXPECT_EQ(Caption, "TMMHiTimer");
  EXPECT_EQ(Text, "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95");
}

TEST_F(THiTimerTest, PriorityReachesTheRunningWorker) {
  Timer->SetCallBackMode(TMMCBMode::cmThread);
  Timer->SetSynchronize(false);
  Timer->SetInterval(2);
  Timer->SetOnTimer(Counter());
  ASSERT_TRUE(AwaitCalls(1));
  const DWORD Worker = LastThread;
  // Worker is the id the handler recorded on the worker thread. The check relies on getpriority
  // accepting it as the PRIO_PROCESS target, which makes it report that thread's nice value.
  const int Before = getpriority(PRIO_PROCESS, Worker);
  Timer->SetPriority(TThreadPriority::tpIdle);
  EXPECT_GT(getpriority(PRIO_PROCESS, Worker), Before) << "a lower priority is a higher nice value";
  EXPECT_EQ(Timer->GetPriority(), TThreadPriority::tpIdle);
}

}  // namespace
