/*
 * Each mutator lets TStringList do the work, then reports the kind of change and its index through
 * OnChanged so the owner control updates its widget.
 */
#include "platform/forms/string_items.h"

int TStringItems::Add(const std::string& S) {
  const int index = TStringList::Add(S);
  Notify(TChange::Added, index);
  return index;
}

void TStringItems::Insert(int Index, const std::string& S) {
  TStringList::Insert(Index, S);
  Notify(TChange::Inserted, Index);
}

void TStringItems::Delete(int Index) {
  TStringList::Delete(Index);
  Notify(TChange::Deleted, Index);
}

void TStringItems::Clear() {
  TStringList::Clear();
  Notify(TChange::Cleared, -1);
}

void TStringItems::Put(int Index, const std::string& S) {
  TStringList::Put(Index, S);
  Notify(TChange::Changed, Index);
}

// Example with ItemIndex 3: deleting at 1 gives 2, deleting at 3 gives -1, inserting at 3 gives 4
// and inserting at 5 keeps 3. Added and Changed keep it.
int TStringItems::FollowIndex(int ItemIndex, TChange Change, int Index) {
  switch (Change) {
    case TChange::Cleared: return -1;
    case TChange::Deleted:
      if (Index == ItemIndex) return -1;
      return Index < ItemIndex ? ItemIndex - 1 : ItemIndex;
    case TChange::Inserted: return Index <= ItemIndex ? ItemIndex + 1 : ItemIndex;
    case TChange::Added:
    case TChange::Changed: break;
  }
  return ItemIndex;
}

void TStringItems::Assign(const std::vector<std::string>& Values) {
  // Observers see one Cleared and then one Added per value.
  Clear();
  for (const auto& v : Values) Add(v);
}

std::vector<std::string> TStringItems::ToVector() const {
  std::vector<std::string> out;
  for (int i = 0; i < Count(); ++i) out.push_back(Strings(i));
  return out;
}
