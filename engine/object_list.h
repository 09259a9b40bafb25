#pragma once
// An owning list of objects with change notification, and the persistence of its items
// through a registry of item classes. Used on the main thread only.
//
// Stored layout of the list ("ObjectContainer"), little-endian:
//   "OBJ\0", OwnsObjects (1 byte, 0 or 1), item count (signed 16-bit), then per item its
//   class name as a short string (length byte, characters) and the item's own data.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mm_object.h"
#include "platform/vcl/streams.h"

// Fills a fresh item from the stream / writes one item to it.
using TObjectReadProc = std::function<void(TObject* Item, TStream* Stream)>;
using TObjectWriteProc = std::function<void(TObject* Item, TStream* Stream)>;
// Makes a bare item that the read procedure then fills.
using TObjectFactory = std::function<TObject*()>;

// Enters a class under its name; a name already registered (compared without regard to
// case) is left as it was.
void RegisterObjectClass(TObjectReadProc ReadProc, TObjectWriteProc WriteProc, const std::string& ItemClassName,
                         TObjectFactory Create);
template <class T>
void RegisterObjectClass(TObjectReadProc ReadProc, TObjectWriteProc WriteProc) {
  RegisterObjectClass(std::move(ReadProc), std::move(WriteProc), T().ClassName(), [] { return new T(); });
}

// Reads a class name (at most 63 characters are kept; longer names are consumed whole),
// makes an item of that class and lets its read procedure fill it. Raises EClassNotFound
// "Class <name> not registered" for an unknown name, and the stream's read error when
// the data ends early; the caller owns the item.
TObject* ReadObject(TStream* Stream);
// Writes Item's class name (at most 63 characters) and lets its write procedure write
// the rest. Raises EClassNotFound "Nil Source Class!" for nullptr and
// "Source Class <name> not registered" for an unknown class.
void WriteObject(TObject* Item, TStream* Stream);

class TObjectList : public TMMObject {
 public:
  // The stored property's name in the form data.
  static constexpr std::string_view ObjectContainerName = "ObjectContainer";
  // The largest count the 16-bit count holds.
  static constexpr int MaxCount = 32767;

  TObjectList() = default;
  ~TObjectList() override;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  std::string ClassName() const override { return "TObjectList"; }

  int GetCount() const { return count_; }
  // N below 0 raises the list error; new slots are nullptr.
  void SetCount(int N);
  int GetCapacity() const { return capacity_; }
  // N below the count raises the list error.
  void SetCapacity(int N);
  bool GetOwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool Value) { ownsObjects_ = Value; }

  // Index-checked: 0 .. Count - 1, else the list error. Put does not free the old item.
  virtual TObject* Get(int Index) const;
  virtual void Put(int Index, TObject* Item);
  TObject* operator[](int Index) const { return Get(Index); }

  // Insert(Count, Item); the new index.
  virtual int Add(TObject* Item);
  // Every item of Other, in order, with one change notice.
  virtual void AddList(const TObjectList& Other);
  // Index in 0 .. Count, else the list error.
  virtual void Insert(int Index, TObject* Item);
  // First index holding Item, or -1.
  virtual int IndexOf(const TObject* Item) const;
  // Removes the slot; the item is not freed.
  void Delete(int Index);
  // Frees the item (when the list owns it) and removes its slot.
  void FreeAt(int Index);
  // Removes every nullptr slot.
  void Pack();
  // Empties the list without freeing the items; Capacity becomes 0.
  virtual void Clear();
  // Frees every item (when the list owns them), then Clear.
  virtual void FreeAll();

  // The stored property: written only while the list holds items.
  bool HasObjectContainer() const { return count_ > 0; }
  // Replaces the items by those of the stream. Raises EStreamError "Invalid Object
  // stream" for a wrong magic, a negative count or one the data cannot hold, all before
  // the list is touched; an unknown class or data that ends early raise after the list
  // was emptied, keeping the items read until then.
  virtual void ReadData(TStream* Stream);
  virtual void WriteData(TStream* Stream);

 protected:
  // Raises EListError "List index out of bounds (<Index>)".
  [[noreturn]] virtual void Error(int Index) const;
  virtual void Grow();
  // Frees Item when the list owns its items.
  virtual void FreeItem(TObject* Item);

 private:
  bool ownsObjects_ = true;
  std::vector<TObject*> items_;  // Capacity slots
  int count_ = 0;
  int capacity_ = 0;
};
