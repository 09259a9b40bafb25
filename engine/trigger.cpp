#include "engine/trigger.h"

#include <algorithm>

#include "engine/clock.h"
#include "engine/global_mem.h"
#include "engine/pack_strings.h"
#include "platform/vcl/exceptions.h"

namespace {

constexpr DWORD ThreadStartMs = 5000;
constexpr std::int32_t MinTriggerBufferSize = 32;

}  // namespace

// --- The worker --------------------------------------------------------------------------

TMMTriggerThread::TMMTriggerThread(TMMTrigger* Trigger) : TMMDSPThread(Trigger), trigger_(Trigger) {}

TMMTriggerThread::~TMMTriggerThread() {
  // Run uses the trigger's events: the thread must be gone before this object is.
  EndAndWait(trigger_->terminateEvent_);
}

void TMMTriggerThread::Run() {
  TMMTrigger& T = *trigger_;
  SetPriority(TThreadPriority::tpNormal);
  T.readyEvent_.SetEvent();
  while (!Terminated()) {
    const DWORD Which = WaitForMultipleEvents({&T.terminateEvent_, &T.workEvent_}, false, INFINITE);
    if (Which == WAIT_OBJECT_0 || Terminated()) break;
    if (Which != WAIT_OBJECT_0 + 1) continue;
    bool Moved = false;
    if (std::exception_ptr Error = FailureOf([&] { Moved = T.Transfer(); })) {
      T.ThreadFailed(std::move(Error));
      break;
    }
    if (T.stopping_) continue;
    // The pause between cycles ends early when the trigger closes. Without an Interval a
    // cycle that moved a buffer is followed at once: a pause of even 1 ms after each 8 KB
    // buffer would make rendering a file wait on the clock for as long as it works (a
    // downstream encoder's full queue is what holds a fast source back). A cycle that moved
    // nothing (a failure its handler let pass) still waits 1 ms, so a source that keeps
    // failing does not spin. Without a pause there is no wait here at all: the wait at the
    // top of the loop sees the terminate first, and even a wait of 0 ms on an event
    // sleeps through the scheduler, once per buffer.
    const std::int32_t Interval = T.interval_;
    const DWORD Pause = static_cast<DWORD>(Interval > 0 ? Interval : (Moved ? 0 : 1));
    if (Pause > 0 && T.terminateEvent_.WaitFor(Pause) == WAIT_OBJECT_0) break;
    if (!T.stopping_ && (T.state_ & TMMTrigger::StatePaused) == 0) T.workEvent_.SetEvent();
  }
}

// --- Construction and properties ---------------------------------------------------------

TMMTrigger::TMMTrigger(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {}

void TMMTrigger::BeforeDestruction() {
  CloseTrigger();
  if (state_ & StateOpen) {
    // The close waits behind a running cycle; it must be done before the trigger goes.
    WaitForIdle();
    RemovePendingMessages(window_, MM_TRIGGER_STOP, MM_TRIGGER_STOP);
    closePending_ = true;
    if (state_ & (StateStarted | StatePaused))
      StopTrigger();
    else
      CloseTrigger();
  }
  *alive_ = false;
  DeallocateHWnd(window_);
  window_ = nullptr;
  TMMCustomSoundComponent::BeforeDestruction();
  allocator_.FreeAll();
}

bool TMMTrigger::PublishesLink(std::string_view Name) const {
  return IsLinkName(Name, TMMLinks::InputOutput);
}

void TMMTrigger::SetBufferSize(std::int32_t Value) {
  if (Value == TMMDSPComponent::GetBufferSize()) return;
  if (state_ & StateOpen) TriggerError(LoadPackString(TMMMessage::ChangedWhileOpen));
  allocator_.FreeAll();
  TMMCustomSoundComponent::SetBufferSize(std::max(Value, MinTriggerBufferSize));
}

void TMMTrigger::SetInterval(std::int32_t Value) {
  if (Value != interval_) interval_ = std::max(Value, 0);
}

void TMMTrigger::TriggerError(const std::string& Msg) {
  FireError();
  throw EMMTriggerError(Msg);
}

void TMMTrigger::FireError() {
  if (OnError) OnError(this);
}

// --- Chain slots -------------------------------------------------------------------------

void TMMTrigger::SetWaveFormat(const WAVEFORMATEX* Format) {
  CloseTrigger();
  TMMCustomSoundComponent::SetWaveFormat(Format);
}

void TMMTrigger::BufferReady(PWaveHdr) {}

void TMMTrigger::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  const DWORD Size = static_cast<DWORD>(GetBufferSize());
  // A header of a puller behind the trigger may be smaller than the trigger's own.
  lpWaveHdr->dwBufferLength = (header_ && lpWaveHdr == &header_->wh) ? Size : std::min(lpWaveHdr->dwBufferLength, Size);
  lpWaveHdr->dwBytesRecorded = 0;
  MMBufferHeaderOf(lpWaveHdr)->Looping = 0;
  TMMCustomSoundComponent::BufferLoad(lpWaveHdr, MoreBuffers);
  lpWaveHdr->dwBufferLength = lpWaveHdr->dwBytesRecorded;
}

