#pragma once
// String lists of the class library: TStrings, the abstract list that readers fill (key
// and section names), and TStringList, the list that holds its strings, optionally sorted.
// Each string carries a data value, the class library's Objects, where the programs keep
// numbers (a speed, a genre number). Strings compare without regard to case (ASCII letters).
// Not thread-safe: one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/component.h"

class TStrings : public TPersistent {
 public:
  std::string ClassName() const override { return "TStrings"; }

  int Count() const { return GetCount(); }
  // Index outside 0 .. Count - 1 raises EListError "List index out of bounds (<index>)".
  std::string Strings(int Index) const { return Get(Index); }
  void SetStrings(int Index, const std::string& S) { Put(Index, S); }
  std::intptr_t Objects(int Index) const { return GetObject(Index); }
  void SetObjects(int Index, std::intptr_t Value) { PutObject(Index, Value); }

  // The index the string got.
  virtual int Add(const std::string& S);
  int AddObject(const std::string& S, std::intptr_t Value);
  void AddStrings(const TStrings* Strings);
  virtual void Insert(int Index, const std::string& S) = 0;
  void InsertObject(int Index, const std::string& S, std::intptr_t Value);
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  // The first index holding S (without regard to case), or -1.
  virtual int IndexOf(const std::string& S) const;
  int IndexOfObject(std::intptr_t Value) const;

  // Every string followed by CR LF. Setting splits at CR LF, LF or CR; a line end at the
  // very end adds no empty string.
  std::string GetText() const;
  void SetText(const std::string& Text);
  // Strings separated by commas; a string with a blank, a control character, a comma or a
  // double quote is quoted, its quotes doubled. Setting also splits unquoted text at blanks.
  std::string GetCommaText() const;
  void SetCommaText(const std::string& Text);

  // The file's lines (any line ends); EFOpenError when it can't be read.
  void LoadFromFile(const std::string& FileName);
  // GetText into the file, replaced atomically; EFCreateError when it can't be written.
  void SaveToFile(const std::string& FileName) const;

  // Copies the strings and their values of another TStrings; other sources raise EConvertError.
  void Assign(const TPersistent* Source) override;

 protected:
  virtual std::string Get(int Index) const = 0;
  virtual void Put(int Index, const std::string& S);
  virtual std::intptr_t GetObject(int Index) const = 0;
  virtual void PutObject(int Index, std::intptr_t Value) = 0;
  virtual int GetCount() const = 0;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  std::string ClassName() const override { return "TStringList"; }

  // On a sorted list Add puts the string in its place: an equal string already there is
  // kept alone (dupIgnore: the index of the one there), added too (dupAccept), or raises
  // EListError "String list does not allow duplicates" (dupError). Insert and SetStrings
  // raise EListError "Operation not allowed on sorted list".
  int Add(const std::string& S) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  int IndexOf(const std::string& S) const override;

  bool GetSorted() const { return sorted_; }
  // Setting it sorts the list.
  void SetSorted(bool Value);
  TDuplicates GetDuplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates Value) { duplicates_ = Value; }
  // Sorted lists only: true when S is there; Index is its first place, or where it belongs.
  bool Find(const std::string& S, int& Index) const;
  void Sort();

 protected:
  std::string Get(int Index) const override;
  void Put(int Index, const std::string& S) override;
  std::intptr_t GetObject(int Index) const override;
  void PutObject(int Index, std::intptr_t Value) override;
  int GetCount() const override { return static_cast<int>(items_.size()); }

 private:
  struct Item {
    std::string text;
    std::intptr_t value = 0;
  };
  void Check(int Index) const;
  void InsertItem(int Index, const std::string& S);
  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
};
