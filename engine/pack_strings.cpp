/*
 * Maps message numbers to their texts through a constant table sorted by number and searched by
 * binary search; an unknown number gives an empty string. The sort order is checked at compile
 * time, so a row added out of order stops the build instead of hiding from the search.
 */
#include "engine/pack_strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace {

// One table row: the message number and a view of a string literal, which lives for the whole
// program, so the lookup only has to copy it into the result.
struct TPackString {
  TMMMessage Id;
  std::string_view Text;
};

// Sorted by Id.
constexpr std::array<TPackString, 25> PackStrings{{
    {TMMMessage::WaveFilesFilter, "Wave Files(*.wav)|*.wav"},
    {TMMMessage::Unknown, "Unknown"},
    {TMMMessage::UnableToLoad, "Unable to load"},
    {TMMMessage::ChangedWhileOpen, "Change to property while device was open"},
    {TMMMessage::InvalidDeviceID, "Invalid DeviceID"},
    {TMMMessage::InvalidWaveFormat, "Invalid WaveFormat"},
    {TMMMessage::NoHeaderMemory, "Unable to allocate memory for wave header"},
    {TMMMessage::CannotPlayFormat, "The actual device can't play this format"},
    {TMMMessage::UnableToStart, "Unable to start device"},
    {TMMMessage::ErrorFillingBuffer, "Error filling wave buffer"},
    {TMMMessage::UnknownError, "Specified error number is out of range (unknown error)"},
    {TMMMessage::CannotRecordFormat, "The actual device can't record this format"},
    {TMMMessage::CouldNotCreateThread, "Could not create thread"},
    {TMMMessage::InvalidFormatOnOpen, "Invalid wave format"},
    {TMMMessage::ErrorReadingWave, "Error reading wave file"},
    {TMMMessage::CannotWriteMemoryWave, "Can't write to MemoryWave"},
    {TMMMessage::InvalidWaveFile, "Invalid wave file..."},
    {TMMMessage::NoFileBuffer, "Unable to setup file IO buffer"},
    {TMMMessage::CannotOpenWaveFile, "Unable to open wave file"},
    {TMMMessage::CannotCreateWaveFile, "Unable to create wave file"},
    {TMMMessage::ErrorSeeking, "Error seeking file position"},
    {TMMMessage::NoRecordingDevice, "No wave audio recording device found"},
    {TMMMessage::NoPlayingDevice, "No wave audio playing device found"},
    {TMMMessage::UnableToOpenDevice, "Unable to open device"},
    {TMMMessage::UnableToCloseDevice, "Unable to close device"},
}};

static_assert(std::is_sorted(PackStrings.begin(), PackStrings.end(),
                             [](const TPackString& A, const TPackString& B) { return A.Id < B.Id; }));

}  // namespace

std::string LoadPackString(TMMMessage Id) {
  const auto It = std::lower_bound(PackStrings.begin(), PackStrings.end(), Id,
                                   [](const TPackString& S, TMMMessage K) { return S.Id < K; });
  // lower_bound yields the first row not below Id, so the row must also equal Id; a number between
  // rows, such as 5 between 4 and 6, lands on the next row and gives the empty string.
  if (It == PackStrings.end() || It->Id != Id) return {};
  return std::string(It->Text);
}

// The int is cut to its low 16 bits first: 65540 finds the same text as 4, and -1 becomes 65535,
// which has no row.
std::string LoadPackString(int Id) { return LoadPackString(static_cast<TMMMessage>(static_cast<std::uint16_t>(Id))); }
