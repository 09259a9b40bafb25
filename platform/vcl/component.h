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
  // Who is told, in order: the components registered through FreeNotification, then the
  // owner, whose Notification passes it on to everything it owns (as the class library's
  // does). Freeing always completes: an exception raised by BeforeDestruction, Notification
  // or a freed child goes to HandleApplicationException. A second Free of a component that
  // is already being freed does nothing.
  void Free();

  TComponent* GetOwner() const { return owner_; }
  const std::string& GetName() const { return name_; }
  // Raises EComponentError "'<name>' is not a valid component name" unless Name is empty
  // or an identifier, and "A component named <name> already exists" when the owner has
  // another component of that name (compared without regard to case).
  void SetName(const std::string& Name);
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int Index) const { return components_.at(static_cast<std::size_t>(Index)); }
  // Owned component with this name, compared without regard to case; nullptr when none.
  TComponent* FindComponent(std::string_view Name) const;
  // Takes or gives up ownership of a component. Both send Notification (opInsert or
  // opRemove) to this owner, which passes it on to its components. A component that has
  // an owner leaves it first; a name this owner already has raises EComponentError.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  unsigned GetComponentState() const { return state_; }
  bool HasState(unsigned Flags) const { return (state_ & Flags) != 0; }

  // Asks to be told (Notification opRemove) when AComponent is freed; symmetric. Between
  // two components of one owner nothing is registered: the owner tells its components.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Form loading: components made while a TLoadingScope is open (on the same thread) carry
  // csLoading and csReading; when the scope closes csReading is cleared on all of them, then
  // Loaded runs on each, in creation order. The base Loaded clears csLoading; overrides call
  // it first. A component freed before its scope closes gets no Loaded.
  virtual void Loaded();

 protected:
  virtual ~TComponent();
  // Runs first in Free, with full virtual dispatch; overrides call the inherited one last.
  virtual void BeforeDestruction();
  // The base drops a free-notification link to a removed component and passes the
  // notification on to every owned component; overrides call it.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void SetComponentState(unsigned Flags) { state_ |= Flags; }
  void ClearComponentState(unsigned Flags) { state_ &= ~Flags; }

 private:
  friend class TLoadingScope;
  // Sets csDestroying on this component and everything it owns, at any depth.
  void Destroying();
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  unsigned state_ = 0;
  bool freeing_ = false;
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

// See TComponent::Loaded. Scopes nest; Loaded runs when the outermost closes. An exception
// a Loaded raises goes to HandleApplicationException and the others still run.
class TLoadingScope {
 public:
  TLoadingScope();
  ~TLoadingScope();
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;
};
