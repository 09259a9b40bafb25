/*
 * Implements the registry object over the Win32 registry calls. It keeps one open handle
 * (currentKey_) and that key's path from the root (currentPath_), and every value read or write
 * goes to that handle. A key argument goes through BaseKey, which picks the root or the open key
 * as the start. After a successful Open, PathFrom rebuilds the root-relative path to store. Typed
 * readers fetch through GetData and then check the stored type, throwing ERegistryException on a
 * mismatch, while writers go through PutData. The helpers here map stored type codes, list subkey
 * or value names, and delete a key tree from the bottom up.
 */
#include "platform/vcl/property.h"
#include "platform/vcl/registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Only these four codes are named; every other stored type code falls to rdUnknown.
TRegDataType DataTypeOf(DWORD Type) {
  switch (Type) {
    case REG_SZ: return TRegDataType::rdString;
    case REG_EXPAND_SZ: return TRegDataType::rdExpandString;
    case REG_DWORD: return TRegDataType::rdInteger;
    case REG_BINARY: return TRegDataType::rdBinary;
    default: return TRegDataType::rdUnknown;
  }
}

// The typed readers call this after a type or size check fails; it never returns, so callers need
// no return after it.
[[noreturn]] void ReadError(const std::string& Name) {
  throw ERegistryException("Invalid data type for '" + Name + "'");
}

// False for an empty path or one made only of backslashes, true as soon as any other character
// appears.
bool HasPath(const std::string& Path) { return Path.find_first_not_of('\\') != std::string::npos; }

// Names of the subkeys (Keys) or values of an open key.
std::vector<std::string> Names(HKEY Key, bool Keys) {
  std::vector<std::string> names;
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0;
  // The query gives the longest subkey and value name lengths in characters, without the
  // terminating zero, hence the +1 below; if the query fails the list comes back empty.
  if (RegQueryInfoKey(Key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, nullptr,
                      nullptr, nullptr) != ERROR_SUCCESS)
    return names;
  std::vector<char> buffer((Keys ? maxSub : maxName) + 1);
  for (DWORD i = 0;; ++i) {
    // chars is in-out: it carries the buffer capacity in and the name length (without its zero)
    // out, so it must be reset for every index.
    DWORD chars = static_cast<DWORD>(buffer.size());
    LONG rc = Keys ? RegEnumKeyEx(Key, i, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr)
                   : RegEnumValue(Key, i, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) {
      // A longer name arrived meanwhile: grow and ask again.
      buffer.resize(buffer.size() * 2 + 256);
      // Undoes the loop's ++i so the same index is asked again with the larger buffer; at index 0
      // the unsigned wrap and the ++i cancel out.
      --i;
      continue;
    }
    // Enumeration ends at the first result that is neither success nor more data, normally when no
    // items are left.
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(buffer.data(), chars);
  }
  return names;
}

// Deletes Path below Base with everything below it, deepest keys first.
bool DeleteTree(HKEY Base, const std::string& Path) {
  HKEY doomed = nullptr;
  if (RegOpenKeyEx(Base, Path.c_str(), 0, KEY_READ, &doomed) == ERROR_SUCCESS) {
    // The child names are listed in full before any delete, so removing children cannot shift the
    // indexes being enumerated. Children go first because a key that still has subkeys cannot be
    // deleted. A failed child delete is not checked here; it shows up as a failed delete of this
    // key.
    for (const std::string& sub : Names(doomed, true)) DeleteTree(doomed, sub);
    RegCloseKey(doomed);
  }
  // Tried even when the key could not be opened for listing, so the caller still gets the store's
  // answer.
  return RegDeleteKey(Base, Path.c_str()) == ERROR_SUCCESS;
}

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM AAccess) : access_(AAccess) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY Value) {
  // StoreChanged is true only for a different handle, so setting the same root keeps the open key
  // and its path.
  if (StoreChanged(rootKey_, Value)) CloseKey();
}

