#pragma once
// Bases of the audio classes: settings objects that report their changes, components
// without a window, the lock and the worker-thread base.

#include <cstdint>
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/thread.h"
#include "platform/win/sync.h"

// How a device or timer delivers its notices: through a hidden window on the main
// thread, directly on the system's callback thread, or on a worker thread of its own.
enum class TMMCBMode { cmWindow, cmCallback, cmThread };

// A settings object that reports changes. Used on the main thread only.
// OnChanging fires when a change begins, OnChange when it has happened; inside a
// BeginUpdate/EndUpdate pair neither fires, and the outermost pair fires each once.
class TMMObject : public TPersistent {
 public:
  TMMObject() = default;
  std::string ClassName() const override { return "TMMObject"; }

  void BeginUpdate();
  // Without a matching BeginUpdate this does nothing: the count never goes below 0.
  void EndUpdate();
  std::int32_t GetUpdateCount() const { return updateCount_; }

  // DoChanging when Changing, else DoChange.
  virtual void Changed(bool Changing);

  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

 protected:
  virtual void DoChanging();
  virtual void DoChange();

 private:
  std::int32_t updateCount_ = 0;
};

// BeginUpdate now, EndUpdate when the scope ends, also when it ends by an exception.
class TMMUpdateGuard {
 public:
  explicit TMMUpdateGuard(TMMObject& Object) : object_(Object) { object_.BeginUpdate(); }
  ~TMMUpdateGuard() { object_.EndUpdate(); }
  TMMUpdateGuard(const TMMUpdateGuard&) = delete;
  TMMUpdateGuard& operator=(const TMMUpdateGuard&) = delete;

 private:
  TMMObject& object_;
};

// A component with design-state hooks. Nothing in the running system switches the
// design state; the hooks exist for the classes that do their run-time set-up there.
class TMMComponent : public TComponent {
 public:
  explicit TMMComponent(TComponent* AOwner) : TComponent(AOwner) {}
  std::string ClassName() const override { return "TMMComponent"; }

  // Calls DesigningChanged only when the design state differs from Designing.
  virtual void UpdateDesigning(bool Designing);

 protected:
  // Sets the design state of this component and of the audio components it owns.
  virtual void DesigningChanged(bool Designing);
};

// The base of every audio component without a window.
class TMMNonVisualComponent : public TMMComponent {
 public:
  explicit TMMNonVisualComponent(TComponent* AOwner) : TMMComponent(AOwner) {}
  std::string ClassName() const override { return "TMMNonVisualComponent"; }
};

// A recursive lock that any thread may acquire.
class TMMCriticalSection : public TCriticalSection {};

// The base of the audio worker threads.
class TMMThreadEx : public TThread {
 public:
  explicit TMMThreadEx(bool CreateSuspended) : TThread(CreateSuspended) {}

  // Gives the thread the system priority of Priority: tpIdle -15, tpLowest -2, tpLower -1,
  // tpNormal 0, tpHigher 1, tpHighest 2, tpTimeCritical 15 (a thread that has not started
  // takes it when it starts); false when the system refused it. May be called from the
  // thread itself.
  using TThread::SetPriority;
};
