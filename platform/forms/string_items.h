#pragma once
// The item list of list-like controls (combo and list boxes, radio groups, memo lines,
// tabs): strings with a data value each. The control that owns the list keeps its widget
// in step through the change callback.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TStringItems {
 public:
  enum class TChange { Added, Inserted, Deleted, Cleared, Changed, Reset };

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int Index) const;
  void SetStrings(int Index, const std::string& Value);
  std::intptr_t Objects(int Index) const;
  void SetObjects(int Index, std::intptr_t Value);
  int Add(const std::string& Value, std::intptr_t Data = 0);
  void Insert(int Index, const std::string& Value);
  void Delete(int Index);
  void Clear();
  // The first item equal to Value without regard to case; -1 when none.
  int IndexOf(const std::string& Value) const;
  // The lines joined with line breaks / split at line breaks ("\r\n" or "\n").
  std::string GetText() const;
  void SetText(const std::string& Text);
  void Assign(const std::vector<std::string>& Values);
  std::vector<std::string> ToVector() const;

  // Owner binding: what changed and at which index.
  std::function<void(TChange Change, int Index)> OnChanged;

 private:
  void Check(int Index) const;
  void Notify(TChange Change, int Index);
  struct Item {
    std::string text;
    std::intptr_t data = 0;
  };
  std::vector<Item> items_;
};
