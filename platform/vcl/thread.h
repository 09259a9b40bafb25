#pragma once
// Worker threads in the class library's shape: created suspended, Synchronize with the
// main thread, Terminate/WaitFor, free on terminate, priorities.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/types.h"

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
 public:
  explicit TThread(bool CreateSuspended);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates, resumes and waits for a thread that still runs (never call it from the
  // thread itself; FreeOnTerminate threads delete themselves).
  virtual ~TThread();

  // Starts a thread made suspended (once; later calls do nothing).
  void Resume();
  void Start() { Resume(); }
  bool GetSuspended() const;
  void Terminate();
  bool GetTerminated() const;
  // Waits for Execute to end and returns ReturnValue. On the main thread the wait also
  // serves the main queue, so a Synchronize of the worker can't deadlock with it.
  int WaitFor();
  bool GetFinished() const;

  void SetFreeOnTerminate(bool Value);
  bool GetFreeOnTerminate() const;

  // The system thread id (as GetCurrentThreadId reports it); 0 before the thread runs.
  DWORD GetThreadID() const;
  // Applies the priority (to a running thread at once, else when it starts); false when
  // the system refused it.
  bool SetPriority(TThreadPriority Priority);
  TThreadPriority GetPriority() const;

  // Runs Method on the main thread while this thread waits (directly when called on the
  // main thread). An exception Method raises reaches the caller.
  void Synchronize(const std::function<void()>& Method);

  // Runs on the main thread after Execute ended (queued there, not awaited).
  std::function<void(TThread* Sender)> OnTerminate;

  int GetReturnValue() const;

 protected:
  virtual void Execute() = 0;
  bool Terminated() const { return GetTerminated(); }
  void SetReturnValue(int Value);

 private:
  struct State;
  std::shared_ptr<State> state_;
};
