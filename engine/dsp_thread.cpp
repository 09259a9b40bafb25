#include "engine/dsp_thread.h"

#include "platform/win/messages.h"

namespace {
thread_local TMMDSPThread* CurrentDspThread = nullptr;
}

TMMDSPThread::TMMDSPThread(TMMDSPComponent* Component) : TMMThreadEx(true), component_(Component) {}

TMMDSPThread* TMMDSPThread::Current() { return CurrentDspThread; }

void TMMDSPThread::Execute() {
  struct TMark {
    explicit TMark(TMMDSPThread* Thread) { CurrentDspThread = Thread; }
    ~TMark() { CurrentDspThread = nullptr; }
  } Mark(this);
  Run();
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
