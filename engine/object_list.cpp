/*
 * Keeps a case-insensitive, mutex-guarded registry of item classes, each with a factory and read
 * and write procedures, and an index-checked list of object pointers that reports changes and may
 * delete its items. ReadObject and WriteObject move one item through a stream as its class name
 * followed by its own data. ReadData and WriteData frame a run of such items with a magic, an
 * ownership byte and a 16-bit count.
 */
#include "engine/object_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/text_compare.h"
#include "platform/win/byte_order.h"

namespace {

constexpr char ObjectMagic[4] = {'O', 'B', 'J', '\0'};
constexpr std::size_t MaxClassNameLength = 63;

struct TObjectClassEntry {
  std::string Name;
  TObjectFactory Create;
  TObjectReadProc Read;
  TObjectWriteProc Write;
};

struct TObjectClassRegistry {
  std::mutex Lock;
  // Sorted by name. Class names compare as the language's identifiers do: without regard
  // to case.
  std::vector<TObjectClassEntry> Entries;

  // lower_bound alone gives only the insertion point, so the second compare tells a real match
  // from a neighbour; e.g. "wave" matches an entry "Wave".
  std::vector<TObjectClassEntry>::iterator Find(std::string_view Name) {
    auto It = std::lower_bound(Entries.begin(), Entries.end(), Name,
                               [](const TObjectClassEntry& E, std::string_view N) { return CompareText(E.Name, N) < 0; });
    if (It != Entries.end() && CompareText(It->Name, Name) == 0) return It;
    return Entries.end();
  }
};

TObjectClassRegistry& Registry() {
  static TObjectClassRegistry Instance;
  return Instance;
}

// A copy of the entry registered under Name, taken under the registry's lock, so that
// the item's procedures run without it; EClassNotFound NotFoundText when there is none.
TObjectClassEntry RegisteredClass(const std::string& Name, const std::string& NotFoundText) {
  auto& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  auto It = R.Find(Name);
  if (It == R.Entries.end()) throw EClassNotFound(NotFoundText);
  return *It;
}

void WriteShortString(TStream* Stream, std::string_view Text) {
  const auto Length = static_cast<std::uint8_t>(std::min(Text.size(), MaxClassNameLength));
  Stream->WriteBuffer(&Length, 1);
  Stream->WriteBuffer(Text.data(), Length);
}

}  // namespace

void RegisterObjectClass(TObjectReadProc ReadProc, TObjectWriteProc WriteProc, const std::string& ItemClassName,
                         TObjectFactory Create) {
  auto& R = Registry();
  std::lock_guard<std::mutex> Guard(R.Lock);
  // A duplicate is turned away before the insertion point is sought, so the first registration's
  // procedures stay in force.
  if (R.Find(ItemClassName) != R.Entries.end()) return;
  auto It = std::lower_bound(R.Entries.begin(), R.Entries.end(), ItemClassName,
                             [](const TObjectClassEntry& E, const std::string& N) { return CompareText(E.Name, N) < 0; });
  R.Entries.insert(It, TObjectClassEntry{ItemClassName, std::move(Create), std::move(ReadProc), std::move(WriteProc)});
}

TObject* ReadObject(TStream* Stream) {
  std::uint8_t Length = 0;
  Stream->ReadBuffer(&Length, 1);
  // The whole name is consumed even when only part of it is kept, so the data after it
  // stays in step.
  std::string Name(Length, '\0');
  Stream->ReadBuffer(Name.data(), Length);
  if (Name.size() > MaxClassNameLength) Name.resize(MaxClassNameLength);

  const TObjectClassEntry Class = RegisteredClass(Name, "Class <" + Name + "> not registered");
  // The item sits in a unique_ptr while its read procedure runs, so an exception from the read
  // frees it before propagating.
  std::unique_ptr<TObject> Item(Class.Create());
  Class.Read(Item.get(), Stream);
  return Item.release();
}

void WriteObject(TObject* Item, TStream* Stream) {
  if (!Item) throw EClassNotFound("Nil Source Class!");
  const std::string Name = Item->ClassName();
  const TObjectClassEntry Class = RegisteredClass(Name, "Source Class <" + Name + "> not registered");
  // The class is looked up before anything is written, so an unregistered item leaves the stream
  // untouched.
  WriteShortString(Stream, Name);
  Class.Write(Item, Stream);
}

TObjectList::~TObjectList() {
  // The handlers are dropped first, so the FreeAll and Clear below notify no one while the list is
  // being destroyed.
  OnChange = nullptr;
  OnChanging = nullptr;
  FreeAll();
  Clear();
}

