/*
 * Tests that WriteRegistryValue and ReadRegistryValue round-trip variant values in the registry. A
 * read converts the stored value to the type of the default it is given. It returns that default
 * when the stored type or size does not fit, when the key or value is missing, or when the default
 * is null. Writes of null or empty variants store nothing. Roots other than the local machine are
 * treated as the current user, and reading a missing key must not create it.
 */
#include "engine/registry_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// All round-trip cases share this one key and differ only in value name.
const char* const kKey = "Software\\Auralux Test\\Values";

// The default's type decides how the stored value is read back. Expected is either the converted
// value or the default itself.
struct RoundTrip {
  const char* Name;
  TVariant Written;
  TVariant Default;
  TVariant Expected;
};

TEST(RegistryValues, ReadsBackByTheDefaultsType) {
  // For example, 70000 does not fit a small integer, so the default 3 comes back. Likewise -5
  // cannot be a byte and gives the default 1, and true read with an integer default gives 1.
  const RoundTrip Cases[] = {
      {"integer", TVariant(42), TVariant(7), TVariant(42)},
      {"negative integer", TVariant(-42), TVariant(7), TVariant(-42)},
      {"Boolean as integer", TVariant(true), TVariant(7), TVariant(1)},
      {"Boolean", TVariant(true), TVariant(false), TVariant(true)},
      {"integer as Boolean", TVariant(42), TVariant(false), TVariant(true)},
      {"zero as Boolean", TVariant(0), TVariant(true), TVariant(false)},
      {"small integer", TVariant(std::int16_t{-5}), TVariant(std::int16_t{3}), TVariant(std::int16_t{-5})},
      {"integer too big for a small integer", TVariant(70000), TVariant(std::int16_t{3}), TVariant(std::int16_t{3})},
      {"byte", TVariant(std::uint8_t{200}), TVariant(std::uint8_t{1}), TVariant(std::uint8_t{200})},
      {"negative as byte", TVariant(-5), TVariant(std::uint8_t{1}), TVariant(std::uint8_t{1})},
      {"double", TVariant(2.5), TVariant(9.0), TVariant(2.5)},
      {"single", TVariant(0.25f), TVariant(1.0f), TVariant(0.25f)},
      {"single as double", TVariant(0.25f), TVariant(9.0), TVariant(0.25)},
      {"date", TVariant::Date(36526.75), TVariant::Date(0), TVariant::Date(36526.75)},
      {"currency", TVariant::Currency(15000), TVariant::Currency(1), TVariant::Currency(15000)},
      {"text", TVariant("abc"), TVariant("def"), TVariant("abc")},
      {"empty text", TVariant(""), TVariant("def"), TVariant("")},
      // A value stored with another type than the default's gives the default.
      {"number with a text default", TVariant(42), TVariant("def"), TVariant("def")},
      {"text with an integer default", TVariant("42"), TVariant(7), TVariant(7)},
      {"double with an integer default", TVariant(2.5), TVariant(7), TVariant(7)},
      {"integer with a double default", TVariant(42), TVariant(9.0), TVariant(9.0)},
      {"text with a Boolean default", TVariant("1"), TVariant(false), TVariant(false)},
      // Nothing is written for null or empty values, nor read for such defaults.
      {"null writes nothing", TVariant::Null(), TVariant(7), TVariant(7)},
      {"empty writes nothing", TVariant(), TVariant(7), TVariant(7)},
      {"null default", TVariant(42), TVariant::Null(), TVariant::Null()},
  };
  int Index = 0;
  for (const auto& C : Cases) {
    // Names run Value0, Value1 and so on. A case that writes nothing therefore reads a name no
    // earlier case wrote, and so gets its default.
    const std::string Name = "Value" + std::to_string(Index++);
    WriteRegistryValue(HKEY_CURRENT_USER, kKey, Name, C.Written);
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, kKey, Name, C.Default), C.Expected) << C.Name;
  }
}

TEST(RegistryValues, MissingKeysAndValuesGiveTheDefaultWithoutCreatingAnything) {
  const char* Missing = "Software\\Auralux Test\\Never Written";
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, Missing, "X", TVariant(5)), TVariant(5));
  HKEY Key = nullptr;
  // The failed read must not have created the key, so opening it afterwards still gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Missing, 0, KEY_READ, &Key), ERROR_FILE_NOT_FOUND);

  // Here the key exists but the value name read from it does not.
  WriteRegistryValue(HKEY_CURRENT_USER, "Software\\Auralux Test\\Other", "Present", TVariant(1));
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Auralux Test\\Other", "Absent", TVariant("d")),
            TVariant("d"));
}

TEST(RegistryValues, UnknownRootsMeanTheCurrentUser) {
  // This handle is not one of the predefined roots, so the write lands under the current user.
  const HKEY Bogus = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});
  WriteRegistryValue(Bogus, "Software\\Auralux Test\\Roots", "Where", TVariant("user"));
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Auralux Test\\Roots", "Where", TVariant("")),
            TVariant("user"));
  // The local-machine root is a store of its own.
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Auralux Test\\Roots", "Where", TVariant("none")),
            TVariant("none"));
  // Only after this write does the local-machine read find a value.
  WriteRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Auralux Test\\Roots", "Where", TVariant("machine"));
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Auralux Test\\Roots", "Where", TVariant("")),
            TVariant("machine"));
}

TEST(RegistryValues, ValuesOfAnotherSizeGiveTheDefault) {
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Auralux Test\\Sizes", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_WRITE, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  // Raw binary of 4 and 12 bytes matches the size of neither a double nor a currency value, so
  // those typed reads fall back.
  const BYTE Four[4] = {1, 2, 3, 4};
  const BYTE Twelve[12] = {};
  RegSetValueEx(Key, "Short", 0, REG_BINARY, Four, sizeof Four);
  RegSetValueEx(Key, "Long", 0, REG_BINARY, Twelve, sizeof Twelve);
  // This DWORD is stored with only two bytes, fewer than an integer needs, so the read gives the
  // default 7.
  RegSetValueEx(Key, "Word", 0, REG_DWORD, Four, 2);
  RegCloseKey(Key);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Auralux Test\\Sizes", "Short", TVariant(9.0)),
            TVariant(9.0));
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Auralux Test\\Sizes", "Long", TVariant::Currency(3)),
            TVariant::Currency(3));
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Auralux Test\\Sizes", "Word", TVariant(7)), TVariant(7));
}

}  // namespace
