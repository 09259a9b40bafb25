#pragma once
// The worker threads of the chain (device, ring-buffer and trigger threads), and the
// call that brings an event from such a thread to the main thread.

#include <functional>
#include <memory>

#include "engine/mm_object.h"

class TMMDSPComponent;
class TSyncEvent;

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
  // For the destructor of a thread whose Run waits on its owner's events: marks the
  // thread terminated, signals Wake (the event Run waits on to see that) and waits until
  // the thread has ended, so it is gone before the events are. A thread that never
  // started is left alone. Not from the thread itself.
  void EndAndWait(TSyncEvent& Wake);

 private:
  TMMDSPComponent* component_;
};

// Makes a thread of class T (constructed from Owner) and starts it; nullptr when the
// system would not create it.
template <class T, class TOwner>
std::unique_ptr<T> StartDspThread(TOwner* Owner) {
  try {
    auto Thread = std::make_unique<T>(Owner);
    Thread->Resume();
    return Thread;
  } catch (...) {
    // The callers raise their component's "could not create thread" error for this.
    return nullptr;
  }
}

// Runs Method on the main thread:
// - on the main thread: at once;
// - on a DSP thread: through that thread's Synchronize, the caller waiting until it ran
//   (an exception Method raises reaches the caller);
// - on any other thread: queued to the main thread without waiting, so that such a
//   thread is never blocked on the user interface; Method must then keep alive whatever
//   it uses.
void SyncWithDspThread(const std::function<void()>& Method);
