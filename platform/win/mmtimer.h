#pragma once
// The multimedia timer service in winmm's shape. Every callback runs on the one timer
// service thread; periodic timers keep their schedule (a late tick does not shift the
// ones after it). After timeKillEvent returns, the timer's callback never runs again.

#include "platform/win/types.h"

using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
// Accepted for the callers that pass it: every kill waits as this flag asks.
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
using LPTIMECAPS = TIMECAPS*;

// Starts a timer firing after uDelay ms (TIME_PERIODIC: every uDelay ms) and returns its
// id, or 0 when refused (no callback, uDelay outside the service's period range, unknown
// flags). uResolution is accepted and not needed: the service always aims at the exact
// time. The callback gets the id, 0, dwUser, 0, 0 and runs on the timer service thread.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK fptc, DWORD_PTR dwUser, UINT fuEvent);
// Stops a timer. When its callback is running on the service thread the call waits for
// it to return, except when called from that callback. MMSYSERR_INVALPARAM for an id
// that is not running (a one-shot timer that has fired is gone).
MMRESULT timeKillEvent(UINT uTimerID);

// Requests for a timer resolution, counted per period: each timeEndPeriod must match an
// earlier timeBeginPeriod of the same period, else TIMERR_NOCANDO.
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);

// Milliseconds of a monotonic clock, wrapping at 2^32.
DWORD timeGetTime();
MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
