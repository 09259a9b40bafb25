/*
 * Keeps ownership, names, free-notification links and deferred loading for components. Each
 * component holds its owned components and a two-way list of components to notify. Free marks the
 * whole subtree as destroying, runs BeforeDestruction, unlinks and tells each notify partner, and
 * frees owned components last first. It then leaves the owner and deletes itself, with each step
 * wrapped by Unstoppable so that one raise does not stop the rest. Components made under an open
 * TLoadingScope on this thread are queued, and the outermost scope's close finishes their loading.
 */
#include "platform/vcl/component.h"

#include <algorithm>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/text_compare.h"

namespace {

// Components made under an open TLoadingScope of this thread, in creation order.
thread_local int g_loadingDepth = 0;
// Raw pointers; Free and the destructor erase a component from this list, so no freed one stays
// queued.
thread_local std::vector<TComponent*> g_loading;

bool IsIdentifier(const std::string& name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  // ASCII letters and underscores, with digits allowed after the first character, so "1a" and
  // "a-b" are rejected.
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

void Erase(std::vector<TComponent*>& list, TComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Runs part of a teardown that must not stop the rest of it.
template <class F>
void Unstoppable(F&& step) {
  try {
    step();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

}  // namespace

void TPersistent::Assign(const TPersistent* Source) {
  if (!Source) throw EConvertError("Cannot assign a nil to a " + ClassName());
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + Dest->ClassName());
}

TComponent::TComponent(TComponent* AOwner) {
  if (g_loadingDepth > 0) {
    state_ |= csLoading | csReading;
    g_loading.push_back(this);
  }
  // A new component has no name yet, so InsertComponent's duplicate check cannot raise here.
  if (AOwner) AOwner->InsertComponent(this);
}

// Free deletes with freeing_ set. Otherwise only a constructor that raised brings us here;
// the object is half made, so it leaves its owner and links without telling anybody.
TComponent::~TComponent() {
  if (freeing_) return;
  freeing_ = true;
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    // The owner is cleared before Free, so the child does not try to leave the list being emptied.
    child->owner_ = nullptr;
    child->Free();
  }
  // Only the partners' lists are cleaned; no Notification is sent.
  for (TComponent* other : freeNotifies_) Erase(other->freeNotifies_, this);
  if (owner_) Erase(owner_->components_, this);
  Erase(g_loading, this);
}

void TComponent::Destroying() {
  if (state_ & csDestroying) return;
  state_ |= csDestroying;
  for (TComponent* child : components_) child->Destroying();
}

void TComponent::Free() {
  if (freeing_) return;
  freeing_ = true;
  Destroying();
  Unstoppable([this] { BeforeDestruction(); });

  while (!freeNotifies_.empty()) {
    // Popping before notifying lets the loop advance even when Notification raises.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    Erase(other->freeNotifies_, this);
    Unstoppable([&] { other->Notification(this, TOperation::opRemove); });
  }

  while (!components_.empty()) {
    TComponent* child = components_.back();
    // RemoveComponent detaches the child even on a raise, so components_ shrinks each turn. The
    // child's owner is then null, so its own Free skips us.
    Unstoppable([&] { RemoveComponent(child); });
    child->Free();
  }

  if (owner_) Unstoppable([this] { owner_->RemoveComponent(this); });
  Erase(g_loading, this);
  // The destructor sees freeing_ set and returns at once.
  delete this;
}

void TComponent::SetName(const std::string& Name) {
  // The check here is case-sensitive, and FindComponent may return this component itself, so a
  // change of case only is allowed.
  if (Name == name_) return;
  if (!Name.empty() && !IsIdentifier(Name)) throw EComponentError("'" + Name + "' is not a valid component name");
  if (owner_ && !Name.empty()) {
    TComponent* other = owner_->FindComponent(Name);
    if (other && other != this) throw EComponentError("A component named " + Name + " already exists");
  }
  name_ = Name;
}

TComponent* TComponent::FindComponent(std::string_view Name) const {
  if (Name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, Name)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ == this) return;
  if (!AComponent->name_.empty() && FindComponent(AComponent->name_))
    throw EComponentError("A component named " + AComponent->name_ + " already exists");
  // Leaving the old owner sends that owner opRemove before the new owner sends opInsert.
  if (AComponent->owner_) AComponent->owner_->RemoveComponent(AComponent);
  components_.push_back(AComponent);
  AComponent->owner_ = this;
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->owner_ != this) return;
  // The component leaves even when a Notification raises.
  struct Detach {
    TComponent* owner;
    TComponent* child;
    ~Detach() {
      Erase(owner->components_, child);
      child->owner_ = nullptr;
    }
  } detach{this, AComponent};
  Notification(AComponent, TOperation::opRemove);
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this || freeing_ || AComponent->freeing_) return;
  if (owner_ && AComponent->owner_ == owner_) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), AComponent) == freeNotifies_.end())
    freeNotifies_.push_back(AComponent);
  auto& theirs = AComponent->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  Erase(freeNotifies_, AComponent);
  Erase(AComponent->freeNotifies_, this);
}

void TComponent::Loaded() { ClearComponentState(csLoading); }

void TComponent::BeforeDestruction() {}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove) RemoveFreeNotification(AComponent);
  // From the last to the first, and safe against components that leave meanwhile.
  for (std::size_t i = components_.size(); i > 0;) {
    --i;
    components_[i]->Notification(AComponent, Operation);
    // A child's Notification may remove components. For example, at size 3 with i at 2, two
    // components leave, so i becomes min(2, 1) = 1 and the next index used is 0.
    i = std::min(i, components_.size());
  }
}

TLoadingScope::TLoadingScope() { ++g_loadingDepth; }

TLoadingScope::~TLoadingScope() {
  // Only the outermost scope goes on.
  if (--g_loadingDepth > 0) return;
  for (TComponent* c : g_loading) c->ClearComponentState(csReading);
  // A Loaded may free components still waiting; Free takes them off the list.
  while (!g_loading.empty()) {
    TComponent* c = g_loading.front();
    // The component leaves the queue before its Loaded, so a Loaded that frees later entries finds
    // them already erased by Free.
    g_loading.erase(g_loading.begin());
    Unstoppable([c] { c->Loaded(); });
  }
}
