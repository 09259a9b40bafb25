#pragma once
// Settings kept in the registry, typed by a variant: the default's type picks how a value
// is read, the value's type how it is written. Neither call ever raises; any thread.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/registry.h"

enum class TVarType { varEmpty, varNull, varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate,
                      varString, varBoolean, varByte };

// A value of one of the variant types settings use.
class TVariant {
 public:
  TVariant() = default;  // varEmpty
  TVariant(bool Value) : type_(TVarType::varBoolean), int_(Value ? 1 : 0) {}
  TVariant(std::int16_t Value) : type_(TVarType::varSmallint), int_(Value) {}
  TVariant(std::int32_t Value) : type_(TVarType::varInteger), int_(Value) {}
  TVariant(std::uint8_t Value) : type_(TVarType::varByte), int_(Value) {}
  TVariant(float Value) : type_(TVarType::varSingle), real_(Value) {}
  TVariant(double Value) : type_(TVarType::varDouble), real_(Value) {}
  TVariant(const char* Value) : type_(TVarType::varString), text_(Value ? Value : "") {}
  TVariant(std::string Value) : type_(TVarType::varString), text_(std::move(Value)) {}
  // Other numbers (long, unsigned, ...) must say which variant type they mean.
  template <class T>
  TVariant(T) = delete;

  static TVariant Null();
  // A currency amount in ten-thousandths (1.5 is 15000).
  static TVariant Currency(std::int64_t TenThousandths);
  // A date as days since 30 December 1899, the fraction being the time of day.
  static TVariant Date(double Days);

  TVarType VarType() const { return type_; }
  // The integer, byte or small integer; a Boolean as 1 or 0; 0 for other types.
  std::int32_t AsInteger() const;
  // The single, double or date; integers widened; 0 for other types.
  double AsDouble() const;
  // The currency amount in ten-thousandths; 0 for other types.
  std::int64_t AsCurrency() const;
  bool AsBoolean() const { return type_ == TVarType::varBoolean && int_ != 0; }
  // The text of a string; empty for other types.
  const std::string& AsString() const { return text_; }

  bool operator==(const TVariant& Other) const = default;

 private:
  TVarType type_ = TVarType::varEmpty;
  std::int64_t int_ = 0;
  double real_ = 0;
  std::string text_;
};

// Opens KeyPath under RootKey, creating missing keys, and writes Value: small integer,
// integer and byte as REG_DWORD; Boolean as REG_DWORD 0 or 1; single, double and date as
// an 8-byte REG_BINARY double; currency as an 8-byte REG_BINARY integer of
// ten-thousandths; string as REG_SZ. Null and empty values write nothing. Failures are
// swallowed. A RootKey that is not one of the seven predefined roots means the current
// user's root.
void WriteRegistryValue(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                        const TVariant& Value);
// Writes each (name, value) as WriteRegistryValue does, all in one rewrite of the store:
// values that belong together (a window's bounds, a program's close) are found all old or
// all new after a crash, and many values cost one write.
void WriteRegistryValues(HKEY RootKey, const std::string& KeyPath,
                         const std::vector<std::pair<std::string, TVariant>>& Values);
// The value read with Default's type, or Default when the key does not exist (it is not
// created), the value is missing, stored with another type or size than Default's type
// is written with, or does not fit Default's type.
TVariant ReadRegistryValue(HKEY RootKey, const std::string& KeyPath, const std::string& ValueName,
                           const TVariant& Default);
