/*
 * Keeps one replaceable hook for showing messages; showing copies it under the lock and writes to
 * standard error when none is set.
 */
#include "engine/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex HookLock;
TMMMessageBoxHook& Hook() {
  static TMMMessageBoxHook Instance;
  return Instance;
}
}  // namespace

TMMMessageBoxHook SetMMMessageBoxHook(TMMMessageBoxHook NewHook) {
  std::lock_guard<std::mutex> Guard(HookLock);
  return std::exchange(Hook(), std::move(NewHook));
}

void MMShowMessageBox(const std::string& Caption, const std::string& Text) {
  TMMMessageBoxHook Show;
  {
    std::lock_guard<std::mutex> Guard(HookLock);
    // A copy, so the hook runs unlocked and may itself call SetMMMessageBoxHook without
    // deadlocking.
    Show = Hook();
  }
  if (Show)
    Show(Caption, Text);
  else
    std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
}
