/*
 * Runs a wave device's worker thread. Launch resumes the thread and waits on ready_ until Run has
 * made the hidden window. Run then pumps thread messages until terminated and passes every message
 * except WM_NULL to the handler. Finish terminates the loop, wakes it with WM_NULL and joins the
 * thread.
 */
#include "engine/wave_device_thread.h"

#include <utility>

#include "platform/vcl/exceptions.h"

TMMWaveDeviceThread::TMMWaveDeviceThread(TMMDSPComponent* Owner, TThreadPriority Priority, TWndMethod Handler)
    : TMMDSPThread(Owner), priority_(Priority), handler_(std::move(Handler)) {}

TMMWaveDeviceThread::~TMMWaveDeviceThread() {
  // Run uses members of this class: the thread must be gone before they are.
  if (!GetSuspended() && !GetFinished()) Finish();
}

bool TMMWaveDeviceThread::Launch(DWORD Milliseconds) {
  Resume();
  // True only when ready_ was signalled in time and the window was stored.
  return ready_.WaitFor(Milliseconds) == WAIT_OBJECT_0 && window_.load() != nullptr;
}

void TMMWaveDeviceThread::Finish() {
  if (GetSuspended()) return;
  Terminate();
  if (HWND W = window_.load()) PostMessage(W, WM_NULL, 0, 0);
  WaitFor();
}

void TMMWaveDeviceThread::Run() {
  SetPriority(priority_);
  HWND Own = AllocateHWnd([this](TMessage& Msg) {
    if (Msg.Msg != WM_NULL) handler_(Msg);
  });
  window_ = Own;
  ready_.SetEvent();
  std::exception_ptr Error = FailureOf([this] {
    while (!Terminated()) {
      WaitForThreadMessage(INFINITE);
      ProcessThreadMessages();
    }
  });
  if (Error) failed_ = true;
  window_ = nullptr;
  DeallocateHWnd(Own);
  if (Error && OnFailure) OnFailure(std::move(Error));
}
