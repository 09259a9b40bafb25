#pragma once
// Hidden message windows and per-thread message queues.
//
// A hidden window is a handle in a process-wide table, owned by the thread that made it.
// Posting is thread-safe from any thread; messages to a dead handle are dropped. Each
// thread's queue is drained only by that thread: the main thread's by the main loop (the
// programs wake it through a Qt event, tests pump it), a worker's by its own calls to
// ProcessThreadMessages / PeekMessage.

#include <functional>
#include <memory>

#include "platform/win/types.h"

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// The window procedure of a hidden window; it runs on the window's owner thread.
using TWndMethod = std::function<void(TMessage&)>;

// Makes a hidden window owned by the calling thread.
HWND AllocateHWnd(TWndMethod Method);
// Frees it; pending messages for it are dropped. Safe with nullptr or a dead handle.
void DeallocateHWnd(HWND Wnd);
bool IsWindow(HWND Wnd);

// Thread-safe; false when the window does not exist (the message is dropped).
bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
// Runs the window procedure on the owner thread and returns its result. Called from the
// owner thread it runs at once; from another thread it posts and waits, and the wait
// serves the caller's own queue if the caller is the main thread. 0 for a dead window.
LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// PeekMessage with PM_REMOVE/PM_NOREMOVE over the calling thread's queue, restricted to
// Wnd (nullptr: any window of the thread) and the range [MsgMin, MsgMax] (0, 0: all).
// Messages other threads are sending to the thread's windows are dispatched first, so a
// thread that only peeks still answers SendMessage.
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
bool PeekMessage(HWND& OutWnd, TMessage& Out, HWND Wnd, UINT MsgMin, UINT MsgMax, UINT RemoveMsg);
// Removes every pending message of Wnd in [MsgMin, MsgMax], whatever thread calls;
// returns how many were removed.
int RemovePendingMessages(HWND Wnd, UINT MsgMin, UINT MsgMax);
// Dispatches one message to its window procedure (on the calling thread).
void DispatchMessage(HWND Wnd, TMessage& Msg);

// Dispatches everything that was waiting in the calling thread's queue when it was called
// (messages and calls posted with RunOnMainThread when the caller is the main thread);
// returns how many were handled. An exception a window procedure or an unawaited call
// raises leaves through it; what was not yet handled stays queued.
int ProcessThreadMessages();
// Blocks until something arrives in the calling thread's queue, WakeMainThread nudges
// it (main thread) or Milliseconds pass (0xFFFFFFFF: no limit); true when something is
// waiting.
bool WaitForThreadMessage(DWORD Milliseconds);
// Makes the main thread's current WaitForThreadMessage return (or, when it is not
// waiting, its next one), so that a main-thread wait for something other than a message
// (a worker's end) can re-check its condition while it serves the queue.
void WakeMainThread();

// --- The main thread -------------------------------------------------------------------
// The main thread is the process's first thread unless SetMainThread names another.
bool IsMainThread();
void SetMainThread();
// Queues Call to run on the main thread. Wait: the caller blocks until it ran (at once
// when called on the main thread); exceptions it raises reach the caller.
void RunOnMainThread(std::function<void()> Call, bool Wait);

// The calls one owner (a window, a run) hands to the main thread from any thread. A call
// still queued when the owner is gone is dropped, as a message posted to a destroyed window
// is. Post runs on any thread; the calls run on the main thread; the poster is made and
// destroyed on the main thread, so a call never runs beside its owner's destruction.
// Cancel (main thread) drops them earlier: from the start of an owner's destructor, whose
// steps may serve the queue.
class TMainThreadPoster {
 public:
  void Post(std::function<void()> Call) const;
  void Cancel() { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
// The programs install a hook that wakes their Qt event loop whenever something is
// queued for the main thread; the loop then calls ProcessThreadMessages. Tests leave it
// empty and pump the main queue themselves. The hook may run on any thread.
void SetMainLoopWakeHook(std::function<void()> Hook);
// Pumps the main queue for Milliseconds (tests), returning early when Until returns true.
void PumpMainLoop(DWORD Milliseconds, const std::function<bool()>& Until = {});
// Tests only: Hook runs on the dispatching thread right after it completed a sent message or
// an awaited call and let go of the lock, while the dispatch is still under way.
void SetAfterCompletionHookForTesting(void (*Hook)());
// True once the application is shutting down; waits that pump give up then.
bool IsApplicationTerminating();
void SetApplicationTerminating(bool Terminating);
