#include "engine/pack_strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace {

struct TPackString {
  std::uint16_t Id;
  std::string_view Text;
};

// Sorted by Id.
constexpr std::array<TPackString, 25> PackStrings{{
    {4, "Wave Files(*.wav)|*.wav"},
    {6, "Unknown"},
    {40, "Unable to load"},
    {60, "Change to property while device was open"},
    {61, "Invalid DeviceID"},
    {62, "Invalid WaveFormat"},
    {64, "Unable to allocate memory for wave header"},
    {70, "The actual device can''t play this format"},
    {80, "Unable to start device"},
    {81, "Error filling wave buffer"},
    {86, "Specified error number is out of range (unknown error)"},
    {87, "The actual device can''t record this format"},
    {88, "Could not create thread"},
    {89, "Invalid wave format"},
    {130, "Error reading wave file"},
    {131, "Can't write to MemoryWave"},
    {133, "Invalid wave file..."},
    {137, "Unable to setup file IO buffer"},
    {138, "Unable to open wave file"},
    {139, "Unable to create wave file"},
    {147, "Error seeking file position"},
    {160, "No wave audio recording device found"},
    {161, "No wave audio playing device found"},
    {162, "Unable to open device"},
    {163, "Unable to close device"},
}};

static_assert(std::is_sorted(PackStrings.begin(), PackStrings.end(),
                             [](const TPackString& A, const TPackString& B) { return A.Id < B.Id; }));

}  // namespace

std::string LoadPackString(int Id) {
  const auto Key = static_cast<std::uint16_t>(Id);
  const auto It = std::lower_bound(PackStrings.begin(), PackStrings.end(), Key,
                                   [](const TPackString& S, std::uint16_t K) { return S.Id < K; });
  if (It == PackStrings.end() || It->Id != Key) return {};
  return std::string(It->Text);
}
