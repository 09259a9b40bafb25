#pragma once
// The worker threads of the chain (device, ring-buffer and trigger threads), and the
// call that brings an event from such a thread to the main thread.

#include <functional>

#include "engine/mm_object.h"

class TMMDSPComponent;

// Made suspended; descendants put their loop in Run, which runs on the new thread.
class TMMDSPThread : public TMMThreadEx {
 public:
  explicit TMMDSPThread(TMMDSPComponent* Component);

  TMMDSPComponent* GetComponent() const { return component_; }
  // The DSP thread the caller runs on; nullptr on any other thread.
  static TMMDSPThread* Current();

 protected:
  // Marks the thread as this DSP thread while Run runs.
  void Execute() final;
  virtual void Run() = 0;

 private:
  TMMDSPComponent* component_;
};

// Runs Method on the main thread:
// - on the main thread: at once;
// - on a DSP thread: through that thread's Synchronize, the caller waiting until it ran
//   (an exception Method raises reaches the caller);
// - on any other thread: queued to the main thread without waiting, so that such a
//   thread is never blocked on the user interface; Method must then keep alive whatever
//   it uses.
void SyncWithDspThread(const std::function<void()>& Method);
