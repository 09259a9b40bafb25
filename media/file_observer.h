#pragma once
// Change notification from one object to any number of listeners: the wave object tells
// the wave file component through it that its file changed. Notification runs on the
// thread that causes the change; attaching and detaching happen on that thread too.

#include <functional>
#include <vector>

#include "platform/vcl/component.h"

class TMMObservable;

class TMMObserver {
 public:
  TMMObserver() = default;
  // Detaches from the observable.
  ~TMMObserver();
  TMMObserver(const TMMObserver&) = delete;
  TMMObserver& operator=(const TMMObserver&) = delete;

  // Calls OnNotify(this, Sender) when it is set.
  void Notify(TObject* Sender);
  TMMObservable* GetObservable() const { return observable_; }

  std::function<void(TMMObserver* Observer, TObject* Sender)> OnNotify;

 private:
  friend class TMMObservable;
  TMMObservable* observable_ = nullptr;
};

class TMMObservable {
 public:
  TMMObservable() = default;
  // Detaches every observer, the last attached first.
  ~TMMObservable();
  TMMObservable(const TMMObservable&) = delete;
  TMMObservable& operator=(const TMMObservable&) = delete;

  // nullptr is ignored; the observer leaves its current observable first.
  void Attach(TMMObserver* Observer);
  // Only an observer attached here.
  void Detach(TMMObserver* Observer);
  // Every attached observer's Notify, the last attached first. An observer detached (or
  // destroyed) by a handler during the round is not called any more.
  void Notify(TObject* Sender);

 private:
  std::vector<TMMObserver*> observers_;
};
