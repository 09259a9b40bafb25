#pragma once
// The registry, Win32 shape: typed values (REG_DWORD, REG_SZ, REG_BINARY, any other type
// number as raw bytes) under keys below the seven predefined roots.
//
// Each root lives in one text file of the settings folder: $AURALUX_CONFIG_DIR, else
// $XDG_CONFIG_HOME/auralux, else ~/.config/auralux. The local-machine root is a file there
// like the others, so nothing needs an administrator. Key paths are data inside the file
// (compared without regard to case, ASCII letters only, as value names are too); they never
// become file names.
//
// Every call reads the file afresh under a shared lock. Every change re-reads it under an
// exclusive lock, applies itself, and replaces the file atomically, so two processes
// writing one root lose nothing and a crash leaves the old or the new file. A file cut
// short, garbled or full of junk yields the keys and values that parse; the next write
// keeps those and drops the rest. No call raises: failures are error codes.
//
// An open key handle names a key path under its root; a key deleted meanwhile answers
// ERROR_KEY_DELETED. All functions are thread-safe and may run on any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
struct SECURITY_ATTRIBUTES;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The predefined roots (macros as in the Windows headers, so they are usable in any
// static initializer).
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u}))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u}))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u}))
#define HKEY_USERS (reinterpret_cast<HKEY>(std::uintptr_t{0x80000003u}))
#define HKEY_PERFORMANCE_DATA (reinterpret_cast<HKEY>(std::uintptr_t{0x80000004u}))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(std::uintptr_t{0x80000005u}))
#define HKEY_DYN_DATA (reinterpret_cast<HKEY>(std::uintptr_t{0x80000006u}))

// True for the seven predefined roots (0x80000000 to 0x80000006).
bool IsPredefinedRegistryKey(HKEY Key);

// Result codes.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Access rights. A handle without KEY_SET_VALUE can't change values, one without
// KEY_QUERY_VALUE can't read them, one without KEY_CREATE_SUB_KEY can't create keys below.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// Dispositions of RegCreateKeyEx.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// lpSubKey is a path of names separated by backslashes below hKey (empty names are
// skipped); nullptr or "" stands for hKey itself. A value name of nullptr or "" is the
// key's default value. As in Windows, a key name holds at most 255 characters and a key lies
// at most 512 levels below its root: a path beyond either gives ERROR_INVALID_PARAMETER, and
// a key header beyond either in the store file is skipped with its values.

// Opens an existing key: ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Opens a key, creating it and every missing key above it. *lpdwDisposition (optional)
// tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass, DWORD dwOptions,
                    REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                    DWORD* lpdwDisposition);
LONG RegCloseKey(HKEY hKey);

// Type and data of a value. With lpData nullptr only the size is told; with a buffer that
// is too small, ERROR_MORE_DATA and the size needed in *lpcbData.
LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData);
// Stores cbData bytes as they are (a REG_SZ value carries its terminating zero when the
// caller counts it, as Windows does).
LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
LONG RegDeleteValue(HKEY hKey, const char* lpValueName);

// Not of the Win32 set: several values of one key set in one rewrite of the store, so that
// a crash or another process sees all of them or none, at the cost of one write. Each is
// stored as RegSetValueEx stores it; a later value of the same name wins.
struct TRegValueWrite {
  std::string Name;
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data;
};
LONG RegSetValues(HKEY hKey, const std::vector<TRegValueWrite>& Values);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some); lpSubKey must
// name a key below hKey.
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey);

// The dwIndex-th subkey name (in order of name, without regard to case) or value (in order
// of creation); ERROR_NO_MORE_ITEMS past the last. The name buffer's size counts the
// terminating zero; ERROR_MORE_DATA when the name or the data does not fit.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved, char* lpClass,
                  DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD* lpReserved,
                  DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
// Counts of subkeys and values and the longest subkey name, value name (characters, without
// the terminating zero) and value data (bytes). Keys have no class and no write time here:
// those come back empty and zero.
LONG RegQueryInfoKey(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD* lpReserved, DWORD* lpcSubKeys,
                     DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues,
                     DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor,
                     FILETIME* lpftLastWriteTime);

// The 8-bit names the programs call.
inline constexpr auto& RegOpenKeyExA = RegOpenKeyEx;
inline constexpr auto& RegCreateKeyExA = RegCreateKeyEx;
inline constexpr auto& RegQueryValueExA = RegQueryValueEx;
inline constexpr auto& RegSetValueExA = RegSetValueEx;
inline constexpr auto& RegDeleteValueA = RegDeleteValue;
inline constexpr auto& RegDeleteKeyA = RegDeleteKey;
inline constexpr auto& RegEnumKeyExA = RegEnumKeyEx;
inline constexpr auto& RegEnumValueA = RegEnumValue;
inline constexpr auto& RegQueryInfoKeyA = RegQueryInfoKey;

// The file that holds a predefined root ("" for any other handle). The folder is read from
// the environment at each call.
std::string RegistryStoreFile(HKEY Root);