// --- Operations --------------------------------------------------------------------------

void TMMTrigger::OpenTrigger() {
  // The text reaches the user as it stands: no call name, no control characters.
  if (!GetWaveFormat()) TriggerError(LoadPackString(TMMMessage::InvalidFormatOnOpen));
  if (state_ & StateOpen) CloseTrigger();
  if ((state_ & StateOpen) || closing_) return;
  try {
    closing_ = false;
    stopping_ = false;
    closePending_ = false;
    if (!window_) window_ = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    TMMCustomSoundComponent::Open();
    StartThread();
    const std::int32_t Size = GetBufferSize();
    header_ = static_cast<PMMBufferHeader>(
        allocator_.AllocFit(GHND, sizeof(TMMBufferHeader) + static_cast<std::size_t>(Size)));
    if (!header_) TriggerError(LoadPackString(TMMMessage::NoHeaderMemory));
    header_->wh.lpData = reinterpret_cast<char*>(header_ + 1);
    header_->wh.dwBufferLength = static_cast<DWORD>(Size);
    state_ = StateOpen;
    if (OnOpen) OnOpen(this);
  } catch (...) {
    FireError();
    state_ = StateOpen;
    CloseTrigger();
    state_ = StateClosed;
    throw;
  }
}

void TMMTrigger::StartThread() {
  threadFailed_ = false;
  readyEvent_.ResetEvent();
  workEvent_.ResetEvent();
  terminateEvent_.ResetEvent();
  thread_ = StartDspThread<TMMTriggerThread>(this);
  if (!thread_) TriggerError(FailedCallText("Trigger", LoadPackString(TMMMessage::CouldNotCreateThread)));
  if (readyEvent_.WaitFor(ThreadStartMs) != WAIT_OBJECT_0) {
    EndThread();
    TriggerError(FailedCallText("Trigger", LoadPackString(TMMMessage::CouldNotCreateThread)));
  }
}

void TMMTrigger::EndThread() {
  // The thread's destructor ends and joins it.
  std::unique_ptr<TMMTriggerThread> Thread = std::move(thread_);
  Thread.reset();
}

