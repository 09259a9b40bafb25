#include "platform/vcl/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/vcl/exceptions.h"
#include "platform/win/eventually.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/tracked_failure.h"

namespace {

using testsupport::Eventually;
using testsupport::TrackedFailure;

// A thread whose Execute is given by the test.
class LambdaThread : public TThread {
 public:
  explicit LambdaThread(std::function<void(LambdaThread&)> Body) : TThread(true), body_(std::move(Body)) {}
  ~LambdaThread() override {
    if (destroyed) *destroyed = true;
    // Execute uses body_: end the thread before the members go.
    if (!GetSuspended() && !GetFinished() && GetThreadID() != GetCurrentThreadId()) {
      Terminate();
      WaitFor();
    }
  }
  using TThread::SetReturnValue;
  using TThread::Terminated;
  std::atomic<bool>* destroyed = nullptr;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaThread&)> body_;
};

class Thread : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsMainThread());
    SetApplicationExceptionHandler([this](std::exception_ptr e) {
      handled.push_back(ExceptionText(e));
      handledOnMain.push_back(IsMainThread());
    });
  }
  void TearDown() override {
    ProcessThreadMessages();
    SetApplicationExceptionHandler({});
  }
  std::vector<std::string> handled;  // filled by the handler, read once threads ended
  std::vector<bool> handledOnMain;
  // Set by a thread that frees itself; here, not on a test's frame, because a thread that
  // has not freed itself when the test gives up does so while TearDown serves the queue.
  std::atomic<bool> destroyed{false};
  std::atomic<bool> terminatedCalled{false};
};

TEST_F(Thread, RunsOnlyAfterResumeAndReportsItsId) {
  std::atomic<DWORD> ranOn{0};
  LambdaThread t([&](LambdaThread&) { ranOn = GetCurrentThreadId(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ranOn, 0u);
  EXPECT_TRUE(t.GetSuspended());
  EXPECT_EQ(t.GetThreadID(), 0u);
  t.Resume();
  t.Resume();  // a second start does nothing
  EXPECT_FALSE(t.GetSuspended());
  t.WaitFor();
  EXPECT_TRUE(t.GetFinished());
  EXPECT_EQ(ranOn, t.GetThreadID());
  EXPECT_NE(ranOn, GetCurrentThreadId());
}

TEST_F(Thread, TerminateEndsALoopAndWaitForGivesTheReturnValue) {
  LambdaThread t([](LambdaThread& self) {
    while (!self.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    self.SetReturnValue(17);
  });
  t.Resume();
  t.Terminate();
  EXPECT_TRUE(t.GetTerminated());
  EXPECT_EQ(t.WaitFor(), 17);
  EXPECT_EQ(t.GetReturnValue(), 17);
}

TEST_F(Thread, SynchronizeWhileTheMainThreadSitsInWaitForDoesNotDeadlock) {
  std::atomic<DWORD> syncRanOn{0};
  LambdaThread t([&](LambdaThread& self) {
    self.Synchronize([&] { syncRanOn = GetCurrentThreadId(); });
    self.SetReturnValue(3);
  });
  t.Resume();
  EXPECT_EQ(t.WaitFor(), 3);  // never returns if the wait does not serve the main queue
  EXPECT_EQ(syncRanOn, GetCurrentThreadId());
}

TEST_F(Thread, SynchronizeOnTheMainThreadRunsAtOnceAndPassesExceptionsToTheWorker) {
  LambdaThread direct([](LambdaThread&) {});
  bool ran = false;
  direct.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);

  std::string caught;
  LambdaThread t([&](LambdaThread& self) {
    try {
      self.Synchronize([] { throw EAbort("stopped on main"); });
    } catch (const EAbort& e) {
      caught = e.Message();
    }
  });
  t.Resume();
  t.WaitFor();
  EXPECT_EQ(caught, "stopped on main");
}

TEST_F(Thread, AnExceptionInExecuteReachesTheApplicationHandler) {
  LambdaThread t([](LambdaThread&) { throw Exception("Execute failed"); });
  t.Resume();
  t.WaitFor();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], "Execute failed");
  EXPECT_TRUE(t.GetFinished());
}

TEST_F(Thread, AFatalExceptionHandedToTheMainThreadEndsThere) {
  // A handler that hands the exception on to the main thread, as the programs' does, and
  // keeps the worker until the main thread is through with it: were the worker still
  // holding a share, the exception would end on the worker.
  std::atomic<bool> mainDone{false};
  const std::thread::id mainId = std::this_thread::get_id();
  TrackedFailure::destroyedOn = std::thread::id();
  SetApplicationExceptionHandler([&](std::exception_ptr Error) {
    RunOnMainThread(
        [&, Error = std::move(Error)]() mutable {
          handled.push_back(ExceptionText(Error));
          Error = nullptr;
          mainDone = true;
        },
        false);
    Eventually([&] { return mainDone.load(); });
  });
  LambdaThread t([](LambdaThread&) { throw TrackedFailure("Execute failed"); });
  t.Resume();
  t.WaitFor();
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], "Execute failed");
  EXPECT_EQ(TrackedFailure::destroyedOn.load(), mainId);
}

