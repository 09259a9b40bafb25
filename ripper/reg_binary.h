#pragma once
// Binary values of the registry store, as the ripper keeps its output format. A Root that
// is not one of the seven predefined roots means the current user's. Errors are never
// reported: a write that fails writes nothing, a read that fails reads 0 bytes.

#include <cstdint>

#include "platform/win/registry.h"

// Writes Size bytes of Buffer as Name under Key (made when missing); nothing when Size is 0
// or less.
void WriteRegBinary(HKEY Root, const char* Key, const char* Name, std::int32_t Size, const void* Buffer);
// With Size 0 the size of the stored value; otherwise the bytes read into Buffer, 0 when
// the key or value is missing or the value is longer than Size. The key is never made.
std::int32_t ReadRegBinary(HKEY Root, const char* Key, const char* Name, std::int32_t Size, void* Buffer);
