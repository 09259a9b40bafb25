#include "platform/forms/string_items.h"

#include <algorithm>
#include <cctype>

#include "platform/vcl/exceptions.h"

void TStringItems::Check(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TStringItems::Notify(TChange Change, int Index) {
  if (OnChanged) OnChanged(Change, Index);
}

const std::string& TStringItems::Strings(int Index) const {
  Check(Index);
  return items_[static_cast<std::size_t>(Index)].text;
}

void TStringItems::SetStrings(int Index, const std::string& Value) {
  Check(Index);
  items_[static_cast<std::size_t>(Index)].text = Value;
  Notify(TChange::Changed, Index);
}

std::intptr_t TStringItems::Objects(int Index) const {
  Check(Index);
  return items_[static_cast<std::size_t>(Index)].data;
}

void TStringItems::SetObjects(int Index, std::intptr_t Value) {
  Check(Index);
  items_[static_cast<std::size_t>(Index)].data = Value;
}

int TStringItems::Add(const std::string& Value, std::intptr_t Data) {
  items_.push_back(Item{Value, Data});
  Notify(TChange::Added, Count() - 1);
  return Count() - 1;
}

void TStringItems::Insert(int Index, const std::string& Value) {
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  items_.insert(items_.begin() + Index, Item{Value, 0});
  Notify(TChange::Inserted, Index);
}

void TStringItems::Delete(int Index) {
  Check(Index);
  items_.erase(items_.begin() + Index);
  Notify(TChange::Deleted, Index);
}

void TStringItems::Clear() {
  items_.clear();
  Notify(TChange::Cleared, -1);
}

int TStringItems::IndexOf(const std::string& Value) const {
  auto same = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (int i = 0; i < Count(); ++i)
    if (same(items_[static_cast<std::size_t>(i)].text, Value)) return i;
  return -1;
}

std::string TStringItems::GetText() const {
  std::string text;
  for (const auto& item : items_) text += item.text + "\n";
  return text;
}

void TStringItems::SetText(const std::string& Text) {
  items_.clear();
  std::string line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      items_.push_back(Item{line, 0});
      line.clear();
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) items_.push_back(Item{line, 0});
  Notify(TChange::Reset, -1);
}

void TStringItems::Assign(const std::vector<std::string>& Values) {
  items_.clear();
  for (const auto& v : Values) items_.push_back(Item{v, 0});
  Notify(TChange::Reset, -1);
}

std::vector<std::string> TStringItems::ToVector() const {
  std::vector<std::string> out;
  for (const auto& item : items_) out.push_back(item.text);
  return out;
}
