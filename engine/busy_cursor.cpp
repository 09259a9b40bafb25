/*
 * Holds one process-wide busy-cursor hook behind a mutex.
 */
#include "engine/busy_cursor.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& HookLock() {
  static std::mutex Lock;
  return Lock;
}

TMMBusyCursorHook& Hook() {
  static TMMBusyCursorHook Instance;
  return Instance;
}

}  // namespace

TMMBusyCursorHook SetMMBusyCursorHook(TMMBusyCursorHook NewHook) {
  std::lock_guard<std::mutex> Guard(HookLock());
  return std::exchange(Hook(), std::move(NewHook));
}

void MMShowBusyCursor(bool Show) {
  TMMBusyCursorHook Current;
  {
    std::lock_guard<std::mutex> Guard(HookLock());
    // The hook is copied under the lock and called outside it, so a hook that installs another
    // hook does not deadlock.
    Current = Hook();
  }
  if (Current) Current(Show);
}
