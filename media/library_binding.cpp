/*
 * Carries out the shared binding helpers: a library load with the system error box off, an error
 * box routed to the main thread, and a library's error text copied out of a fixed buffer.
 */
#include "media/library_binding.h"

#include "engine/message_box.h"
#include "platform/win/messages.h"

HMODULE LoadLibraryQuietly(const char* Name) {
  // The previous mode comes back right after the call, so only this load runs without the box.
  const UINT OldMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE Module = LoadLibrary(Name);
  SetErrorMode(OldMode);
  return Module;
}

void TellLibraryFailure(const std::string& Text) {
  if (IsMainThread())
    MMShowMessageBox("Error", Text);
  else
    RunOnMainThread([Text] { MMShowMessageBox("Error", Text); }, false);
}

std::string LibraryErrorText(TLibraryErrorTextFn GetErrorText, std::int32_t Code) {
  char Text[256] = {};
  if (GetErrorText(Code, Text, sizeof Text) != 0) return {};
  // The last byte is forced to zero so text filling all 256 bytes without a terminator still ends.
  Text[sizeof Text - 1] = '\0';
  return Text;
}
