#pragma once
// Device numbers as the components keep them, and the names the two special numbers
// have in stored settings.

#include <cstdint>
#include <string>
#include <string_view>

using TMMDeviceId = std::int32_t;

constexpr TMMDeviceId MapperId = -1;   // the wave mapper
constexpr TMMDeviceId InvalidId = -2;  // no device

// "MapperId" for -1, "InvalidId" for -2; false for every other number.
bool DeviceIdToIdent(TMMDeviceId DeviceId, std::string& Ident);
// -1 for "MapperId", -2 for "InvalidId", compared without regard to case; false for
// any other text.
bool IdentToDeviceId(std::string_view Ident, TMMDeviceId& DeviceId);

// The stored form: the identifier of a special number, else the decimal number.
std::string DeviceIdToText(TMMDeviceId DeviceId);
// Reads the stored form back; raises EConvertError "'<text>' is not a valid integer
// value" for anything else.
TMMDeviceId TextToDeviceId(std::string_view Text);
