#include "platform/vcl/thread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "platform/win/threads.h"

// Shared by the object and its running thread, so that either may go first.
struct TThread::State {
  std::mutex m;
  std::condition_variable cv;
  TThread* self = nullptr;  // null once destruction began: queued OnTerminate calls skip it
  std::thread thread;
  bool started = false;
  bool finished = false;
  bool terminated = false;
  bool freeOnTerminate = false;
  DWORD threadId = 0;
  TThreadPriority priority = TThreadPriority::tpNormal;
  bool priorityGiven = false;
  int returnValue = 0;

  // Only a thread object that was never destroyed leaves its thread running here.
  ~State() {
    if (thread.joinable()) thread.detach();
  }
};

namespace {

int SystemPriority(TThreadPriority Priority) {
  switch (Priority) {
    case TThreadPriority::tpIdle: return THREAD_PRIORITY_IDLE;
    case TThreadPriority::tpLowest: return THREAD_PRIORITY_LOWEST;
    case TThreadPriority::tpLower: return THREAD_PRIORITY_BELOW_NORMAL;
    case TThreadPriority::tpNormal: return THREAD_PRIORITY_NORMAL;
    case TThreadPriority::tpHigher: return THREAD_PRIORITY_ABOVE_NORMAL;
    case TThreadPriority::tpHighest: return THREAD_PRIORITY_HIGHEST;
    case TThreadPriority::tpTimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
  }
  return THREAD_PRIORITY_NORMAL;
}

template <class State>
bool IsFinished(State& St) {
  std::lock_guard<std::mutex> lock(St.m);
  return St.finished;
}

// Waits for the thread's end. The main thread serves its queue meanwhile: the worker may
// be waiting in Synchronize, and its OnTerminate was queued before it finished.
template <class State>
void AwaitFinished(State& St) {
  if (!IsMainThread()) {
    std::unique_lock<std::mutex> lock(St.m);
    St.cv.wait(lock, [&] { return St.finished; });
    return;
  }
  for (;;) {
    const bool done = IsFinished(St);
    try {
      ProcessThreadMessages();
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
    if (done) return;
    // A wait nested in what was just served may have taken the wake meant for us.
    if (IsFinished(St)) continue;
    WaitForThreadMessage(0xFFFFFFFFu);
  }
}

}  // namespace

TThread::TThread(bool /*CreateSuspended*/) : state_(std::make_shared<State>()) { state_->self = this; }

TThread::~TThread() {
  std::shared_ptr<State> st = state_;
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(st->m);
    st->self = nullptr;
    st->terminated = true;
    started = st->started;
  }
  if (!started || !st->thread.joinable()) return;
  if (st->thread.get_id() == std::this_thread::get_id()) {
    st->thread.detach();
    return;
  }
  AwaitFinished(*st);
  st->thread.join();
}

void TThread::ThreadProc(std::shared_ptr<State> St, TThread* Self) {
  {
    std::lock_guard<std::mutex> lock(St->m);
    St->threadId = GetCurrentThreadId();
    if (St->priorityGiven) SetThreadPriorityChecked(St->threadId, SystemPriority(St->priority));
  }
  St->cv.notify_all();

  HandleFailureOf([Self] { Self->Execute(); });

  // Self is alive until finished is set (the owner waits for that before it deletes a
  // thread), and after it only when the thread frees itself.
  std::function<void(TThread*)> onTerminate = Self->OnTerminate;
  bool freeIt = false;
  {
    std::lock_guard<std::mutex> lock(St->m);
    freeIt = St->freeOnTerminate;
  }
  if (onTerminate) {
    RunOnMainThread(
        [St, onTerminate, freeIt] {
          TThread* thread = nullptr;
          {
            std::lock_guard<std::mutex> lock(St->m);
            thread = St->self;
          }
          if (!thread) return;
          try {
            onTerminate(thread);
          } catch (...) {
            HandleApplicationException(std::current_exception());
          }
          if (freeIt) delete thread;
        },
        false);
  }
  {
    std::lock_guard<std::mutex> lock(St->m);
    St->finished = true;
  }
  St->cv.notify_all();
  WakeMainThread();
  if (freeIt && !onTerminate) delete Self;
}

void TThread::Resume() {
  // A thread that frees itself may be gone before this returns: keep to the shared state.
  std::shared_ptr<State> st = state_;
  std::unique_lock<std::mutex> lock(st->m);
  if (st->started) return;
  try {
    st->thread = std::thread(&TThread::ThreadProc, st, this);
  } catch (const std::system_error& e) {
    throw EThread(std::string("Thread creation error: ") + e.what());
  }
  st->started = true;
  // The id is known when Resume returns, so the thread can be found and given a priority.
  st->cv.wait(lock, [&] { return st->threadId != 0; });
}

bool TThread::GetSuspended() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return !state_->started;
}

void TThread::Terminate() {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->terminated = true;
}

bool TThread::GetTerminated() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->terminated;
}

int TThread::WaitFor() {
  // A FreeOnTerminate thread may be deleted while we wait: keep to the shared state.
  std::shared_ptr<State> st = state_;
  {
    std::lock_guard<std::mutex> lock(st->m);
    if (!st->started) throw EThread("Cannot wait for a thread that was never started");
    if (st->threadId == GetCurrentThreadId()) throw EThread("A thread cannot wait for itself");
  }
  AwaitFinished(*st);
  std::lock_guard<std::mutex> lock(st->m);
  return st->returnValue;
}

bool TThread::GetFinished() const { return IsFinished(*state_); }

void TThread::SetFreeOnTerminate(bool Value) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->freeOnTerminate = Value;
}

bool TThread::GetFreeOnTerminate() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->freeOnTerminate;
}

DWORD TThread::GetThreadID() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->threadId;
}

bool TThread::SetPriority(TThreadPriority Priority) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->priority = Priority;
  state_->priorityGiven = true;
  if (state_->threadId == 0 || state_->finished) return true;
  return SetThreadPriorityChecked(state_->threadId, SystemPriority(Priority));
}

TThreadPriority TThread::GetPriority() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->priority;
}

void TThread::Synchronize(const std::function<void()>& Method) {
  if (!Method) return;
  if (IsMainThread())
    Method();
  else
    RunOnMainThread(Method, true);
}

int TThread::GetReturnValue() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->returnValue;
}

void TThread::SetReturnValue(int Value) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->returnValue = Value;
}
