/*
 * Timing helpers: a steady microsecond clock, a wait that can keep serving the thread's messages,
 * and a wait of about one millisecond that pumps messages on the main thread.
 */
#include "engine/clock.h"

#include <chrono>
#include <thread>

#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"

std::int64_t MicrosecondClock() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WaitWithMessages(DWORD Milliseconds, bool Pump) {
  if (Milliseconds == 0) return;
  if (!Pump) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto Deadline = Clock::now() + std::chrono::milliseconds(Milliseconds);
  for (;;) {
    if (IsApplicationTerminating()) return;
    // Rounding up means 0.4 ms left waits one more millisecond instead of reaching 0 and returning
    // early.
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (Left <= 0) return;
    // A wake-up without a message just waits again for the time that is left.
    if (WaitForThreadMessage(static_cast<DWORD>(Left))) ProcessThreadMessages();
  }
}

void WaitRound(TSyncEvent* Progress) {
  if (IsMainThread()) {
    // An exception from a message handler goes to the application's handler and does not escape
    // the wait round.
    try {
      ProcessThreadMessages();
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
    WaitForThreadMessage(1);
  } else if (Progress) {
    Progress->WaitFor(1);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Removes and dispatches every message queued for Window until none is left, without waiting for
// more.
void PumpWindowMessages(HWND Window) {
  HWND Target = nullptr;
  TMessage Msg;
  while (PeekMessage(Target, Msg, Window, 0, 0, PM_REMOVE)) DispatchMessage(Target, Msg);
}
