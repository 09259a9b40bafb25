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
  // The thread always starts with Resume: a base constructor can't start a thread that
  // calls the derived Execute before the derived object exists. CreateSuspended is kept
  // for the class library's shape.
  explicit TThread(bool CreateSuspended);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates and waits for a thread that still runs (never call it from the thread
  // itself; FreeOnTerminate threads delete themselves). By then the derived parts are
  // gone: a class whose Execute uses its own members ends the thread in its own
  // destructor (Terminate, WaitFor). A thread that never started does not run at all.
  // Destroy it on the main thread when OnTerminate is assigned.
  virtual ~TThread();

  // Starts a thread made suspended (once; later calls do nothing).
  void Resume();
  void Start() { Resume(); }
  bool GetSuspended() const;
  void Terminate();
  bool GetTerminated() const;
  // Waits for Execute to end and returns ReturnValue. On the main thread the wait also
  // serves the main queue, so a Synchronize of the worker can't deadlock with it, and
  // OnTerminate has run when it returns; an exception raised by what it serves goes to
  // the application's handler. EThread when the thread never started or waits for itself.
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

  // Runs on the main thread after Execute ended (queued there, not awaited). An exception
  // escaping Execute or OnTerminate goes to the application's handler.
  std::function<void(TThread* Sender)> OnTerminate;

  int GetReturnValue() const;

 protected:
  virtual void Execute() = 0;
  bool Terminated() const { return GetTerminated(); }
  void SetReturnValue(int Value);

 private:
  struct State;
  static void ThreadProc(std::shared_ptr<State> St, TThread* Self);
  std::shared_ptr<State> state_;
};
