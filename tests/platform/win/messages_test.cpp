/*
 * Tests the message layer: windows made with AllocateHWnd belong to the thread that made them, and
 * posted or sent messages run only on that thread. The tests cover dispatch order, dead windows,
 * range removal, peeking, RunOnMainThread, the main-loop wake hook and PumpMainLoop.
 * RecordingWindow logs what reaches a window on the calling thread. WorkerWindow gives a window
 * owned by another thread, together with that thread's serving loop. The fixture insists that
 * every test runs on the main thread and starts with an empty queue, and it clears the wake hook
 * afterwards so no hook outlives its test.
 */
#include "platform/win/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/eventually.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/tracked_failure.h"

namespace {

using testsupport::Eventually;
using testsupport::TrackedFailure;

// One dispatched message: its id, its wParam and the thread that ran the window procedure.
struct Received {
  UINT msg;
  WPARAM wParam;
  DWORD thread;
};

// A hidden window of the calling thread that records what reaches it.
struct RecordingWindow {
  RecordingWindow() {
    // The result is twice wParam, so a send can show its answer came from this procedure: a wParam
    // of 21 comes back as 42.
    wnd = AllocateHWnd([this](TMessage& m) {
      log.push_back({m.Msg, m.WParam, GetCurrentThreadId()});
      m.Result = static_cast<LRESULT>(m.WParam) * 2;
    });
  }
  // Tests that free the window by hand set wnd to nullptr first; freeing a null or already-freed
  // handle does nothing.
  ~RecordingWindow() { DeallocateHWnd(wnd); }
  std::vector<UINT> Messages() const {
    std::vector<UINT> out;
    for (const auto& r : log) out.push_back(r.msg);
    return out;
  }
  // The log is written only on the owning thread and is read by tests after they have processed
  // the queue on that same thread, so it needs no lock.
  HWND wnd = nullptr;
  std::vector<Received> log;
};

// A worker thread that owns a window and runs Serve on it until told to stop; by default
// Serve serves the thread's queue.
struct WorkerWindow {
  using TServe = std::function<void(HWND, const std::atomic<bool>& Stop)>;
  // The wait is bounded, so the loop checks Stop again even when no message arrives.
  static void ServeQueue(HWND, const std::atomic<bool>& Stop) {
    while (!Stop) {
      WaitForThreadMessage(20);
      ProcessThreadMessages();
    }
  }
  explicit WorkerWindow(TWndMethod Method, TServe Serve = ServeQueue) {
    thread = std::thread([this, Method = std::move(Method), Serve = std::move(Serve)]() mutable {
      // The window is made inside the worker so the worker owns it. wnd and threadId are written
      // before ready is set, and the constructor blocks on ready, so the caller reads both without
      // a race.
      wnd = AllocateHWnd(std::move(Method));
      threadId = GetCurrentThreadId();
      ready.SetEvent();
      Serve(wnd, stop);
    });
    ready.WaitFor(INFINITE);
  }
  // A custom Serve must watch Stop, or join never returns. The worker's window is not freed here;
  // it goes when its thread ends.
  ~WorkerWindow() {
    stop = true;
    thread.join();
  }
  HWND wnd = nullptr;
  DWORD threadId = 0;
  TSyncEvent ready;
  std::atomic<bool> stop{false};
  std::thread thread;
};

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    // RunOnMainThread, PumpMainLoop and the wake hook all act on the main thread's queue. Draining
    // that queue first stops messages left by an earlier test from being counted.
    ASSERT_TRUE(IsMainThread());
    ProcessThreadMessages();
  }
  // A hook that captures a test's locals would otherwise fire after those locals are gone.
  void TearDown() override { SetMainLoopWakeHook({}); }
};

