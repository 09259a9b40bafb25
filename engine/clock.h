#pragma once
// A microsecond clock, and waits that keep the calling thread's messages flowing.

#include <cstdint>

#include "platform/win/types.h"

class TSyncEvent;

// Microseconds of a monotonic clock (never goes back, no wrap-around); any thread.
std::int64_t MicrosecondClock();

// Nothing for 0. Without Pump, sleeps. With Pump, waits for messages to the calling thread
// until the time is up, dispatching them as they come (on the main thread that includes
// calls queued by Synchronize); ends early when the application is terminating.
// Dispatched messages run on the calling thread, so a device that waits here keeps its
// window-mode notices flowing.
void WaitWithMessages(DWORD Milliseconds, bool Pump);

// One round of a wait for another thread, for callers that loop until their condition
// holds. On the main thread: dispatches what is queued there (the other thread may be
// waiting for a call to run there; an exception that raises goes to the application's
// handler), then waits up to 1 ms for more. On any other thread: waits up to 1 ms for
// Progress, or sleeps 1 ms without one.
void WaitRound(TSyncEvent* Progress = nullptr);
// The rounds of the devices' waits for a notice of their driver.
constexpr DWORD NoticeRoundMs = 10;
// The pause of the busy waits for another thread (a worker's job, a device's return).
constexpr DWORD PollMs = 1;

// Rounds without a bound, for a wait that ends only by its condition.
constexpr int PollForever = 0x7FFFFFFF;

// Waits in rounds of RoundMs (as WaitWithMessages, with Pump) until Done holds, at most
// Rounds rounds; true when Done held. Done is tested once more after the last round.
template <class TDone>
bool PollUntil(TDone&& Done, int Rounds, DWORD RoundMs, bool Pump) {
  for (int i = 0; i < Rounds; ++i) {
    if (Done()) return true;
    WaitWithMessages(RoundMs, Pump);
  }
  return Done();
}

// Removes and dispatches every message waiting for Window in the calling thread's queue.
// Messages reach only the thread that owns their window: called for a window of another
// thread it dispatches nothing.
void PumpWindowMessages(HWND Window);
