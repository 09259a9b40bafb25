#pragma once
// The hourglass a device shows while it queues a large amount of audio, without reaching
// for the windowing layers: the programs install a hook that sets their cursor; without
// one nothing is shown.

#include <functional>

// Show true: remember the current cursor and show the hourglass; false: put the
// remembered cursor back. Called on the main thread.
using TMMBusyCursorHook = std::function<void(bool Show)>;

// Installs Hook (an empty hook restores the default) and returns the previous one.
TMMBusyCursorHook SetMMBusyCursorHook(TMMBusyCursorHook Hook);
void MMShowBusyCursor(bool Show);
