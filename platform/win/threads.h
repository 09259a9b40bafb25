#pragma once
// Thread identity and priority in the Windows shape. Thread ids are the kernel's thread
// ids, so a priority can be set on any thread of the process from any other.

#include "platform/win/types.h"

// The system priorities a thread may be given (the values Windows uses).
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// The calling thread's kernel thread id (never 0).
DWORD GetCurrentThreadId();

// Gives thread ThreadId of this process the nice value that stands for SystemPriority
// (one of the seven values above; real-time scheduling is never used). False when the
// value is none of them, the thread does not exist or the system refuses (raising a
// priority needs the right to).
bool SetThreadPriorityChecked(DWORD ThreadId, int SystemPriority);
