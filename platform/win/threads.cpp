#include "platform/win/threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>


DWORD GetCurrentThreadId() {
  // Cached per thread: the id never changes and the audio threads ask often.
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

namespace {

// Nice values for the system priorities, spread over the nice range so that each step
// is felt by the scheduler; the time-critical step takes the strongest value.
bool NiceFor(int SystemPriority, int& Nice) {
  switch (SystemPriority) {
    case THREAD_PRIORITY_IDLE: Nice = 19; return true;
    case THREAD_PRIORITY_LOWEST: Nice = 10; return true;
    case THREAD_PRIORITY_BELOW_NORMAL: Nice = 5; return true;
    case THREAD_PRIORITY_NORMAL: Nice = 0; return true;
    case THREAD_PRIORITY_ABOVE_NORMAL: Nice = -5; return true;
    case THREAD_PRIORITY_HIGHEST: Nice = -10; return true;
    case THREAD_PRIORITY_TIME_CRITICAL: Nice = -20; return true;
    default: return false;
  }
}

}  // namespace

bool SetThreadPriorityChecked(DWORD ThreadId, int SystemPriority) {
  int nice = 0;
  if (ThreadId == 0 || !NiceFor(SystemPriority, nice)) return false;
  // A tid of another process would be accepted by setpriority: keep to our own threads.
  if (::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(ThreadId), 0) != 0) return false;
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId), nice) == 0;
}
