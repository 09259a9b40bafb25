#include "engine/hi_timer.h"

#include <mutex>
#include <utility>

#include "engine/message_box.h"
#include "engine/mm_errors.h"
#include "engine/os_flags.h"
#include "engine/pack_strings.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/property.h"
#include "platform/win/mmtimer.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"

namespace {
constexpr DWORD ThreadWaitMs = 5000;
}

// Shared by the timer and its worker thread, so that either may go first.
struct TMMHiTimer::TThreadLink {
  TSyncEvent TickEvent{false, false};
  TSyncEvent StartedEvent{true, false};
  TSyncEvent DoneEvent{true, false};
  std::atomic<bool> Stop{false};
  std::atomic<bool> InSynchronize{false};
  std::atomic<DWORD> ThreadId{0};
  TThreadPriority Priority = TThreadPriority::tpNormal;
  // Held while the handler runs; the timer takes it to forget the link, so a handler
  // running on the worker is waited for (recursive: the handler may restart its timer).
  std::recursive_mutex HandlerLock;
  TMMHiTimer* Timer = nullptr;
  // The thread object while its Execute runs (it frees itself after).
  std::mutex ThreadLock;
  TMMThreadEx* Thread = nullptr;
};

class TMMTimerThread : public TMMThreadEx {
 public:
  explicit TMMTimerThread(std::shared_ptr<TMMHiTimer::TThreadLink> Link) : TMMThreadEx(true), link_(std::move(Link)) {
    SetFreeOnTerminate(true);
    link_->Thread = this;
  }

 protected:
  void Execute() override {
    const auto L = link_;
    L->ThreadId = GetCurrentThreadId();
    SetPriority(L->Priority);
    L->StartedEvent.SetEvent();
    for (;;) {
      L->TickEvent.WaitFor(INFINITE);
      if (L->Stop) break;
      Deliver(L);
    }
    {
      std::lock_guard<std::recursive_mutex> Guard(L->HandlerLock);
      L->Timer = nullptr;
    }
    {
      std::lock_guard<std::mutex> Guard(L->ThreadLock);
      L->Thread = nullptr;
    }
    L->DoneEvent.SetEvent();
  }

 private:
  void Deliver(const std::shared_ptr<TMMHiTimer::TThreadLink>& L) {
    {
      std::lock_guard<std::recursive_mutex> Guard(L->HandlerLock);
      TMMHiTimer* Timer = L->Timer;
      if (!Timer || L->Stop) return;
      if (!Timer->synchronize_) {
        Timer->FireTimer();
        return;
      }
    }
    // Runs on the main thread, where the timer's setters run too: a restart that came
    // first has set Stop.
    Synchronize([L] {
      std::lock_guard<std::recursive_mutex> Guard(L->HandlerLock);
      TMMHiTimer* Timer = L->Timer;
      if (!Timer || L->Stop) return;
      L->InSynchronize = true;
      Timer->FireTimer();
      L->InSynchronize = false;
    });
  }

  std::shared_ptr<TMMHiTimer::TThreadLink> link_;
};

TMMHiTimer::TMMHiTimer(TComponent* AOwner) : TMMNonVisualComponent(AOwner) { Restart(); }

void TMMHiTimer::BeforeDestruction() {
  StopTimer();
  {
    std::lock_guard<std::recursive_mutex> State(stateLock_);
    onTimer_ = nullptr;
  }
  enabled_ = false;
  TMMNonVisualComponent::BeforeDestruction();
}

void TMMHiTimer::DesigningChanged(bool Designing) {
  TMMNonVisualComponent::DesigningChanged(Designing);
  Restart();
}

// Setters stop the timer before they store, so a handler never sees a value change
// under it; then start again. A handler on the worker may call them while the main thread
// does: the values and the running timer's state change only under the state lock.
template <class T>
void TMMHiTimer::StoreStopped(T& Field, T Value) {
  StopTimer();
  {
    std::lock_guard<std::recursive_mutex> State(stateLock_);
    Field = std::move(Value);
  }
  Restart();
}

void TMMHiTimer::SetCallBackMode(TMMCBMode Value) {
  if (Value == GetCallBackMode()) return;
  if (Value == TMMCBMode::cmCallback && !IsWin95()) {
    MMShowMessageBox("TMMHiTimer",
                     "\"CallBacks\" are called at interrupt time !\n\r"
                     "This is currently only supported under Windows 95");
    return;
  }
  StoreStopped(callBackMode_, Value);
}

void TMMHiTimer::SetEnabled(bool Value) {
  if (Value == enabled_) return;
  StopTimer();
  enabled_ = Value;
  Restart();
}

void TMMHiTimer::SetInterval(std::int32_t Value) {
  if (Value == GetInterval()) return;
  StoreStopped(interval_, Value);
}

void TMMHiTimer::SetOnTimer(TNotifyEvent Value) { StoreStopped(onTimer_, std::move(Value)); }

void TMMHiTimer::SetPriority(TThreadPriority Value) {
  std::lock_guard<std::recursive_mutex> State(stateLock_);
  if (!StoreChanged(priority_, Value)) return;
  if (!link_) return;
  link_->Priority = Value;
  std::lock_guard<std::mutex> Guard(link_->ThreadLock);
  if (link_->Thread) link_->Thread->SetPriority(Value);
}

