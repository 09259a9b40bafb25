/*
 * Implements the helpers both wave devices share. Each header comes from the device's allocator as
 * one block, with the header first and its data right behind it. SettleWaveHeader bounds the wait
 * for the done flag before an unprepare. A failure met on the worker goes through
 * TMMWaveFailureHandOff: Post stores it under the lock before it posts MM_WAVEDEVICE_FAILED, so
 * the window handler's Take finds it.
 */
#include "engine/wave_device_common.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/message_box.h"
#include "engine/os_flags.h"
#include "engine/pack_strings.h"
#include "engine/wave_device_thread.h"
#include "platform/win/messages.h"

namespace {
// Bounds the busy spin in SettleWaveHeader; the loop never sleeps, so this counts checks, not
// time.
constexpr int DoneChecks = 65000;
}  // namespace

std::string WaveCapsName(const char* Name) { return std::string(Name, strnlen(Name, MAXPNAMELEN)); }

std::string WaveErrorText(MMRESULT (*GetErrorText)(MMRESULT, char*, UINT), MMRESULT Result) {
  char Text[MAXERRORLENGTH] = {};
  if (GetErrorText(Result, Text, MAXERRORLENGTH - 1) != MMSYSERR_NOERROR)
    return LoadPackString(TMMMessage::UnknownError);
  return std::string(Text, strnlen(Text, MAXERRORLENGTH));
}

bool CallBackModeAllowed(TMMCBMode Value, const char* Caption) {
  if (Value != TMMCBMode::cmCallback || IsWin95()) return true;
  MMShowMessageBox(Caption,
                   "\"CallBacks\" are called at interrupt time !\n\rThis is currently only supported under Windows 95");
  return false;
}

PMMBufferHeader AllocWaveHeader(TMMAllocator& Allocator, std::int32_t BufferSize) {
  const std::size_t Bytes = sizeof(TMMBufferHeader) + static_cast<std::size_t>(BufferSize);
  void* Block = Allocator.AllocFit(0, Bytes);
  if (!Block) return nullptr;
  std::memset(Block, 0, Bytes);
  auto* Header = static_cast<PMMBufferHeader>(Block);
  // The data starts right after the header; a 4096-byte buffer makes one block of
  // sizeof(TMMBufferHeader) + 4096 bytes.
  Header->wh.lpData = reinterpret_cast<char*>(Header + 1);
  Header->wh.dwBufferLength = static_cast<DWORD>(BufferSize);
  return Header;
}

void FreeWaveHeaders(TMMAllocator& Allocator, PMMBufferHeader* Headers, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i)
    if (Headers[i]) Allocator.Release(Headers[i]);
}

void SettleWaveHeader(WAVEHDR& Header) {
  int Checks = 0;
  while (!(Header.dwFlags & WHDR_DONE) && ++Checks < DoneChecks) {
  }
  // When the spin runs out, the flags become WHDR_DONE alone, which drops any other bits that were
  // set.
  if (!(Header.dwFlags & WHDR_DONE)) Header.dwFlags = WHDR_DONE;
}

void TMMWaveFailureHandOff::Post(std::exception_ptr Error, HWND Window) {
  {
    std::lock_guard<TCriticalSection> Guard(lock_);
    error_ = std::move(Error);
  }
  PostMessage(Window, MM_WAVEDEVICE_FAILED, 0, 0);
}

std::exception_ptr TMMWaveFailureHandOff::Take() {
  std::lock_guard<TCriticalSection> Guard(lock_);
  // Clears the kept error, so each failure is taken once; a second Post before a Take replaces the
  // first.
  return std::exchange(error_, nullptr);
}
