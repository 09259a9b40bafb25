/*
 * Checks where a callback handed to SyncWithDspThread runs for each kind of caller. From a
 * TMMDSPThread it runs on the main thread while the DSP thread waits. On the main thread it runs
 * at once. From a plain std::thread it is queued to the main thread and the caller returns without
 * waiting. The main thread serves its queue only inside WaitFor or PumpMainLoop.
 */
#include "engine/dsp_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/messages.h"
#include "platform/win/threads.h"

namespace {

class TSyncingThread : public TMMDSPThread {
 public:
  TSyncingThread() : TMMDSPThread(nullptr) {}
  // Zero means the callback has not run yet; atomic because the main thread writes it and the DSP
  // thread reads it.
  std::atomic<DWORD> RanOn{0};
  std::atomic<bool> RanBeforeReturn{false};
  bool SawItselfAsCurrent = false;

 protected:
  void Run() override {
    // Current() is read from inside Run, on the DSP thread itself.
    SawItselfAsCurrent = Current() == this;
    SyncWithDspThread([this] { RanOn = GetCurrentThreadId(); });
    // Synchronize waited: the call has run by now.
    RanBeforeReturn = RanOn != 0;
  }
};

TEST(SyncWithDspThread, FromADspThreadRunsOnTheMainThreadWhileTheCallerWaits) {
  const DWORD Main = GetCurrentThreadId();
  TSyncingThread Thread;
  Thread.Resume();
  Thread.WaitFor();  // serves the main queue meanwhile
  EXPECT_TRUE(Thread.SawItselfAsCurrent);
  EXPECT_EQ(Thread.RanOn, Main);
  EXPECT_TRUE(Thread.RanBeforeReturn);
  // Once the thread has finished, the main thread has no current DSP thread.
  EXPECT_EQ(TMMDSPThread::Current(), nullptr);
}

TEST(SyncWithDspThread, OnTheMainThreadRunsAtOnce) {
  bool Ran = false;
  SyncWithDspThread([&] { Ran = true; });
  EXPECT_TRUE(Ran);
}

TEST(SyncWithDspThread, FromAnotherThreadIsQueuedToTheMainThreadWithoutWaiting) {
  const DWORD Main = GetCurrentThreadId();
  std::atomic<DWORD> RanOn{0};
  std::thread Worker([&] { SyncWithDspThread([&] { RanOn = GetCurrentThreadId(); }); });
  Worker.join();  // returns although the main thread has not served its queue
  // Still zero, so the worker did not wait for the main thread.
  EXPECT_EQ(RanOn, 0u);
  // Serves the main queue until the queued callback has set RanOn, or until the 5000 limit passes.
  PumpMainLoop(5000, [&] { return RanOn != 0; });
  EXPECT_EQ(RanOn, Main);
}

}  // namespace