TEST_F(Thread, WaitForFromAnotherWorker) {
  LambdaThread t([](LambdaThread& self) { self.SetReturnValue(9); });
  t.Resume();
  int result = 0;
  std::thread([&] { result = t.WaitFor(); }).join();
  EXPECT_EQ(result, 9);
}

TEST_F(Thread, OnTerminateRunsOnTheMainThreadBeforeWaitForReturns) {
  std::atomic<bool> onMain{false};
  TThread* sender = nullptr;
  LambdaThread t([](LambdaThread&) {});
  t.OnTerminate = [&](TThread* s) {
    onMain = IsMainThread();
    sender = s;
  };
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(sender, &t);
}

TEST_F(Thread, FreeOnTerminateDeletesTheThreadItself) {
  struct Case {
    bool withOnTerminate;
  };
  for (Case c : {Case{false}, Case{true}}) {
    destroyed = false;
    terminatedCalled = false;
    auto* t = new LambdaThread([](LambdaThread&) {});
    t->destroyed = &destroyed;
    t->SetFreeOnTerminate(true);
    if (c.withOnTerminate) t->OnTerminate = [this](TThread*) { terminatedCalled = !destroyed; };
    t->Resume();
    PumpMainLoop(10000, [&] { return destroyed.load(); });
    EXPECT_TRUE(destroyed) << c.withOnTerminate;
    EXPECT_EQ(terminatedCalled, c.withOnTerminate);
  }
}

TEST_F(Thread, DestroyingAThreadThatNeverStartedRunsNothing) {
  std::atomic<bool> ran{false};
  { LambdaThread t([&](LambdaThread&) { ran = true; }); }
  EXPECT_FALSE(ran);
  LambdaThread never([](LambdaThread&) {});
  EXPECT_THROW(never.WaitFor(), EThread);
}

TEST_F(Thread, AThreadCannotWaitForItself) {
  bool refused = false;
  LambdaThread t([&](LambdaThread& self) {
    try {
      self.WaitFor();
    } catch (const EThread&) {
      refused = true;
    }
  });
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(refused);
}

// The nice value a thread ends up with under each class-library priority must equal the
// one the system-priority layer gives for the priority the class library maps it to.
TEST_F(Thread, PrioritiesFollowTheClassLibraryMap) {
  if (::geteuid() != 0) GTEST_SKIP() << "raising priorities needs the right to";
  const std::pair<TThreadPriority, int> map[] = {
      {TThreadPriority::tpIdle, -15},  {TThreadPriority::tpLowest, -2},   {TThreadPriority::tpLower, -1},
      {TThreadPriority::tpNormal, 0},  {TThreadPriority::tpHigher, 1},    {TThreadPriority::tpHighest, 2},
      {TThreadPriority::tpTimeCritical, 15},
  };
  auto niceOf = [](DWORD id) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(id)); };
  auto niceGivenBySystemLayer = [&](int systemPriority) {
    int nice = 99;
    std::thread([&] {
      if (SetThreadPriorityChecked(GetCurrentThreadId(), systemPriority)) nice = niceOf(GetCurrentThreadId());
    }).join();
    return nice;
  };
  for (const auto& [priority, systemPriority] : map) {
    TSyncEvent release(true, false);
    std::atomic<int> niceAtStart{99};
    LambdaThread t([&](LambdaThread& self) {
      niceAtStart = niceOf(GetCurrentThreadId());
      release.WaitFor(INFINITE);
      (void)self;
    });
    // Given before the start, applied when it starts ...
    ASSERT_TRUE(t.SetPriority(priority));
    t.Resume();
    ASSERT_TRUE(Eventually([&] { return niceAtStart != 99; }));
    const int expected = niceGivenBySystemLayer(systemPriority);
    ASSERT_NE(expected, 99);
    EXPECT_EQ(niceAtStart, expected) << static_cast<int>(priority);
    // ... and to a running thread at once.
    ASSERT_TRUE(t.SetPriority(TThreadPriority::tpNormal));
    EXPECT_EQ(niceOf(t.GetThreadID()), 0);
    ASSERT_TRUE(t.SetPriority(priority));
    EXPECT_EQ(niceOf(t.GetThreadID()), expected);
    EXPECT_EQ(t.GetPriority(), priority);
    release.SetEvent();
    t.WaitFor();
  }
}

}  // namespace
