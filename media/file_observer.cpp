/*
 * Pairs each observer with at most one observable. Attach moves an observer over and sets its back
 * pointer, Detach clears it, and either side's destructor detaches so that neither keeps a pointer
 * to the other.
 */
#include "media/file_observer.h"

#include <algorithm>

TMMObserver::~TMMObserver() {
  if (observable_ != nullptr) observable_->Detach(this);
}

void TMMObserver::Notify(TObject* Sender) {
  if (OnNotify) OnNotify(this, Sender);
}

TMMObservable::~TMMObservable() {
  while (!observers_.empty()) Detach(observers_.back());
}

void TMMObservable::Attach(TMMObserver* Observer) {
  if (Observer == nullptr) return;
  if (Observer->observable_ != nullptr) Observer->observable_->Detach(Observer);
  observers_.push_back(Observer);
  Observer->observable_ = this;
}

void TMMObservable::Detach(TMMObserver* Observer) {
  const auto it = std::find(observers_.begin(), observers_.end(), Observer);
  if (it == observers_.end()) return;
  observers_.erase(it);
  Observer->observable_ = nullptr;
}

void TMMObservable::Notify(TObject* Sender) {
  // The round runs over a copy, and each observer is checked against the live list just before its
  // call.
  const std::vector<TMMObserver*> round = observers_;
  for (auto it = round.rbegin(); it != round.rend(); ++it) {
    if (std::find(observers_.begin(), observers_.end(), *it) != observers_.end()) (*it)->Notify(Sender);
  }
}