void TRegistry::CloseKey() {
  // With no key open this only clears the path; Open and the destructor rely on currentKey_ being
  // null afterwards.
  if (currentKey_) RegCloseKey(currentKey_);
  currentKey_ = nullptr;
  currentPath_.clear();
}

HKEY TRegistry::BaseKey(const std::string& Key, std::string& Path) const {
  const bool relative = Key.empty() || Key[0] != '\\';
  Path = relative ? Key : Key.substr(1);
  // Example: with Software\Foo open, Key "Bar" gives Path "Bar" and the open handle, and Key
  // "\Bar" gives Path "Bar" and the root. An empty Key gives an empty Path and the open handle, or
  // the root when none is open.
  return relative && currentKey_ ? currentKey_ : rootKey_;
}

std::string TRegistry::PathFrom(HKEY Base, const std::string& Path) const {
  // Paths taken from the open key are appended to its stored path; paths from the root start
  // empty.
  std::string full = Base == currentKey_ ? currentPath_ : std::string();
  std::size_t start = 0;
  while (start <= Path.size()) {
    std::size_t end = std::min(Path.find('\\', start), Path.size());
    if (end > start) {
      if (!full.empty()) full += '\\';
      full += Path.substr(start, end - start);
    }
    start = end + 1;
  }
  return full;
}

bool TRegistry::Open(const std::string& Key, bool CanCreate, REGSAM Access) {
  std::string path;
  HKEY base = BaseKey(Key, path);
  HKEY opened = nullptr;
  // RegCreateKeyEx also opens a key that already exists and creates any missing keys above it.
  LONG rc = CanCreate ? RegCreateKeyEx(base, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, Access, nullptr,
                                       &opened, nullptr)
                      : RegOpenKeyEx(base, path.c_str(), 0, Access, &opened);
  // On failure the previously open key and its path stay as they were.
  if (rc != ERROR_SUCCESS) return false;
  // The path is built before CloseKey because PathFrom compares base with currentKey_ and reads
  // currentPath_, both of which CloseKey clears. The new handle is separate, so closing the old
  // one leaves it open.
  std::string full = PathFrom(base, path);
  CloseKey();
  currentKey_ = opened;
  currentPath_ = std::move(full);
  return true;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) { return Open(Key, CanCreate, access_); }

bool TRegistry::OpenKeyReadOnly(const std::string& Key) { return Open(Key, false, KEY_READ); }

