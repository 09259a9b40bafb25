#include "engine/tick_timer.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/vcl/exceptions.h"
#include "platform/win/mmtimer.h"
#include "platform/win/sync.h"

namespace {

struct TTickState {
  TCriticalSection Lock;  // recursive: callbacks may call back in
  std::vector<TTickClient*> Clients;  // registration order
  // Clients unregistered by a callback during a tick; freed when the tick ends, since the
  // callback that removed itself is still running.
  std::vector<TTickClient*> Removed;
  // The timer runs only while a client is served: the first tick that finds every client
  // paused stops it, the last client to leave too, and the first resume sets it again.
  bool Running = false;
  UINT TimerId = 0;
  bool Manual = false;
  bool Dispatching = false;
  std::ptrdiff_t Current = 0;  // index of the client being served
  std::atomic<int> Reentry{0};
};

TTickState& State() {
  // Never freed: the service thread may still be inside a tick while statics go.
  static TTickState* Instance = new TTickState;
  return *Instance;
}

void TimerCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// At program end a timer still running is killed. Made when the first system timer was
// set, so it goes before the timer service does.
struct TExitKill {
  ~TExitKill() {
    auto& S = State();
    UINT Id = 0;
    {
      std::lock_guard<TCriticalSection> Guard(S.Lock);
      Id = S.TimerId;
      S.TimerId = 0;
    }
    if (Id != 0) timeKillEvent(Id);
  }
};

bool StartTimer(TTickState& S) {
  if (S.Manual) return S.Running = true;
  timeBeginPeriod(TickPeriodMs);
  S.TimerId = timeSetEvent(TickPeriodMs, 0, TimerCallback, 0, TIME_PERIODIC);
  if (S.TimerId == 0) {
    timeEndPeriod(TickPeriodMs);
    return false;
  }
  static TExitKill ExitKill;
  return S.Running = true;
}

// Lock held: the timer stops; the id to kill once the lock is left (the kill waits for a
// tick in progress, which needs the lock), 0 for none.
UINT StopTimer(TTickState& S) {
  if (!S.Running) return 0;
  S.Running = false;
  if (S.Manual) return 0;
  const UINT Id = S.TimerId;
  S.TimerId = 0;
  timeEndPeriod(TickPeriodMs);
  return Id;
}

bool AnyServed(const TTickState& S) {
  return std::any_of(S.Clients.begin(), S.Clients.end(), [](const TTickClient* C) { return C->PauseCount == 0; });
}

// Lock held: the timer set while a client is served and stopped while none is. The id to
// kill outside the lock, 0 for none.
UINT MatchTimer(TTickState& S) {
  if (AnyServed(S)) {
    if (!S.Running) StartTimer(S);
    return 0;
  }
  return StopTimer(S);
}

void KillTimer(UINT Id) {
  if (Id != 0) timeKillEvent(Id);
}

void Dispatch() {
  auto& S = State();
  if (S.Reentry.fetch_add(1) != 0) {
    S.Reentry.fetch_sub(1);
    return;
  }
  {
    std::lock_guard<TCriticalSection> Guard(S.Lock);
    S.Dispatching = true;
    for (S.Current = 0; S.Current < static_cast<std::ptrdiff_t>(S.Clients.size()); ++S.Current) {
      TTickClient* Client = S.Clients[static_cast<std::size_t>(S.Current)];
      if (Client->PauseCount != 0) continue;
      Client->Elapsed += TickPeriodMs;
      if (Client->Elapsed < Client->Interval) continue;
      HandleFailureOf([Client] {
        if (Client->Callback) Client->Callback(Client, Client->Data);
      });
      Client->Elapsed = 0;
    }
    S.Dispatching = false;
    for (TTickClient* Client : S.Removed) delete Client;
    S.Removed.clear();
    // Every client paused: the timer stops here, on its own thread (whose kill waits for
    // nothing), so a pause never waits for a tick and a pause shorter than a tick leaves the
    // timer and its grid as they were.
    if (!AnyServed(S)) KillTimer(StopTimer(S));
  }
  S.Reentry.fetch_sub(1);
}

void TimerCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { Dispatch(); }

bool IsRegistered(const TTickState& S, const TTickClient* Client) {
  return Client && std::find(S.Clients.begin(), S.Clients.end(), Client) != S.Clients.end();
}

}  // namespace

TTickClient* RegisterTickClient(std::int32_t Interval, std::int32_t PauseCount, TTickCallback Callback, void* Data) {
  auto& S = State();
  std::lock_guard<TCriticalSection> Guard(S.Lock);
  // A client served from the start needs the timer now; one that starts paused sets it
  // on its resume.
  if (PauseCount == 0 && !S.Running && !StartTimer(S)) return nullptr;
  auto* Client = new TTickClient;
  Client->Interval = std::max(Interval, TickPeriodMs);
  Client->Data = Data;
  Client->Callback = std::move(Callback);
  Client->PauseCount = PauseCount;
  Client->Elapsed = 0;
  S.Clients.push_back(Client);
  // Room for every client to leave during one tick without allocating in the tick.
  S.Removed.reserve(S.Clients.size());
  return Client;
}

void SuspendTickClient(TTickClient* Client) {
  auto& S = State();
  std::lock_guard<TCriticalSection> Guard(S.Lock);
  if (!IsRegistered(S, Client)) return;
  ++Client->PauseCount;
  Client->Elapsed = 0;
}

void ResumeTickClient(TTickClient* Client) {
  auto& S = State();
  std::lock_guard<TCriticalSection> Guard(S.Lock);
  if (!IsRegistered(S, Client)) return;
  if (Client->PauseCount > 0) --Client->PauseCount;
  // A timer that cannot be set now is tried again at the next resume or registration.
  MatchTimer(S);
}

void UnregisterTickClient(TTickClient* Client) {
  auto& S = State();
  UINT KillId = 0;
  {
    std::lock_guard<TCriticalSection> Guard(S.Lock);
    auto It = std::find(S.Clients.begin(), S.Clients.end(), Client);
    if (!Client || It == S.Clients.end()) return;
    const auto Index = It - S.Clients.begin();
    S.Clients.erase(It);
    if (S.Dispatching) {
      if (Index <= S.Current) --S.Current;
      S.Removed.push_back(Client);
    } else {
      delete Client;
    }
    KillId = MatchTimer(S);
  }
  KillTimer(KillId);
}

bool IsTickTimerRunning() {
  auto& S = State();
  std::lock_guard<TCriticalSection> Guard(S.Lock);
  return S.Running;
}

void SetTickTimerManual(bool Manual) {
  auto& S = State();
  std::lock_guard<TCriticalSection> Guard(S.Lock);
  S.Manual = Manual;
}

void StepTickTimer() { Dispatch(); }

void TTickSubscription::Start(std::function<void()> OnTick) {
  if (client_) return;
  client_ = RegisterTickClient(TickPeriodMs, 0, [OnTick = std::move(OnTick)](TTickClient*, void*) { OnTick(); }, nullptr);
  paused_ = false;
}

void TTickSubscription::Stop() {
  if (client_) UnregisterTickClient(client_);
  client_ = nullptr;
}

void TTickSubscription::SetPaused(bool Paused) {
  if (!client_ || Paused == paused_) return;
  if (Paused)
    SuspendTickClient(client_);
  else
    ResumeTickClient(client_);
  paused_ = Paused;
}
