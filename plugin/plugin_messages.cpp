/*
 * Routes every message box through one replaceable handler, held in a function-local static and
 * guarded by its own mutex.
 */
#include "plugin/plugin_messages.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

TPluginMessageHandler& Handler() {
  static TPluginMessageHandler handler;
  return handler;
}

}  // namespace

void SetPluginMessageHandler(TPluginMessageHandler Value) {
  std::lock_guard<std::mutex> lock(HandlerLock());
  Handler() = std::move(Value);
}

bool PluginMessage(const std::string& Text, const std::string& Caption, TPluginMessageKind Kind) {
  TPluginMessageHandler handler;
  {
    std::lock_guard<std::mutex> lock(HandlerLock());
    // The handler is copied under the lock and called outside it, so a handler that installs
    // another handler or raises a message does not deadlock.
    handler = Handler();
  }
  if (handler) return handler(Text, Caption, Kind);
  std::fprintf(stderr, "dsp_viv: %s: %s\n", Caption.c_str(), Text.c_str());
  return Kind != TPluginMessageKind::pmConfirm;
}
