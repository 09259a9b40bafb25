#pragma once
// The component model: persistent objects, components with an owner, free notification,
// component states and a destruction path that still dispatches virtually.
//
// Components live on the heap. The only way to free one is Free() (or the owner's Free),
// which runs BeforeDestruction() with full virtual dispatch, notifies the components that
// asked for it, frees the owned components (last made first), and then deletes. This is
// where the bodies of the class library's destructors go: a driver's Stop still runs as
// its own override while the node is taken down.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
  // The class name as the Parts spell it ("TMMEQFilter"); used by class registries.
  virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
 public:
  std::string ClassName() const override { return "TPersistent"; }
  // Copies Source into this object; the base asks Source to AssignTo this and raises
  // EConvertError "Cannot assign a <Source class> to a <this class>" when nobody can.
  virtual void Assign(const TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest) const;
};

class TComponent;
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum class TOperation { opInsert, opRemove };

// Component state flags (a bit set).
enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
  csUpdating = 1u << 5,
};

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  std::string ClassName() const override { return "TComponent"; }

  // Frees this component (see the header comment). Safe to call on nullptr through FreeAndNil.
  void Free();

  TComponent* GetOwner() const { return owner_; }
  const std::string& GetName() const { return name_; }
  void SetName(const std::string& Name);
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int Index) const { return components_.at(static_cast<std::size_t>(Index)); }
  // Owned component with this name, compared without regard to case; nullptr when none.
  TComponent* FindComponent(std::string_view Name) const;
  // Takes or gives up ownership of a component.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  unsigned GetComponentState() const { return state_; }
  bool HasState(unsigned Flags) const { return (state_ & Flags) != 0; }

  // Asks to be told (Notification opRemove) when AComponent is freed; symmetric.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Form loading: components made while a TLoadingScope is open carry csLoading and
  // csReading; when the scope closes the flags are cleared and Loaded runs on each,
  // in creation order.
  virtual void Loaded();

 protected:
  virtual ~TComponent();
  // Runs first in Free, with full virtual dispatch; overrides call the inherited one last.
  virtual void BeforeDestruction();
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void SetComponentState(unsigned Flags) { state_ |= Flags; }
  void ClearComponentState(unsigned Flags) { state_ &= ~Flags; }

 private:
  friend class TLoadingScope;
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  unsigned state_ = 0;
};

template <class T>
void FreeAndNil(T*& Component) {
  T* c = Component;
  Component = nullptr;
  if (c) c->Free();
}

struct TComponentDeleter {
  void operator()(TComponent* Component) const {
    if (Component) Component->Free();
  }
};
// A top-level owner holds its components through this.
template <class T>
using TComponentPtr = std::unique_ptr<T, TComponentDeleter>;

// See TComponent::Loaded. Scopes nest; Loaded runs when the outermost closes.
class TLoadingScope {
 public:
  TLoadingScope();
  ~TLoadingScope();
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;
};