void TMMHiTimer::DoTimer() {
  if (onTimer_ && enabled_) onTimer_(this);
}

void TMMHiTimer::FireTimer() {
  HandleFailureOf([this] { DoTimer(); });
}

void TMMHiTimer::Restart() {
  if (HasState(csDesigning)) return;
  StopTimer();
  StartTimer();
}

void TMMHiTimer::StopTimer() {
  std::shared_ptr<TThreadLink> L;
  HWND Window = nullptr;
  UINT Period = 0;
  {
    // The system timer goes first: its kill waits for a tick in progress (ticks never take
    // the state lock), after which nothing else reaches the window or the worker.
    std::lock_guard<std::recursive_mutex> State(stateLock_);
    if (timerId_ != 0) {
      timeKillEvent(timerId_);
      timerId_ = 0;
    }
    L = std::move(link_);
    Window = std::exchange(window_, nullptr);
    Period = std::exchange(period_, 0);
    pending_ = 0;
    if (L) {
      L->Stop = true;
      L->TickEvent.SetEvent();
    }
  }
  // The waits for the worker come after the state lock is left: its handler may be in a
  // setter, waiting for that lock.
  if (L) {
    // Never from the synchronised handler or the worker itself: they would wait for
    // their own end.
    if (waitForTerminate_ && !L->InSynchronize && GetCurrentThreadId() != L->ThreadId) {
      if (IsMainThread()) {
        // The worker may be waiting in Synchronize: serve the main queue meanwhile.
        const DWORD Until = timeGetTime() + ThreadWaitMs;
        while (!L->DoneEvent.IsSet() && static_cast<std::int32_t>(Until - timeGetTime()) > 0) {
          ProcessThreadMessages();
          WaitForThreadMessage(5);
        }
      } else {
        L->DoneEvent.WaitFor(ThreadWaitMs);
      }
    }
    std::lock_guard<std::recursive_mutex> Guard(L->HandlerLock);
    L->Timer = nullptr;
  }
  if (Window) {
    RemovePendingMessages(Window, MM_HITIMER, MM_HITIMER);
    DeallocateHWnd(Window);
  }
  if (Period != 0) timeEndPeriod(Period);
}

void TMMHiTimer::StartThread() {
  auto L = std::make_shared<TThreadLink>();
  L->Timer = this;
  L->Priority = priority_;
  TMMTimerThread* Thread = nullptr;
  try {
    Thread = new TMMTimerThread(L);
    Thread->Resume();
  } catch (...) {
    delete Thread;
    throw EMMHiTimerError(FailedCallText("HiTimer", LoadPackString(TMMMessage::CouldNotCreateThread)));
  }
  if (L->StartedEvent.WaitFor(ThreadWaitMs) != WAIT_OBJECT_0) {
    // A late thread ends as soon as it runs.
    L->Stop = true;
    L->Timer = nullptr;
    L->TickEvent.SetEvent();
    throw EMMHiTimerError(FailedCallText("HiTimer", LoadPackString(TMMMessage::CouldNotCreateThread)));
  }
  link_ = std::move(L);
}

void TMMHiTimer::StartTimer() {
  std::lock_guard<std::recursive_mutex> State(stateLock_);
  if (interval_ == 0 || !enabled_ || !onTimer_) return;
  activeMode_ = callBackMode_;
  switch (activeMode_) {
    case TMMCBMode::cmWindow: window_ = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); }); break;
    case TMMCBMode::cmThread: StartThread(); break;
    case TMMCBMode::cmCallback: break;
  }
  TIMECAPS Caps{};
  if (timeGetDevCaps(&Caps, sizeof Caps) == TIMERR_NOERROR && timeBeginPeriod(Caps.wPeriodMin) == TIMERR_NOERROR)
    period_ = Caps.wPeriodMin;
  timerId_ = timeSetEvent(static_cast<UINT>(interval_), 0, TimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
  if (timerId_ == 0) {
    StopTimer();
    throw EOutOfResources("Not enough timers available");
  }
}

void TMMHiTimer::TimerProc(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<TMMHiTimer*>(dwUser)->Tick(uTimerID);
}

void TMMHiTimer::Tick(UINT TimerId) {
  switch (activeMode_) {
    case TMMCBMode::cmWindow:
      if (pending_ < MaxPendingHiTimerTicks) {
        ++pending_;
        PostMessage(window_, MM_HITIMER, TimerId, 0);
      }
      break;
    case TMMCBMode::cmThread:
      if (link_) link_->TickEvent.SetEvent();
      break;
    case TMMCBMode::cmCallback: FireTimer(); break;
  }
}

void TMMHiTimer::WndProc(TMessage& Msg) {
  if (Msg.Msg != MM_HITIMER) {
    Msg.Result = 0;
    return;
  }
  auto Current = [this] {
    std::lock_guard<std::recursive_mutex> State(stateLock_);
    return timerId_;
  };
  if (Msg.WParam != Current()) return;
  FireTimer();
  // A handler that restarted the timer has already emptied the count.
  if (Msg.WParam == Current() && pending_ > 0) --pending_;
}
