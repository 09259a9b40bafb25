/*
 * Reads and writes single values in the registry, typed by a small variant. A write turns each
 * variant into a stored form first: integers and booleans become a REG_DWORD, floats and dates an
 * 8-byte double, currency an 8-byte integer, both as REG_BINARY, and strings a REG_SZ. Null and
 * empty values are dropped, and only then is the key created and the remaining values set
 * together. A read lets the default's type pick the stored form to expect and returns the default
 * on any failure, type mismatch, size mismatch or out-of-range number.
 */
#include "engine/registry_values.h"

#include <cstring>
#include <vector>

TVariant TVariant::Null() {
  TVariant V;
  V.type_ = TVarType::varNull;
  return V;
}

// The amount is kept as a count of ten-thousandths in the integer slot; AsCurrency gives it back
// only for this type.
TVariant TVariant::Currency(std::int64_t TenThousandths) {
  TVariant V;
  V.type_ = TVarType::varCurrency;
  V.int_ = TenThousandths;
  return V;
}

TVariant TVariant::Date(double Days) {
  TVariant V;
  V.type_ = TVarType::varDate;
  V.real_ = Days;
  return V;
}

// Only the integer-like types and boolean convert; a double, date or currency gives 0 here rather
// than a rounded value.
std::int32_t TVariant::AsInteger() const {
  switch (type_) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varByte:
    case TVarType::varBoolean:
      return static_cast<std::int32_t>(int_);
    default:
      return 0;
  }
}

// Boolean and currency are not converted and give 0.
double TVariant::AsDouble() const {
  switch (type_) {
    case TVarType::varSingle:
    case TVarType::varDouble:
    case TVarType::varDate:
      return real_;
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varByte:
      return static_cast<double>(int_);
    default:
      return 0;
  }
}

std::int64_t TVariant::AsCurrency() const { return type_ == TVarType::varCurrency ? int_ : 0; }

namespace {

// A handle that is not one of the predefined roots falls back to HKEY_CURRENT_USER.
HKEY RootOf(HKEY RootKey) { return IsPredefinedRegistryKey(RootKey) ? RootKey : HKEY_CURRENT_USER; }

// Closes the key when the scope ends.
class KeyHandle {
 public:
  KeyHandle() = default;
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

void PutBytes(TRegValueWrite& Write, DWORD Type, const void* Data, std::size_t Size) {
  Write.Type = Type;
  const auto* Bytes = static_cast<const BYTE*>(Data);
  Write.Data.assign(Bytes, Bytes + Size);
}

// The store's form of Value: false for null and empty values, which write nothing.
bool StoredForm(const std::string& ValueName, const TVariant& Value, TRegValueWrite& Write) {
  Write.Name = ValueName;
  switch (Value.VarType()) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varByte:
    case TVarType::varBoolean: {
      // A negative value keeps its bits in the DWORD, and the read casts it back to a signed
      // 32-bit value, so -1 round-trips.
      const DWORD D = static_cast<DWORD>(Value.AsInteger());
      PutBytes(Write, REG_DWORD, &D, sizeof D);
      return true;
    }
    case TVarType::varSingle:
    case TVarType::varDouble:
    case TVarType::varDate: {
      // A single is widened to a double here, and a read for a single default narrows it back.
      const double D = Value.AsDouble();
      PutBytes(Write, REG_BINARY, &D, sizeof D);
      return true;
    }
    case TVarType::varCurrency: {
      const std::int64_t C = Value.AsCurrency();
      PutBytes(Write, REG_BINARY, &C, sizeof C);
      return true;
    }
    case TVarType::varString: {
      const std::string& S = Value.AsString();
      // The size includes the terminating null.
      PutBytes(Write, REG_SZ, S.c_str(), S.size() + 1);
      return true;
    }
    case TVarType::varEmpty:
    case TVarType::varNull:
      break;
  }
  return false;
}

// Reads a value of exactly Type and Size bytes.
bool QueryFixed(HKEY Key, const char* Name, DWORD Type, void* Out, DWORD Size) {
  // Bytes is both the buffer size and the size returned. A larger stored value fails the query,
  // and a smaller one fails the size check: a 4-byte binary value read as a double gives 4, not 8,
  // and so false.
  DWORD Got = 0, Bytes = Size;
  return RegQueryValueEx(Key, Name, nullptr, &Got, static_cast<BYTE*>(Out), &Bytes) == ERROR_SUCCESS &&
         Got == Type && Bytes == Size;
}

bool QueryText(HKEY Key, const char* Name, std::string& Out) {
  // The first query only measures the value. The buffer gets one extra zeroed byte, so strnlen
  // stops even when the stored text has no terminator. If the value grows between the two queries,
  // the second one fails and the read returns false.
  DWORD Type = 0, Bytes = 0;
  if (RegQueryValueEx(Key, Name, nullptr, &Type, nullptr, &Bytes) != ERROR_SUCCESS || Type != REG_SZ) return false;
  std::vector<BYTE> Data(Bytes + 1u, 0);
  if (RegQueryValueEx(Key, Name, nullptr, &Type, Data.data(), &Bytes) != ERROR_SUCCESS || Type != REG_SZ)
    return false;
  const char* Text = reinterpret_cast<const char*>(Data.data());
  Out.assign(Text, strnlen(Text, Bytes));
  return true;
}

}  // namespace

