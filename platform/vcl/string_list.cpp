/*
 * Implements the string lists. TStrings gives text, comma-text, file and search operations written
 * only in terms of a small virtual core: count, get, object access, insert, delete and clear.
 * TStringList supplies that core over a vector of text-value pairs. While sorted, TStringList
 * keeps its items in case-insensitive CompareText order, places each Add by binary search and
 * follows the duplicates setting; Insert and Put are refused then.
 */
#include "platform/vcl/string_list.h"

#include <algorithm>
#include <system_error>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/streams.h"
#include "platform/vcl/text_compare.h"
#include "platform/win/file_replace.h"

namespace {

// Every byte up to and including space is blank, control characters too; thanks to the unsigned
// cast, bytes above 127 are not.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

// ---- TStrings ----

int TStrings::Add(const std::string& S) {
  // Appends through Insert at the end and answers that index; TStringList defines its own Add for
  // sorting.
  int index = GetCount();
  Insert(index, S);
  return index;
}

int TStrings::AddObject(const std::string& S, std::intptr_t Value) {
  const int before = GetCount();
  int index = Add(S);
  // A sorted list that ignored a duplicate keeps the value of the string it has.
  if (GetCount() != before) PutObject(index, Value);
  return index;
}

void TStrings::AddStrings(const TStrings* Strings) {
  // Read the count once: Strings may be this list.
  const int count = Strings->Count();
  for (int i = 0; i < count; ++i) AddObject(Strings->Strings(i), Strings->Objects(i));
}

void TStrings::InsertObject(int Index, const std::string& S, std::intptr_t Value) {
  Insert(Index, S);
  // Relies on Insert having placed S at exactly Index.
  PutObject(Index, Value);
}

void TStrings::Put(int Index, const std::string& S) {
  std::intptr_t value = GetObject(Index);
  // Replaces by delete and reinsert so the value stays with the new string.
  Delete(Index);
  InsertObject(Index, S, value);
}

int TStrings::IndexOf(const std::string& S) const {
  // A linear, case-insensitive search; the first match wins.
  for (int i = 0; i < GetCount(); ++i)
    if (CompareText(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfObject(std::intptr_t Value) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetObject(i) == Value) return i;
  return -1;
}

std::string TStrings::GetText() const {
  std::string text;
  for (int i = 0; i < GetCount(); ++i) {
    text += Get(i);
    // Every line, the last one included, ends with CR LF; an empty list gives an empty string.
    text += "\r\n";
  }
  return text;
}

void TStrings::SetText(const std::string& Text) {
  Clear();
  std::size_t pos = 0;
  while (pos < Text.size()) {
    // CR LF, LF or a lone CR each end a line, so "a\r\nb\rc" gives a, b and c. A final line break
    // adds no empty line, but "a\n\n" gives a and one empty string.
    std::size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = Text.size();
    Add(Text.substr(pos, end - pos));
    pos = end;
    if (pos < Text.size() && Text[pos] == '\r') ++pos;
    if (pos < Text.size() && Text[pos] == '\n') ++pos;
  }
}

std::string TStrings::GetCommaText() const {
  // A single empty string is written as two quotes so that it reads back as one item, not none.
  if (GetCount() == 1 && Get(0).empty()) return "\"\"";
  std::string text;
  for (int i = 0; i < GetCount(); ++i) {
    const std::string s = Get(i);
    if (i) text += ',';
    // A string with a blank, quote or comma is quoted with its inner quotes doubled, so a"b c
    // becomes "a""b c".
    bool quote = std::any_of(s.begin(), s.end(), [](char c) { return IsBlank(c) || c == '"' || c == ','; });
    if (!quote) {
      text += s;
      continue;
    }
    text += '"';
    for (char c : s) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

void TStrings::SetCommaText(const std::string& Text) {
  Clear();
  std::size_t p = 0;
  const std::size_t n = Text.size();
  auto skipBlanks = [&] {
    while (p < n && IsBlank(Text[p])) ++p;
  };
  // Blanks outside quotes separate items just as commas do: "a b,c" gives a, b and c, and "a,,b"
  // gives an empty item between them.
  skipBlanks();
  while (p < n) {
    std::string s;
    if (Text[p] == '"') {
      // A quoted string: doubled quotes stand for one; an unclosed one runs to the end.
      for (++p; p < n; ++p) {
        if (Text[p] == '"') {
          if (p + 1 < n && Text[p + 1] == '"') {
            s += '"';
            ++p;
          } else {
            ++p;
            break;
          }
        } else {
          s += Text[p];
        }
      }
    } else {
      std::size_t start = p;
      while (p < n && !IsBlank(Text[p]) && Text[p] != ',') ++p;
      s = Text.substr(start, p - start);
    }
    Add(s);
    skipBlanks();
    if (p < n && Text[p] == ',') {
      // Only a comma at the very end adds an empty item; a comma followed only by blanks adds
      // none.
      if (p + 1 == n) Add("");
      ++p;
      skipBlanks();
    }
  }
}

void TStrings::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead);
  std::string text(static_cast<std::size_t>(file.GetSize()), '\0');
  // Cut to the bytes Read actually gave, so a short read leaves no trailing zeros.
  text.resize(static_cast<std::size_t>(file.Read(text.data(), static_cast<std::int64_t>(text.size()))));
  SetText(text);
}

void TStrings::SaveToFile(const std::string& FileName) const {
  // Written as GetText, so the file ends with CR LF.
  if (int error = ReplaceFileContents(FileName, GetText()); error != 0)
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + std::generic_category().message(error));
}

void TStrings::Assign(const TPersistent* Source) {
  const auto* strings = dynamic_cast<const TStrings*>(Source);
  if (!strings) {
    TPersistent::Assign(Source);
    return;
  }
  // Returning here keeps Clear from emptying the source, which is this same list.
  if (strings == this) return;
  Clear();
  AddStrings(strings);
}

// ---- TStringList ----

void TStringList::Check(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TStringList::InsertItem(int Index, const std::string& S) {
  // The value starts at 0, and Index is not checked here: callers check first.
  items_.insert(items_.begin() + Index, Item{S, 0});
}

int TStringList::Add(const std::string& S) {
  if (!sorted_) {
    InsertItem(GetCount(), S);
    return GetCount() - 1;
  }
  int index = 0;
  // Find gives the insertion point even without a match. With dupAccept a duplicate goes before
  // its equal, at the lower bound.
  if (Find(S, index)) {
    if (duplicates_ == TDuplicates::dupIgnore) return index;
    if (duplicates_ == TDuplicates::dupError) throw EListError("String list does not allow duplicates");
  }
  InsertItem(index, S);
  return index;
}

void TStringList::Insert(int Index, const std::string& S) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  // Index equal to the count is allowed and appends.
  if (Index < 0 || Index > GetCount()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  InsertItem(Index, S);
}

void TStringList::Delete(int Index) {
  Check(Index);
  items_.erase(items_.begin() + Index);
}

void TStringList::Clear() { items_.clear(); }

int TStringList::IndexOf(const std::string& S) const {
  if (!sorted_) return TStrings::IndexOf(S);
  int index = 0;
  return Find(S, index) ? index : -1;
}

void TStringList::SetSorted(bool Value) {
  // Turning sorting on sorts once; turning it off keeps the current order.
  if (Value && !sorted_) Sort();
  sorted_ = Value;
}

bool TStringList::Find(const std::string& S, int& Index) const {
  // The binary search needs the items in CompareText order, which sorted_ keeps. Index is the
  // lower bound: for (a, c) and S b it is 1 and the answer false.
  auto it = std::lower_bound(items_.begin(), items_.end(), S,
                             [](const Item& item, const std::string& s) { return CompareText(item.text, s) < 0; });
  Index = static_cast<int>(it - items_.begin());
  return it != items_.end() && CompareText(it->text, S) == 0;
}

void TStringList::Sort() {
  // The sort is stable, so equal strings keep their relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const Item& a, const Item& b) { return CompareText(a.text, b.text) < 0; });
}

std::string TStringList::Get(int Index) const {
  Check(Index);
  return items_[static_cast<std::size_t>(Index)].text;
}

void TStringList::Put(int Index, const std::string& S) {
  if (sorted_) throw EListError("Operation not allowed on sorted list");
  Check(Index);
  // Replaces the text in place, so the value stays without the base class's delete and reinsert.
  items_[static_cast<std::size_t>(Index)].text = S;
}

std::intptr_t TStringList::GetObject(int Index) const {
  Check(Index);
  return items_[static_cast<std::size_t>(Index)].value;
}

void TStringList::PutObject(int Index, std::intptr_t Value) {
  Check(Index);
  items_[static_cast<std::size_t>(Index)].value = Value;
}