bool TRegistry::KeyExists(const std::string& Key) {
  std::string path;
  HKEY base = BaseKey(Key, path);
  HKEY opened = nullptr;
  // Opened only to test for it and closed at once; the open key and path are untouched.
  if (RegOpenKeyEx(base, path.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

bool TRegistry::DeleteKey(const std::string& Key) {
  std::string path;
  HKEY base = BaseKey(Key, path);
  // An empty path would name the base key itself: never a whole root or the open key.
  return HasPath(path) && DeleteTree(base, path);
}

bool TRegistry::ValueExists(const std::string& Name) {
  DWORD size = 0;
  // A null data pointer asks only for type and size, so no buffer is needed.
  return RegQueryValueEx(currentKey_, Name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& Name) {
  return RegDeleteValue(currentKey_, Name.c_str()) == ERROR_SUCCESS;
}

void TRegistry::GetKeyNames(TStrings* Strings) {
  // Cleared first, so a failed listing leaves Strings empty.
  Strings->Clear();
  for (const std::string& name : Names(currentKey_, true)) Strings->Add(name);
}

void TRegistry::GetValueNames(TStrings* Strings) {
  Strings->Clear();
  for (const std::string& name : Names(currentKey_, false)) Strings->Add(name);
}

TRegDataType TRegistry::GetDataType(const std::string& ValueName) {
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(currentKey_, ValueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return TRegDataType::rdUnknown;
  return DataTypeOf(type);
}

int TRegistry::GetDataSize(const std::string& ValueName) {
  DWORD size = 0;
  // The size is in bytes and includes any terminating zero stored with text.
  if (RegQueryValueEx(currentKey_, ValueName.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return -1;
  return static_cast<int>(size);
}

int TRegistry::GetData(const std::string& Name, void* Buffer, DWORD BufSize, TRegDataType& Type) {
  // size goes in as the buffer capacity and comes out as the bytes written. A value larger than
  // BufSize fails the query and throws, as a missing value does.
  DWORD type = 0, size = BufSize;
  if (RegQueryValueEx(currentKey_, Name.c_str(), nullptr, &type, static_cast<BYTE*>(Buffer), &size) !=
      ERROR_SUCCESS)
    throw ERegistryException("Failed to get data for '" + Name + "'");
  Type = DataTypeOf(type);
  return static_cast<int>(size);
}

void TRegistry::PutData(const std::string& Name, const void* Buffer, DWORD BufSize, DWORD Type) {
  if (RegSetValueEx(currentKey_, Name.c_str(), 0, Type, static_cast<const BYTE*>(Buffer), BufSize) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + Name + "'");
}

int TRegistry::ReadInteger(const std::string& Name) {
  std::int32_t value = 0;
  TRegDataType type;
  GetData(Name, &value, sizeof value, type);
  // The type is checked only after the read. A value of another type that fits in four bytes is
  // therefore read first and then rejected, while a larger one already throws from GetData.
  if (type != TRegDataType::rdInteger) ReadError(Name);
  return value;
}

void TRegistry::WriteInteger(const std::string& Name, int Value) {
  const std::int32_t value = Value;
  PutData(Name, &value, sizeof value, REG_DWORD);
}

std::string TRegistry::ReadString(const std::string& Name) {
  // Sized first so the whole value fits; a size of 0, or -1 for a missing value, gives an empty
  // string without reading.
  int size = GetDataSize(Name);
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  TRegDataType type;
  size = GetData(Name, text.data(), static_cast<DWORD>(text.size()), type);
  if (type != TRegDataType::rdString && type != TRegDataType::rdExpandString) ReadError(Name);
  // Cuts at the first zero, which drops the stored terminator: "ab" stored as 3 bytes comes back
  // with length 2.
  text.resize(std::strlen(text.c_str()));
  return text;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  // With the terminating zero, as the class library stores text.
  PutData(Name, Value.c_str(), static_cast<DWORD>(Value.size() + 1), REG_SZ);
}

bool TRegistry::ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }

void TRegistry::WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

double TRegistry::ReadFloat(const std::string& Name) {
  double value = 0;
  TRegDataType type;
  int size = GetData(Name, &value, sizeof value, type);
  // Both the type and the exact 8-byte size must match, so a shorter binary value is read and then
  // rejected.
  if (type != TRegDataType::rdBinary || size != static_cast<int>(sizeof value)) ReadError(Name);
  return value;
}

void TRegistry::WriteFloat(const std::string& Name, double Value) { PutData(Name, &Value, sizeof Value, REG_BINARY); }

int TRegistry::ReadBinaryData(const std::string& Name, void* Buffer, int BufSize) {
  DWORD stored = 0, size = 0;
  // The type and size are fetched without data so the checks below can run before anything is
  // copied; a missing value answers 0 without throwing.
  if (RegQueryValueEx(currentKey_, Name.c_str(), nullptr, &stored, nullptr, &size) != ERROR_SUCCESS) return 0;
  TRegDataType type = DataTypeOf(stored);
  // Too large a value raises the data-type error here instead of GetData's get error. For example,
  // a 16-byte value throws with BufSize 8 and returns 16 with BufSize 16.
  if ((type != TRegDataType::rdBinary && type != TRegDataType::rdUnknown) || BufSize < 0 ||
      size > static_cast<DWORD>(BufSize))
    ReadError(Name);
  return GetData(Name, Buffer, static_cast<DWORD>(BufSize), type);
}

void TRegistry::WriteBinaryData(const std::string& Name, const void* Buffer, int BufSize) {
  // A negative size throws before it could be cast to a huge DWORD.
  if (BufSize < 0) throw ERegistryException("Failed to set data for '" + Name + "'");
  PutData(Name, Buffer, static_cast<DWORD>(BufSize), REG_BINARY);
}