TEST_F(Messages, PostedMessagesReachTheWindowInOrderOnItsThread) {
  RecordingWindow w;
  EXPECT_TRUE(PostMessage(w.wnd, WM_USER, 1, 0));
  // The second post comes from another thread, yet it still runs on the window's own thread, in
  // post order, and only once that thread processes its queue.
  std::thread([&] { PostMessage(w.wnd, WM_USER + 1, 2, 0); }).join();
  EXPECT_TRUE(w.log.empty()) << "dispatched before the queue was served";
  // The return value counts the messages that were dispatched.
  EXPECT_EQ(ProcessThreadMessages(), 2);
  ASSERT_EQ(w.Messages(), (std::vector<UINT>{WM_USER, WM_USER + 1}));
  EXPECT_EQ(w.log[1].wParam, 2u);
  EXPECT_EQ(w.log[1].thread, GetCurrentThreadId());
}

TEST_F(Messages, MessagesForADeadWindowAreDropped) {
  RecordingWindow w;
  HWND stale = w.wnd;
  // This message is already queued when the window is freed; the later zero count shows it is
  // dropped rather than dispatched.
  PostMessage(stale, WM_USER, 0, 0);
  DeallocateHWnd(stale);
  w.wnd = nullptr;
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_FALSE(PostMessage(stale, WM_USER + 1, 0, 0));
  // A send to a freed window runs nothing and returns 0.
  EXPECT_EQ(SendMessage(stale, WM_USER + 2, 5, 0), 0);
  EXPECT_EQ(ProcessThreadMessages(), 0);
  EXPECT_TRUE(w.log.empty());
  // A newer window never answers to the old handle.
  RecordingWindow newer;
  EXPECT_NE(newer.wnd, stale);
  EXPECT_FALSE(PostMessage(stale, WM_USER, 0, 0));
  DeallocateHWnd(stale);  // twice is harmless
  DeallocateHWnd(nullptr);
}

TEST_F(Messages, WindowsOfAThreadThatEndedAreGone) {
  HWND orphan = nullptr;
  // The window's owner thread has ended by the time join returns.
  std::thread([&] { orphan = AllocateHWnd([](TMessage&) {}); }).join();
  EXPECT_FALSE(IsWindow(orphan));
  EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));
}

TEST_F(Messages, RemovePendingMessagesRemovesExactlyTheRange) {
  struct Case {
    UINT min, max;
    std::vector<UINT> left;
  };
  const std::vector<UINT> posted{WM_USER, WM_TIMER, WM_USER + 1, WM_USER + 2, WM_APP};
  // Both bounds are inclusive, and 0..0 means every message, so that case removes all five.
  // WM_USER+3..WM_APP-1 covers no posted id and removes nothing.
  const Case cases[] = {
      {WM_USER, WM_USER + 1, {WM_TIMER, WM_USER + 2, WM_APP}},
      {WM_USER + 1, WM_USER + 1, {WM_USER, WM_TIMER, WM_USER + 2, WM_APP}},
      {WM_APP, WM_APP, {WM_USER, WM_TIMER, WM_USER + 1, WM_USER + 2}},
      {0, 0, {}},
      {WM_USER + 3, WM_APP - 1, posted},
  };
  for (const Case& c : cases) {
    // Both windows are fresh in each case and share this thread's queue, so the second one shows
    // that removal stays on the named window.
    RecordingWindow target, other;
    for (UINT m : posted) {
      PostMessage(target.wnd, m, 0, 0);
      PostMessage(other.wnd, m, 0, 0);
    }
    const int removed = RemovePendingMessages(target.wnd, c.min, c.max);
    ProcessThreadMessages();
    EXPECT_EQ(target.Messages(), c.left) << c.min << ".." << c.max;
    EXPECT_EQ(removed, static_cast<int>(posted.size() - c.left.size()));
    EXPECT_EQ(other.Messages(), posted) << "another window's messages were touched";
  }
}