void TMMTrigger::CloseTrigger() {
  if ((state_ & StateOpen) == 0) return;
  if (closing_ && !closePending_) return;
  try {
    closing_ = true;
    if (state_ & (StateStarted | StatePaused)) StopTrigger();
    if (stopDeferred_) {
      closePending_ = true;
      return;
    }
    closePending_ = false;
    state_ = StateClosed;
    TMMCustomSoundComponent::Close();
    EndThread();
    allocator_.Release(header_);
    closing_ = false;
    if (OnClose) OnClose(this);
  } catch (...) {
    closing_ = false;
    try {
      FireError();
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
}

void TMMTrigger::StartTrigger() {
  // Set once the chain's start is under way. A node that raises leaves the ones before it
  // started (the plug-in host holding its module among them): from here a failure stops the
  // chain again, and a stop reaches a node that never started harmlessly.
  bool ChainStarting = false;
  try {
    if ((state_ & StateOpen) == 0) OpenTrigger();
    if ((state_ & StateOpen) == 0 || (state_ & StateStarted)) return;
    // A stop posted by the run before is no longer due.
    RemovePendingMessages(window_, MM_TRIGGER_STOP, MM_TRIGGER_STOP);
    handlerDepth_ = 0;
    stopDeferred_ = false;
    stopping_ = false;
    ChainStarting = true;
    TMMCustomSoundComponent::Start();
    moreBuffers_ = true;
    state_ |= StateStarted;
    if (Pull() > 0 && OnBufferFilled) OnBufferFilled(this, &header_->wh);
    if (header_->wh.dwBytesRecorded == 0)
      TriggerError(FailedCallText("TriggerStart", LoadPackString(TMMMessage::UnableToStart)));
    if ((state_ & StatePaused) == 0) workEvent_.SetEvent();
    if (OnStart) OnStart(this);
  } catch (...) {
    // A run that never got going is taken down without OnStop.
    if (ChainStarting) {
      state_ &= ~(StateStarted | StatePaused);
      try {
        TMMCustomSoundComponent::Stop();
      } catch (...) {
        // The start's own failure is the one reported and raised below; the chain's stop
        // failing on the way down adds nothing the user could act on.
      }
    }
    FireError();
    CloseTrigger();
    state_ = StateClosed;
    throw;
  }
}

template <class TStep>
void TMMTrigger::ClosingOnFailure(TStep Step) {
  try {
    Step();
  } catch (...) {
    FireError();
    CloseTrigger();
    throw;
  }
}

void TMMTrigger::PauseTrigger() {
  ClosingOnFailure([this] {
    if ((state_ & StateOpen) == 0) OpenTrigger();
    if ((state_ & StateOpen) == 0 || (state_ & StatePaused)) return;
    if (state_ & StateStarted) {
      {
        std::lock_guard<std::mutex> Entry(entryLock_);
        state_ |= StatePaused;
      }
      // Cooperative: the running cycle finishes, no further one starts.
      if (!InsideCycle()) WaitForIdle();
    }
    state_ |= StatePaused;
    TMMCustomSoundComponent::Pause();
    if (OnPause) OnPause(this);
  });
}

void TMMTrigger::RestartTrigger() {
  if ((state_ & StateStarted) == 0 || (state_ & StatePaused) == 0) return;
  ClosingOnFailure([this] {
    state_ &= ~StatePaused;
    TMMCustomSoundComponent::Restart();
    if (OnRestart) OnRestart(this);
    if (!stopping_) workEvent_.SetEvent();
  });
}

void TMMTrigger::StopTrigger() {
  if ((state_ & (StateStarted | StatePaused)) == 0) return;
  ClosingOnFailure([this] {
    {
      std::lock_guard<std::mutex> Entry(entryLock_);
      stopping_ = true;
    }
    StopCompletion();
  });
}

void TMMTrigger::StopCompletion() {
  if ((state_ & (StateStarted | StatePaused)) == 0) return;
  if (InsideCycle()) {
    std::lock_guard<std::mutex> Entry(entryLock_);
    if (handlerDepth_ > 0) {
      stopDeferred_ = true;
      return;
    }
  }
  // Called from outside the cycle: it finishes first (stopping_ keeps another from
  // starting), so no buffer moves once the stop has returned.
  WaitForIdle();
  // The wait may have served the posted stop already.
  if ((state_ & (StateStarted | StatePaused)) == 0) return;
  state_ &= ~(StateStarted | StatePaused);
  stopDeferred_ = false;
  TMMCustomSoundComponent::Stop();
  if (OnStop) OnStop(this);
  if (closePending_) CloseTrigger();
}

void TMMTrigger::WndProc(TMessage& Msg) {
  if (Msg.Msg != MM_TRIGGER_STOP) return;
  try {
    StopTrigger();
  } catch (...) {
    CloseTrigger();
    HandleApplicationException(std::current_exception());
  }
}

// --- Cycles ------------------------------------------------------------------------------

std::int32_t TMMTrigger::Pull() {
  moreBuffers_ = false;
  bool More = false;
  BufferLoad(&header_->wh, More);
  const std::int32_t Got = static_cast<std::int32_t>(header_->wh.dwBytesRecorded);
  moreBuffers_ = More && Got > 0;
  return Got;
}

void TMMTrigger::Push() {
  // A cycle whose pull failed and was handled left nothing to push.
  if (header_->wh.dwBytesRecorded == 0) return;
  if (synchronize_)
    SyncWithDspThread([this] {
      inSyncPush_ = true;
      struct TLeave {
        std::atomic<bool>& Flag;
        ~TLeave() { Flag = false; }
      } Leave{inSyncPush_};
      TMMDSPComponent::BufferReady(&header_->wh);
    });
  else
    TMMDSPComponent::BufferReady(&header_->wh);
}

bool TMMTrigger::OnTriggerThread() const { return thread_ && TMMDSPThread::Current() == thread_.get(); }

bool TMMTrigger::InsideCycle() const { return OnTriggerThread() || inSyncPush_; }

void TMMTrigger::WaitForIdle() {
  // On the main thread the rounds serve its queue: the cycle may be waiting for a call to
  // run there (a synchronised push, or a node's event brought to the main thread).
  while (handlerDepth_ > 0) WaitRound();
}

bool TMMTrigger::Transfer() {
  {
    std::lock_guard<std::mutex> Entry(entryLock_);
    if ((state_ & StateStarted) == 0 || (state_ & StatePaused) || stopping_) return false;
    ++handlerDepth_;
  }
  // Runs when the cycle ends, also by an exception: the last cycle of a run asks the main
  // thread to complete the stop.
  struct TCycleEnd {
    TMMTrigger& T;
    ~TCycleEnd() {
      bool Post = false;
      {
        std::lock_guard<std::mutex> Entry(T.entryLock_);
        if (--T.handlerDepth_ == 0 && (T.stopDeferred_ || !T.moreBuffers_)) {
          T.stopping_ = true;
          Post = true;
        }
      }
      if (Post) PostMessage(T.window_, MM_TRIGGER_STOP, 0, 0);
    }
  } End{*this};

  bool Pulling = false;
  try {
    Push();
    if (moreBuffers_ && !stopDeferred_) {
      Pulling = true;
      if (Pull() <= 0) TriggerError(LoadPackString(TMMMessage::ErrorFillingBuffer));
      Pulling = false;
      if (!stopDeferred_) {
        if (OnBufferFilled) OnBufferFilled(this, &header_->wh);
        // The source's last block goes out in the same cycle.
        if (!moreBuffers_) Push();
      }
    }
  } catch (...) {
    bool Handled = false;
    FireError();
    if (OnErrorEx) OnErrorEx(this, Handled);
    if (!Handled) throw;
    // The run goes on: after a failed pull the next cycle pulls again.
    if (Pulling) moreBuffers_ = true;
    return false;
  }
  return true;
}

void TMMTrigger::ThreadFailed(std::exception_ptr Error) {
  threadFailed_ = true;
  std::weak_ptr<bool> Token = alive_;
  RunOnMainThread(
      [this, Token, Error = std::move(Error)]() mutable {
        if (auto Alive = Token.lock(); Alive && *Alive && (state_ & StateOpen)) CloseTrigger();
        HandleApplicationException(std::move(Error));
      },
      false);
}
