#pragma once
// The worker thread of a wave device in thread callback mode. It owns a hidden window, so
// the device's notice callback hands it buffer notices with PostMessage, and a flush can
// drop the notices still waiting there from any thread (RemovePendingMessages). Messages
// to that window run Handler on the worker. When Handler raises, the thread keeps the
// exception, calls OnFailure (on the worker) and ends; the device then stops and closes
// on the main thread, never here.
//
// The device owns the thread and joins it (Finish); nothing frees itself.

#include <atomic>
#include <exception>
#include <functional>

#include "engine/dsp_thread.h"
#include "platform/win/messages.h"
#include "platform/win/sync.h"

// Posted to a device's hidden window when the handling of its notices failed off the main
// thread; the device then closes on the main thread.
constexpr UINT MM_WAVEDEVICE_FAILED = WM_APP + 3;

class TMMWaveDeviceThread : public TMMDSPThread {
 public:
  TMMWaveDeviceThread(TMMDSPComponent* Owner, TThreadPriority Priority, TWndMethod Handler);
  ~TMMWaveDeviceThread() override;

  // Starts the thread and waits up to Milliseconds until its window exists; false when it
  // did not come up in time.
  bool Launch(DWORD Milliseconds);
  // The worker's window; nullptr before Launch succeeded and after the thread ended.
  HWND GetWindow() const { return window_.load(); }
  bool GetFailed() const { return failed_.load(); }
  // Ends the loop and waits for the thread (serving the main queue when called on the
  // main thread, so a worker inside Synchronize can finish). Not from the worker itself.
  void Finish();

  // Called on the worker with what Handler raised, just before the thread ends.
  std::function<void(std::exception_ptr)> OnFailure;

 protected:
  void Run() override;

 private:
  TThreadPriority priority_;
  TWndMethod handler_;
  TSyncEvent ready_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> failed_{false};
};

// The thread of TMMWaveOut in cmThread.
class TMMWaveOutThread : public TMMWaveDeviceThread {
 public:
  using TMMWaveDeviceThread::TMMWaveDeviceThread;
};

// The thread of TMMCustomWaveIn in cmThread.
class TMMWaveInThread : public TMMWaveDeviceThread {
 public:
  using TMMWaveDeviceThread::TMMWaveDeviceThread;
};
