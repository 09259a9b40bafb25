#pragma once
// The shared tick: one 25 ms system timer serving any number of clients, each with its
// own interval and pause count. The displays' peak holds and a paused real-time
// connector use it. The timer runs only while some client is served (its pause count is
// 0): a program whose clients are all paused is not woken 40 times a second.
//
// Threads: callbacks run on the timer service's thread, with the tick's lock held. The
// four calls below may come from any thread and take the same lock, so once
// UnregisterTickClient has returned the client's callback never runs again. A callback
// may register, suspend, resume and unregister clients (itself included), but must never
// wait for the main thread.

#include <cstdint>
#include <functional>

struct TTickClient;
using TTickCallback = std::function<void(TTickClient* Client, void* Data)>;

// One client; its fields change under the tick's lock only.
struct TTickClient {
  std::int32_t Interval = 0;    // milliseconds, at least 25
  void* Data = nullptr;         // handed to the callback
  TTickCallback Callback;
  std::int32_t PauseCount = 0;  // served only while 0
  std::int32_t Elapsed = 0;     // milliseconds since the last call
};

constexpr std::int32_t TickPeriodMs = 25;

// A client served every Max(Interval, 25) ms while its pause count is 0; the first
// client served starts the shared timer. nullptr when a client to be served at once
// needs the timer and it cannot be set.
TTickClient* RegisterTickClient(std::int32_t Interval, std::int32_t PauseCount, TTickCallback Callback, void* Data);
// Pause count + 1 and the elapsed time back to 0; the first tick that finds no client
// served stops the shared timer. Nothing for nullptr or a client that is not registered.
void SuspendTickClient(TTickClient* Client);
// Pause count - 1 while it is above 0; a client served again restarts a stopped timer,
// whose first tick then comes a whole period later.
void ResumeTickClient(TTickClient* Client);
// Removes and frees the client (one not registered is left alone); the last served one to
// leave stops the shared timer.
void UnregisterTickClient(TTickClient* Client);

// One client of the shared tick held by a display: registered by Start, paused and
// resumed without counting twice, unregistered by Stop and on destruction. It holds no
// lock of its own; its owner calls it under the owner's lock.
class TTickSubscription {
 public:
  TTickSubscription() = default;
  TTickSubscription(const TTickSubscription&) = delete;
  TTickSubscription& operator=(const TTickSubscription&) = delete;
  ~TTickSubscription() { Stop(); }

  // OnTick runs on the timer service's thread every tick period; nothing when started.
  void Start(std::function<void()> OnTick);
  void Stop();
  void SetPaused(bool Paused);
  bool Running() const { return client_ != nullptr; }

 private:
  TTickClient* client_ = nullptr;
  bool paused_ = false;
};

// True while the shared timer runs (with manual ticks: while it would).
bool IsTickTimerRunning();

// Test seam: with manual ticks the shared timer sets no system timer and ticks only on
// StepTickTimer. Switch only while no client is registered.
void SetTickTimerManual(bool Manual);
void StepTickTimer();
