/*
 * Loads and saves the ripper's settings under RipperKey of the current user. Loading starts from
 * the caller's defaults and replaces each one only with a stored value that passes its check. The
 * format record must pass IsWholeWaveFormat, numbers must lie in their range, and DeviceID is
 * clamped to the device list. Saving collects every value as a typed byte record and writes them
 * all through RegSetValues on one opened key.
 */
#include "ripper/ripper_settings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/registry_values.h"
#include "media/cd_reader_types.h"
#include "platform/win/registry.h"
#include "ripper/reg_binary.h"

namespace {

// Out-of-range values fall back to Default, not to the nearest limit: a stored CopyMode of 7 gives
// the default rather than 2.
std::int32_t ReadChecked(const char* Name, std::int32_t Default, std::int32_t Low, std::int32_t High) {
  const std::int32_t Value = ReadRegistryValue(HKEY_CURRENT_USER, RipperKey, Name, TVariant(Default)).AsInteger();
  return Value >= Low && Value <= High ? Value : Default;
}

bool ReadSwitch(const char* Name, bool Default) {
  return ReadRegistryValue(HKEY_CURRENT_USER, RipperKey, Name, TVariant(Default)).AsBoolean();
}

std::string DeviceTypeName(std::size_t Device) { return "DeviceType" + std::to_string(Device); }

}  // namespace

bool IsWholeWaveFormat(const std::vector<BYTE>& Bytes) {
  if (Bytes.size() < sizeof(WAVEFORMATEX)) return false;
  WAVEFORMATEX F;
  std::memcpy(&F, Bytes.data(), sizeof F);
  // The extra-bytes count must account exactly for what follows the record, so a truncated or
  // padded value is rejected.
  if (sizeof(WAVEFORMATEX) + F.cbSize != Bytes.size()) return false;
  if (F.nChannels < 1 || F.nChannels > 2) return false;
  if (F.nSamplesPerSec < 1000 || F.nSamplesPerSec > 192000) return false;
  if (F.nBlockAlign == 0 || F.nAvgBytesPerSec == 0) return false;
  // Only PCM gets the arithmetic checks below; other tags need only a nonzero alignment and rate.
  if (F.wFormatTag == WAVE_FORMAT_PCM) {
    if (F.wBitsPerSample != 8 && F.wBitsPerSample != 16) return false;
    // For 16-bit stereo the block is 2 * 16 / 8 = 4 bytes, and at 44100 Hz the rate must be 176400
    // bytes a second.
    if (F.nBlockAlign != F.nChannels * F.wBitsPerSample / 8) return false;
    if (F.nAvgBytesPerSec != F.nSamplesPerSec * F.nBlockAlign) return false;
  }
  return true;
}

TRipperSettings LoadRipperSettings(const TRipperSettings& Defaults) {
  TRipperSettings S = Defaults;
  std::vector<BYTE> Format(MaxStoredWaveFormat);
  // A missing value, or one longer than the buffer, reads as 0 bytes; the empty vector then fails
  // the check and the default stays.
  const std::int32_t Got = ReadRegBinary(HKEY_CURRENT_USER, RipperKey, "WaveFormat", MaxStoredWaveFormat, Format.data());
  // Cut to the bytes actually read, so the record's size check sees the stored length.
  Format.resize(static_cast<std::size_t>(std::max(Got, 0)));
  if (IsWholeWaveFormat(Format)) S.WaveFormat = std::move(Format);
  // Read without a range here; it is clamped below once the device count is known.
  S.DeviceID = ReadRegistryValue(HKEY_CURRENT_USER, RipperKey, "DeviceID", TVariant(Defaults.DeviceID)).AsInteger();
  S.BlockCount = ReadChecked("BlockCount", Defaults.BlockCount, MinBlockCount, MaxBlockCount);
  S.CopyMode = ReadChecked("CopyMode", Defaults.CopyMode, 0, 2);
  S.IgnoreSpeed = ReadSwitch("IgnoreSpeed", Defaults.IgnoreSpeed);
  S.UseCDText = ReadSwitch("UseCDText", Defaults.UseCDText);
  // Each device's kind is stored under its own numbered name ("DeviceType0", "DeviceType1" and so
  // on) and checked against the kinds there are.
  for (std::size_t N = 0; N < S.DeviceTypes.size(); ++N)
    S.DeviceTypes[N] = ReadChecked(DeviceTypeName(N).c_str(), Defaults.DeviceTypes[N], 0, CDDeviceTypeCount - 1);
  const std::int32_t Devices = static_cast<std::int32_t>(S.DeviceTypes.size());
  // With no devices the ID is 0; otherwise 5 with three devices becomes 2.
  S.DeviceID = Devices > 0 ? std::clamp(S.DeviceID, 0, Devices - 1) : 0;
  return S;
}

void SaveRipperSettings(const TRipperSettings& S) {
  // The close's values go into the store in one rewrite: after a crash they are all old or
  // all new, and the store is written once rather than once a value. Each has the type and
  // bytes its own write would give it: numbers and switches as REG_DWORD (a switch 0 or 1),
  // the format record as REG_BINARY.
  std::vector<TRegValueWrite> Values;
  // A record the load would reject is not stored, so the next start keeps its default format.
  if (IsWholeWaveFormat(S.WaveFormat) && S.WaveFormat.size() <= static_cast<std::size_t>(MaxStoredWaveFormat))
    Values.push_back({"WaveFormat", REG_BINARY, S.WaveFormat});
  auto Number = [&Values](std::string Name, std::int32_t Value) {
    // The conversion is modulo 2^32, so -1 is stored as 0xFFFFFFFF and reads back as -1.
    const auto D = static_cast<DWORD>(Value);
    const auto* Bytes = reinterpret_cast<const BYTE*>(&D);
    Values.push_back({std::move(Name), REG_DWORD, std::vector<BYTE>(Bytes, Bytes + sizeof D)});
  };
  Number("BlockCount", S.BlockCount);
  Number("CopyMode", S.CopyMode);
  Number("DeviceID", S.DeviceID);
  Number("IgnoreSpeed", S.IgnoreSpeed ? 1 : 0);
  Number("UseCDText", S.UseCDText ? 1 : 0);
  for (std::size_t N = 0; N < S.DeviceTypes.size(); ++N) Number(DeviceTypeName(N), S.DeviceTypes[N]);
  HKEY Key = nullptr;
  // If the key can be neither opened nor made, nothing is written and the stored settings stay as
  // they were.
  if (RegCreateKeyEx(HKEY_CURRENT_USER, RipperKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &Key,
                     nullptr) != ERROR_SUCCESS)
    return;
  // Settings that can't be stored are left as they were.
  RegSetValues(Key, Values);
  RegCloseKey(Key);
}
