#pragma once
// TRegistry of the class library over the registry store: one open key at a time under a
// root, typed reads and writes of its values.
//
// A key path that begins with '\' is taken from the root; any other is taken from the open
// key when one is open, else from the root. Reads and writes work on the open key; with
// none open they fail as the store does with a null handle.
// Not thread-safe: one thread per object (the store itself may be shared).

#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/exceptions.h"
#include "platform/vcl/string_list.h"
#include "platform/win/registry.h"

// "Invalid data type for '<name>'" (a value of another type than the reader's),
// "Failed to get data for '<name>'" (missing, or larger than the reader takes),
// "Failed to set data for '<name>'" (the store refused the write).
class ERegistryException : public Exception { using Exception::Exception; };

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

class TRegistry : public TObject {
 public:
  // Full access, root HKEY_CURRENT_USER.
  TRegistry();
  explicit TRegistry(REGSAM AAccess);
  ~TRegistry() override;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  std::string ClassName() const override { return "TRegistry"; }

  HKEY GetRootKey() const { return rootKey_; }
  // Closes the open key when the root changes.
  void SetRootKey(HKEY Value);
  HKEY GetCurrentKey() const { return currentKey_; }
  // The open key's path from the root, without a leading '\'.
  const std::string& GetCurrentPath() const { return currentPath_; }

  // Opens Key (creating it and the keys above it when CanCreate) with the object's access,
  // in place of the open key; false when it does not exist or can't be made.
  bool OpenKey(const std::string& Key, bool CanCreate);
  // Opens an existing key for reading only.
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool KeyExists(const std::string& Key);
  // Deletes Key with everything below it.
  bool DeleteKey(const std::string& Key);
  bool ValueExists(const std::string& Name);
  bool DeleteValue(const std::string& Name);
  // The open key's subkey names / value names (Strings is cleared first).
  void GetKeyNames(TStrings* Strings);
  void GetValueNames(TStrings* Strings);
  // rdUnknown and -1 for a missing value.
  TRegDataType GetDataType(const std::string& ValueName);
  int GetDataSize(const std::string& ValueName);

  // REG_DWORD.
  int ReadInteger(const std::string& Name);
  void WriteInteger(const std::string& Name, int Value);
  // REG_SZ or REG_EXPAND_SZ, up to its first zero byte. As in the class library, a missing
  // value reads as "" without an error: ask ValueExists first to tell the two apart.
  std::string ReadString(const std::string& Name);
  void WriteString(const std::string& Name, const std::string& Value);
  // A REG_DWORD 0 or 1 (any non-zero reads true).
  bool ReadBool(const std::string& Name);
  void WriteBool(const std::string& Name, bool Value);
  // An 8-byte REG_BINARY double.
  double ReadFloat(const std::string& Name);
  void WriteFloat(const std::string& Name, double Value);
  // REG_BINARY (or a type the class library does not name): the bytes read, 0 for a missing
  // value; a value larger than BufSize raises "Invalid data type".
  int ReadBinaryData(const std::string& Name, void* Buffer, int BufSize);
  void WriteBinaryData(const std::string& Name, const void* Buffer, int BufSize);

 private:
  // The handle a path starts from and the path without a leading '\'.
  HKEY BaseKey(const std::string& Key, std::string& Path) const;
  // The path from the root of Path taken from Base.
  std::string PathFrom(HKEY Base, const std::string& Path) const;
  bool Open(const std::string& Key, bool CanCreate, REGSAM Access);
  int GetData(const std::string& Name, void* Buffer, DWORD BufSize, TRegDataType& Type);
  void PutData(const std::string& Name, const void* Buffer, DWORD BufSize, DWORD Type);

  HKEY rootKey_ = HKEY_CURRENT_USER;
  HKEY currentKey_ = nullptr;
  std::string currentPath_;
  REGSAM access_ = KEY_ALL_ACCESS;
};