TEST_F(Messages, RemovePendingMessagesWorksFromAnotherThread) {
  RecordingWindow w;
  PostMessage(w.wnd, WM_USER, 0, 0);
  PostMessage(w.wnd, WM_APP, 0, 0);
  int removed = -1;
  // Removal works on another thread's queue and still reports how many it took.
  std::thread([&] { removed = RemovePendingMessages(w.wnd, WM_USER, WM_USER); }).join();
  EXPECT_EQ(removed, 1);
  ProcessThreadMessages();
  EXPECT_EQ(w.Messages(), std::vector<UINT>{WM_APP});
}

TEST_F(Messages, PeekMessageFiltersByWindowAndRange) {
  RecordingWindow a, b;
  PostMessage(a.wnd, WM_TIMER, 1, 0);
  PostMessage(b.wnd, WM_USER, 2, 0);
  PostMessage(a.wnd, WM_USER, 3, 0);
  HWND from = nullptr;
  TMessage m;
  // Queue order is: a's WM_TIMER, b's WM_USER, a's WM_USER. Filtering to a and to WM_USER skips
  // the first two and finds wParam 3; PM_NOREMOVE leaves it queued.
  ASSERT_TRUE(PeekMessage(from, m, a.wnd, WM_USER, WM_USER, PM_NOREMOVE));
  EXPECT_EQ(from, a.wnd);
  EXPECT_EQ(m.WParam, 3u);
  // With no window filter, the first message in WM_USER..WM_APP is b's (wParam 2). a's WM_TIMER
  // lies outside that range.
  ASSERT_TRUE(PeekMessage(from, m, nullptr, WM_USER, WM_APP, PM_REMOVE));
  EXPECT_EQ(from, b.wnd);
  EXPECT_EQ(m.WParam, 2u);
  EXPECT_FALSE(PeekMessage(from, m, b.wnd, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(from, m, nullptr, WM_APP, WM_APP, PM_REMOVE));
  // A 0..0 range takes any id, so a's oldest message, the WM_TIMER, comes out first;
  // DispatchMessage then runs a's procedure for it.
  ASSERT_TRUE(PeekMessage(from, m, a.wnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.Msg, WM_TIMER);
  DispatchMessage(from, m);
  EXPECT_EQ(a.Messages(), std::vector<UINT>{WM_TIMER});
  EXPECT_EQ(ProcessThreadMessages(), 1);  // the WM_USER of a, left by the NOREMOVE peek
  EXPECT_TRUE(b.log.empty());
}

TEST_F(Messages, EachThreadServesOnlyItsOwnWindows) {
  std::atomic<DWORD> ranOn{0};
  WorkerWindow worker([&](TMessage&) { ranOn = GetCurrentThreadId(); });
  PostMessage(worker.wnd, WM_USER, 0, 0);
  // The main thread's queue holds nothing: the post went to the worker's queue.
  EXPECT_EQ(ProcessThreadMessages(), 0);
  ASSERT_TRUE(Eventually([&] { return ranOn != 0; }));
  EXPECT_EQ(ranOn, worker.threadId);
}

TEST_F(Messages, SendMessageRunsOnTheOwnerAndReturnsItsResult) {
  RecordingWindow own;
  EXPECT_EQ(SendMessage(own.wnd, WM_USER, 21, 0), 42) << "same thread: at once";
  WorkerWindow worker([](TMessage& m) { m.Result = static_cast<LRESULT>(GetCurrentThreadId()); });
  // The worker's procedure runs on the worker, and its result crosses back to the sending thread.
  EXPECT_EQ(SendMessage(worker.wnd, WM_USER, 0, 0), static_cast<LRESULT>(worker.threadId));
}

TEST_F(Messages, MainThreadServesItsQueueWhileItSends) {
  // The worker's window procedure needs the main thread before it can answer.
  std::atomic<bool> ranOnMain{false};
  WorkerWindow worker([&](TMessage& m) {
    // While main is blocked in SendMessage, the worker waits on main in turn. The test completes
    // only because a sending main thread keeps serving its own queue.
    RunOnMainThread([&] { ranOnMain = IsMainThread(); }, true);
    m.Result = 7;
  });
  EXPECT_EQ(SendMessage(worker.wnd, WM_USER, 0, 0), 7);
  EXPECT_TRUE(ranOnMain);
}

TEST_F(Messages, AThreadThatOnlyPeeksStillAnswersSends) {
  WorkerWindow owner([](TMessage& m) { m.Result = 5; },
                     [](HWND wnd, const std::atomic<bool>& Stop) {
                       HWND from;
                       TMessage m;
                       while (!Stop) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         // This loop removes only WM_APP messages, yet the send below is still
                         // answered, so sent messages are served during any peek, whatever its
                         // filter.
                         PeekMessage(from, m, wnd, WM_APP, WM_APP, PM_REMOVE);
                       }
                     });
  EXPECT_EQ(SendMessage(owner.wnd, WM_USER, 0, 0), 5);
}

TEST_F(Messages, ASendToAWindowFreedBeforeItsTurnReturnsZero) {
  // The owner never serves its queue.
  WorkerWindow owner([](TMessage& m) { m.Result = 9; }, [](HWND, const std::atomic<bool>& Stop) {
    while (!Stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] { result = SendMessage(owner.wnd, WM_USER, 0, 0); });
  // The pause gives the sender time to block. If it has not yet sent, its send reaches a dead
  // window and returns 0 all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DeallocateHWnd(owner.wnd);
  sender.join();  // hangs if the waiting sender is forgotten
  EXPECT_EQ(result, 0);
}

TEST_F(Messages, RunOnMainThreadFromAWorker) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    RunOnMainThread([&] { ranOnMain = IsMainThread(); }, true);
    returned = true;
  });
  // Main must pump, because the worker's awaited call waits on the main queue; the condition ends
  // the pump once the worker has returned.
  PumpMainLoop(10000, [&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST_F(Messages, AnExceptionOfAnAwaitedCallReachesTheCaller) {
  std::string caught;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    try {
      RunOnMainThread([] { throw std::runtime_error("from main"); }, true);
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    returned = true;
  });
  // The text is read only after the worker has handed it over.
  PumpMainLoop(10000, [&] { return returned.load(); });
  worker.join();
  EXPECT_EQ(caught, "from main");
}

// Set by the worker only after it has caught and read the exception. It is global because the hook
// below is a plain function with no captures.
std::atomic<bool> g_waiterDone{false};

// Holds the dispatching main thread just after the completion until the waiter is through
// with the exception (bounded, so a fault shows as a failure, not a hang): whatever the main
// thread still owns of it is then the last owner.
void HoldUntilTheWaiterIsDone() { Eventually([] { return g_waiterDone.load(); }, 10); }

TEST_F(Messages, TheExceptionOfAnAwaitedCallOrASentMessageEndsWithItsWaiter) {
  struct Road {
    const char* name;
    std::function<void(HWND)> await;
  };
  // Both paths throw on the main thread and hand the exception to a waiting worker: one through an
  // awaited call, the other through a window procedure reached by SendMessage.
  const Road Roads[] = {
      {"awaited call", [](HWND) { RunOnMainThread([] { throw TrackedFailure("from main"); }, true); }},
      {"sent message", [](HWND Wnd) { SendMessage(Wnd, WM_USER, 0, 0); }},
  };
  HWND Wnd = AllocateHWnd([](TMessage&) { throw TrackedFailure("from main"); });
  // The hook holds main after each completion until the waiter is done. If main still owned any
  // share of the exception then, main would destroy it last, and destroyedOn would be main's id
  // rather than the waiter's.
  SetAfterCompletionHookForTesting(HoldUntilTheWaiterIsDone);
  for (const Road& R : Roads) {
    SCOPED_TRACE(R.name);
    g_waiterDone = false;
    // The id is reset each round so a previous road's destruction cannot pass this one.
    TrackedFailure::destroyedOn = std::thread::id();
    std::string caught;
    std::thread::id waiterId;
    std::thread worker([&] {
      waiterId = std::this_thread::get_id();
      try {
        R.await(Wnd);
      } catch (const TrackedFailure& e) {
        caught = e.what();
      }
      g_waiterDone = true;
    });
    PumpMainLoop(10000, [&] { return g_waiterDone.load(); });
    worker.join();
    // Anything still queued from this road is handled before the checks and before the next road.
    ProcessThreadMessages();
    EXPECT_EQ(caught, "from main");
    EXPECT_EQ(TrackedFailure::destroyedOn.load(), waiterId);
  }
  SetAfterCompletionHookForTesting(nullptr);
  DeallocateHWnd(Wnd);
}

TEST_F(Messages, UnawaitedCallsWaitForThePumpAndAwaitedOnesOnMainRunAtOnce) {
  int order = 0, queued = 0, direct = 0;
  // An unawaited call is queued even when made on the main thread. An awaited call on main runs at
  // once instead of waiting on its own queue, so direct gets 1 and queued later gets 2.
  RunOnMainThread([&] { queued = ++order; }, false);
  RunOnMainThread([&] { direct = ++order; }, true);
  EXPECT_EQ(direct, 1);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(ProcessThreadMessages(), 1);
  EXPECT_EQ(queued, 2);
}

TEST_F(Messages, WakeHookFiresForWorkQueuedForTheMainThread) {
  std::atomic<int> wakes{0};
  SetMainLoopWakeHook([&] { ++wakes; });
  RecordingWindow mainWindow;
  std::thread([&] {
    PostMessage(mainWindow.wnd, WM_USER, 0, 0);
    RunOnMainThread([] {}, false);
  }).join();
  // Each item queued for main from another thread wakes it once: one post and one unawaited call
  // make 2.
  EXPECT_EQ(wakes, 2);
  WorkerWindow worker([](TMessage&) {});
  PostMessage(worker.wnd, WM_USER, 0, 0);
  EXPECT_EQ(wakes, 2) << "a worker's queue does not wake the main loop";
  // Handles the two items that are still queued, so the next test starts empty.
  ProcessThreadMessages();
}

TEST_F(Messages, ProcessingHandlesWhatWasWaitingEvenWhenHandlersPostAgain) {
  HWND wnd = nullptr;
  int calls = 0;
  // Each run of the handler posts again, so processing must stop at what was waiting when it
  // began, or it would never return.
  wnd = AllocateHWnd([&](TMessage&) {
    ++calls;
    PostMessage(wnd, WM_USER, 0, 0);
  });
  PostMessage(wnd, WM_USER, 0, 0);
  PostMessage(wnd, WM_USER, 0, 0);
  EXPECT_EQ(ProcessThreadMessages(), 2);
  EXPECT_EQ(calls, 2);
  DeallocateHWnd(wnd);
  // The two reposted messages die with the window.
  EXPECT_EQ(ProcessThreadMessages(), 0);
}

TEST_F(Messages, AnExceptionOfAWindowProcedureLeavesTheRestQueued) {
  RecordingWindow later;
  HWND failing = AllocateHWnd([](TMessage&) { throw std::runtime_error("handler failed"); });
  PostMessage(failing, WM_USER, 0, 0);
  PostMessage(later.wnd, WM_USER, 0, 0);
  // The exception leaves ProcessThreadMessages, and later's message stays queued for the next
  // call.
  EXPECT_THROW(ProcessThreadMessages(), std::runtime_error);
  EXPECT_EQ(ProcessThreadMessages(), 1);
  EXPECT_EQ(later.log.size(), 1u);
  DeallocateHWnd(failing);
}

TEST_F(Messages, PumpMainLoopStopsWhenTheConditionHolds) {
  std::atomic<bool> flag{false};
  // No message arrives to wake the pump, so it must check the condition by itself. Returning far
  // inside the 60-second bound shows it does.
  std::thread setter([&] { flag = true; });  // no message: the pump must look by itself
  const auto start = std::chrono::steady_clock::now();
  PumpMainLoop(60000, [&] { return flag.load(); });
  setter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
