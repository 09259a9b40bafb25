/*
 * Converts device numbers to and from their stored text: the two special numbers use names from a
 * two-entry table, any other number is written in decimal. Reading tries the names first, without
 * regard to case, then parses a decimal number that must fill the whole text.
 */
#include "engine/device_id.h"

#include <array>
#include <charconv>
#include <string>

#include "platform/vcl/exceptions.h"
#include "platform/vcl/text_compare.h"

namespace {

struct TDeviceIdent {
  TMMDeviceId Id;
  std::string_view Name;
};

constexpr std::array<TDeviceIdent, 2> DeviceIdents{{{MapperId, "MapperId"}, {InvalidId, "InvalidId"}}};

}  // namespace

bool DeviceIdToIdent(TMMDeviceId DeviceId, std::string& Ident) {
  for (const auto& Entry : DeviceIdents)
    if (Entry.Id == DeviceId) {
      Ident = Entry.Name;
      return true;
    }
  return false;
}

bool IdentToDeviceId(std::string_view Ident, TMMDeviceId& DeviceId) {
  for (const auto& Entry : DeviceIdents)
    if (SameText(Entry.Name, Ident)) {
      DeviceId = Entry.Id;
      return true;
    }
  return false;
}

std::string DeviceIdToText(TMMDeviceId DeviceId) {
  std::string Ident;
  if (DeviceIdToIdent(DeviceId, Ident)) return Ident;
  return std::to_string(DeviceId);
}

TMMDeviceId TextToDeviceId(std::string_view Text) {
  TMMDeviceId Id = 0;
  if (IdentToDeviceId(Text, Id)) return Id;
  const char* First = Text.data();
  const char* Last = Text.data() + Text.size();
  const auto [End, Error] = std::from_chars(First, Last, Id);
  // from_chars takes no leading spaces or plus sign and reports values outside 32 bits as errors,
  // so "12x", " 5" and "" all raise.
  if (Text.empty() || Error != std::errc() || End != Last)
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
  return Id;
}
