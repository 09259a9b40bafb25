#pragma once
// The item list of list-like controls (combo and list boxes, radio groups, memo lines,
// tabs): a string list whose owner control keeps its widget in step through the change
// callback. Being a TStrings it loads from and saves to files like any string list.

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/string_list.h"

class TStringItems : public TStringList {
 public:
  enum class TChange { Added, Inserted, Deleted, Cleared, Changed };

  std::string ClassName() const override { return "TStrings"; }
  int Add(const std::string& S) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  using TStrings::Assign;
  void Assign(const std::vector<std::string>& Values);
  std::vector<std::string> ToVector() const;

  // Owner binding: what changed and at which index (-1 for Cleared).
  std::function<void(TChange Change, int Index)> OnChanged;

  // Where the item at ItemIndex (-1: none) stands after a change at Index: it moves with
  // the items inserted or deleted before it, and is gone once deleted or cleared.
  static int FollowIndex(int ItemIndex, TChange Change, int Index);

 protected:
  void Put(int Index, const std::string& S) override;

 private:
  void Notify(TChange Change, int Index) {
    if (OnChanged) OnChanged(Change, Index);
  }
};