void TObjectList::Error(int Index) const {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TObjectList::Grow() {
  // Capacity steps 0, 4, 8, 16, 32, 48 and on by 16: +4 below 5, +8 from 5 to 8, +16 above 8,
  // capped at MaxCount.
  int Delta = 8;
  if (capacity_ > 8)
    Delta = 16;
  else if (capacity_ < 5)
    Delta = 4;
  SetCapacity(std::min(capacity_ + Delta, MaxCount));
}

void TObjectList::SetCapacity(int N) {
  if (N == capacity_) return;
  if (N < count_ || N > MaxCount) Error(N);
  items_.resize(static_cast<std::size_t>(N), nullptr);
  capacity_ = N;
}

void TObjectList::SetCount(int N) {
  if (N < 0 || N > MaxCount) Error(N);
  if (N > capacity_) SetCapacity(N);
  // Slots dropped by a smaller count are cleared without freeing their items; a larger count
  // exposes slots that are already nullptr, since every vacated slot is cleared.
  for (int i = N; i < count_; ++i) items_[static_cast<std::size_t>(i)] = nullptr;
  count_ = N;
}

TObject* TObjectList::Get(int Index) const {
  if (Index < 0 || Index >= count_) Error(Index);
  return items_[static_cast<std::size_t>(Index)];
}

void TObjectList::Put(int Index, TObject* Item) {
  if (Index < 0 || Index >= count_) Error(Index);
  items_[static_cast<std::size_t>(Index)] = Item;
}

int TObjectList::Add(TObject* Item) {
  const int Index = count_;
  Insert(Index, Item);
  return Index;
}

void TObjectList::AddList(const TObjectList& Other) {
  TMMUpdateGuard Guard(*this);
  // Other may be this list: its count is read once.
  const int N = Other.GetCount();
  for (int i = 0; i < N; ++i) Add(Other.Get(i));
}

void TObjectList::Insert(int Index, TObject* Item) {
  if (Index < 0 || Index > count_) Error(Index);
  // Checked before DoChanging, so a full list raises without sending a notice; the text names
  // 32768, the count that was refused.
  if (count_ == MaxCount) throw EListError("List capacity out of bounds (" + std::to_string(MaxCount + 1) + ")");
  DoChanging();
  // items_ always has Capacity slots, so after Grow the slot at Count exists for move_backward to
  // shift into.
  if (count_ == capacity_) Grow();
  const auto Pos = items_.begin() + Index;
  // Inserting X at 1 into [A, B, C] moves C then B one slot up from the end, then writes X: [A, X,
  // B, C].
  std::move_backward(Pos, items_.begin() + count_, items_.begin() + count_ + 1);
  *Pos = Item;
  ++count_;
  DoChange();
}

int TObjectList::IndexOf(const TObject* Item) const {
  for (int i = 0; i < count_; ++i)
    if (items_[static_cast<std::size_t>(i)] == Item) return i;
  return -1;
}

void TObjectList::Delete(int Index) {
  if (Index < 0 || Index >= count_) Error(Index);
  DoChanging();
  std::move(items_.begin() + Index + 1, items_.begin() + count_, items_.begin() + Index);
  --count_;
  items_[static_cast<std::size_t>(count_)] = nullptr;
  DoChange();
}

void TObjectList::FreeAt(int Index) {
  FreeItem(Get(Index));
  Delete(Index);
}

void TObjectList::Pack() {
  // Runs from the end so Delete's shifting never moves an unchecked slot under the index; each
  // removal sends its own notice pair.
  for (int i = count_ - 1; i >= 0; --i)
    if (!items_[static_cast<std::size_t>(i)]) Delete(i);
}

void TObjectList::Clear() {
  if (count_ == 0) return;
  DoChanging();
  items_.clear();
  count_ = 0;
  capacity_ = 0;
  DoChange();
}

void TObjectList::FreeItem(TObject* Item) {
  if (ownsObjects_) delete Item;
}

void TObjectList::FreeAll() {
  for (int i = 0; i < count_; ++i) {
    TObject* Item = items_[static_cast<std::size_t>(i)];
    items_[static_cast<std::size_t>(i)] = nullptr;
    FreeItem(Item);
  }
  Clear();
}

void TObjectList::ReadData(TStream* Stream) {
  const auto Invalid = [] { return EStreamError("Invalid Object stream"); };
  std::uint8_t Header[7];
  // Read rather than ReadBuffer, so a short header raises the list's own "Invalid Object stream".
  if (Stream->Read(Header, sizeof Header) != sizeof Header) throw Invalid();
  if (std::memcmp(Header, ObjectMagic, sizeof ObjectMagic) != 0) throw Invalid();
  const bool Owns = Header[4] != 0;
  // Bytes 5 and 6 are the little-endian count taken as signed, so any stored value from 0x8000 up
  // reads negative and is refused.
  const auto N = static_cast<std::int16_t>(GetLE16(Header + 5));
  // Every item takes at least its name's length byte.
  const std::int64_t Left = Stream->GetSize() - Stream->GetPosition();
  // Each item needs at least its length byte, so with 10 bytes left a count of 11 is refused
  // before the list changes.
  if (N < 0 || N > Left) throw Invalid();

  TMMUpdateGuard Guard(*this);
  // The old items are freed before OwnsObjects takes the stored value, so they go under the old
  // ownership setting.
  FreeAll();
  ownsObjects_ = Owns;
  // count_ is 0 after FreeAll, so this reserves exactly N slots and the Adds below never Grow.
  SetCapacity(count_ + N);
  for (int i = 0; i < N; ++i) {
    // The item stays in a unique_ptr until Add has taken it, so an Add that raises cannot leak it.
    std::unique_ptr<TObject> Item(ReadObject(Stream));
    Add(Item.get());
    Item.release();
  }
}

void TObjectList::WriteData(TStream* Stream) {
  Stream->WriteBuffer(ObjectMagic, sizeof ObjectMagic);
  const std::uint8_t Owns = ownsObjects_ ? 1 : 0;
  Stream->WriteBuffer(&Owns, 1);
  std::uint8_t Count[2];
  PutLE16(Count, static_cast<std::uint16_t>(count_));
  Stream->WriteBuffer(Count, 2);
  for (int i = 0; i < count_; ++i) WriteObject(items_[static_cast<std::size_t>(i)], Stream);
}