void WriteRegistryValue(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                        const TVariant& Value) {
  WriteRegistryValues(RootKey, KeyPath, {{ValueName, Value}});
}

void WriteRegistryValues(HKEY RootKey, const std::string& KeyPath,
                         const std::vector<std::pair<std::string, TVariant>>& Values) {
  std::vector<TRegValueWrite> Writes;
  // Conversion comes before any registry call, so a list holding only null or empty values never
  // creates the key.
  for (const auto& [Name, Value] : Values)
    if (TRegValueWrite Write; StoredForm(Name, Value, Write)) Writes.push_back(std::move(Write));
  if (Writes.empty()) return;
  KeyHandle Key;
  // Opens the key or creates it; a failure drops every write silently.
  if (RegCreateKeyEx(RootOf(RootKey), KeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                     Key.Out(), nullptr) != ERROR_SUCCESS)
    return;
  RegSetValues(Key.Get(), Writes);
}

TVariant ReadRegistryValue(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                           const TVariant& Default) {
  const TVarType Type = Default.VarType();
  // An empty or null default gives no type to read by, so the key is never opened.
  if (Type == TVarType::varEmpty || Type == TVarType::varNull) return Default;
  KeyHandle Key;
  if (RegOpenKeyEx(RootOf(RootKey), KeyPath.c_str(), 0, KEY_READ, Key.Out()) != ERROR_SUCCESS) return Default;
  const char* Name = ValueName.c_str();
  switch (Type) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varByte:
    case TVarType::varBoolean: {
      DWORD D = 0;
      if (!QueryFixed(Key.Get(), Name, REG_DWORD, &D, sizeof D)) return Default;
      const auto V = static_cast<std::int32_t>(D);
      if (Type == TVarType::varBoolean) return TVariant(V != 0);
      if (Type == TVarType::varInteger) return TVariant(V);
      // A stored value outside the target range yields the default: 70000 read as a smallint, or
      // 0xFFFFFFFF (V = -1) read as a byte.
      if (Type == TVarType::varSmallint)
        return V >= INT16_MIN && V <= INT16_MAX ? TVariant(static_cast<std::int16_t>(V)) : Default;
      return V >= 0 && V <= 255 ? TVariant(static_cast<std::uint8_t>(V)) : Default;
    }
    case TVarType::varSingle:
    case TVarType::varDouble:
    case TVarType::varDate: {
      double D = 0;
      if (!QueryFixed(Key.Get(), Name, REG_BINARY, &D, sizeof D)) return Default;
      if (Type == TVarType::varSingle) return TVariant(static_cast<float>(D));
      return Type == TVarType::varDate ? TVariant::Date(D) : TVariant(D);
    }
    case TVarType::varCurrency: {
      std::int64_t C = 0;
      if (!QueryFixed(Key.Get(), Name, REG_BINARY, &C, sizeof C)) return Default;
      return TVariant::Currency(C);
    }
    case TVarType::varString: {
      std::string S;
      return QueryText(Key.Get(), Name, S) ? TVariant(std::move(S)) : Default;
    }
    case TVarType::varEmpty:
    case TVarType::varNull:
      break;
  }
  return Default;
}
