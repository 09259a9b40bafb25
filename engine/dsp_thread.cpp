/*
 * Run executes on the new thread with a thread-local mark naming it. SyncWithDspThread uses that
 * mark to choose between calling at once, using Synchronize, or queuing to the main thread.
 */
#include "engine/dsp_thread.h"

#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"

namespace {
thread_local TMMDSPThread* CurrentDspThread = nullptr;
}

TMMDSPThread::TMMDSPThread(TMMDSPComponent* Component) : TMMThreadEx(true), component_(Component) {}

TMMDSPThread* TMMDSPThread::Current() { return CurrentDspThread; }

void TMMDSPThread::Execute() {
  struct TMark {
    // The mark is cleared when Execute leaves, also when Run raises, so Current answers nullptr
    // once the loop has ended.
    explicit TMark(TMMDSPThread* Thread) { CurrentDspThread = Thread; }
    ~TMark() { CurrentDspThread = nullptr; }
  } Mark(this);
  Run();
}

void TMMDSPThread::EndAndWait(TSyncEvent& Wake) {
  Terminate();
  Wake.SetEvent();
  try {
    WaitFor();
  } catch (const EThread&) {
    // never started: nothing to wait for
  }
}

void SyncWithDspThread(const std::function<void()>& Method) {
  if (IsMainThread()) {
    Method();
  } else if (TMMDSPThread* Thread = TMMDSPThread::Current()) {
    Thread->Synchronize(Method);
  } else {
    RunOnMainThread(Method, false);
  }
}
