#pragma once
// A component that fires OnTimer every Interval milliseconds on the system's multimedia
// timer, delivered in one of three ways (CallBackMode):
// - cmWindow: through a hidden window, on the thread that started the timer (the main
//   thread); at most 10 ticks wait there, further ones are dropped until it catches up;
// - cmThread: on a worker thread of its own, which hands the tick to the main thread
//   through Synchronize when Synchronize is set, else runs OnTimer itself;
// - cmCallback: on the timer service's thread; refused on this system (a message box
//   says so and the mode stays).
// OnTimer handlers off the main thread must not touch the user interface. An exception a
// handler raises goes to the application's exception handler and the timer keeps
// running.
//
// The timer runs exactly while Interval is not 0, Enabled is set and OnTimer is
// assigned; every change of these or of CallBackMode restarts it. Once a setter that
// stops the timer has returned (or the component was freed) OnTimer never runs again
// for the old run; a handler running on the worker thread is waited for, unless the
// setter is called from that handler. Setters are called on the main thread, or from
// the timer's own handler.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/mm_object.h"
#include "platform/win/messages.h"

// The private message a window-mode tick posts to the hidden window.
constexpr UINT MM_HITIMER = 0x800A;
// Ticks that may wait at the hidden window at once.
constexpr int MaxPendingHiTimerTicks = 10;

class TMMHiTimer : public TMMNonVisualComponent {
 public:
  explicit TMMHiTimer(TComponent* AOwner);
  std::string ClassName() const override { return "TMMHiTimer"; }

  TMMCBMode GetCallBackMode() const {
    std::lock_guard<std::recursive_mutex> State(stateLock_);
    return callBackMode_;
  }
  void SetCallBackMode(TMMCBMode Value);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value);
  std::int32_t GetInterval() const {
    std::lock_guard<std::recursive_mutex> State(stateLock_);
    return interval_;
  }
  void SetInterval(std::int32_t Value);
  // Restarts the timer also for the same handler.
  const TNotifyEvent& GetOnTimer() const { return onTimer_; }
  void SetOnTimer(TNotifyEvent Value);
  // The worker thread's priority; applied at once while it runs.
  TThreadPriority GetPriority() const {
    std::lock_guard<std::recursive_mutex> State(stateLock_);
    return priority_;
  }
  void SetPriority(TThreadPriority Value);
  bool GetSynchronize() const { return synchronize_; }
  void SetSynchronize(bool Value) { synchronize_ = Value; }
  // Thread mode: a restart waits up to 5000 ms for the worker to end (the main thread
  // serving its queue meanwhile), unless called from the synchronised handler.
  bool GetWaitForTerminate() const { return waitForTerminate_; }
  void SetWaitForTerminate(bool Value) { waitForTerminate_ = Value; }

 protected:
  // Fires OnTimer when it is assigned and Enabled is set.
  virtual void DoTimer();
  // Stops what runs, then starts again when Interval, Enabled and OnTimer say so.
  // Raises EMMHiTimerError "HiTimer:\n\rCould not create thread" when the worker thread
  // cannot be made or does not start within 5000 ms, and EOutOfResources "Not enough
  // timers available" when the system timer is refused; the timer is stopped then.
  void Restart();
  void DesigningChanged(bool Designing) override;
  void BeforeDestruction() override;

 private:
  friend class TMMTimerThread;
  struct TThreadLink;  // what the worker thread shares with its timer
  static void TimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
  void Tick(UINT TimerId);
  void WndProc(TMessage& Msg);
  void StopTimer();
  // Stores Value in Field under the state lock with the timer stopped, then Restart.
  template <class T>
  void StoreStopped(T& Field, T Value);
  void StartTimer();
  void StartThread();
  // Runs the handler, passing what it raises to the application's handler.
  void FireTimer();

  // Guards the properties and the running timer's state below (not the atomics): a handler
  // on the worker thread may change them while the main thread does. Never held while
  // waiting for the worker.
  mutable std::recursive_mutex stateLock_;
  TMMCBMode callBackMode_ = TMMCBMode::cmWindow;
  std::atomic<bool> enabled_{true};
  std::int32_t interval_ = 1000;
  TNotifyEvent onTimer_;
  TThreadPriority priority_ = TThreadPriority::tpNormal;
  std::atomic<bool> synchronize_{true};
  std::atomic<bool> waitForTerminate_{false};

  // Set while no system timer runs; read by the timer's callback.
  TMMCBMode activeMode_ = TMMCBMode::cmWindow;
  HWND window_ = nullptr;
  std::atomic<int> pending_{0};
  std::shared_ptr<TThreadLink> link_;
  UINT timerId_ = 0;
  UINT period_ = 0;  // the resolution raised, 0 when none
};
