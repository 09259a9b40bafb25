#pragma once
// The message table of the audio components: one string table shared by all audio
// classes, numbered 28000 plus a message number.

#include <cstdint>
#include <string>

// The message numbers, named after their texts (the table in pack_strings.cpp).
enum class TMMMessage : std::uint16_t {
  WaveFilesFilter = 4,
  Unknown = 6,
  UnableToLoad = 40,
  ChangedWhileOpen = 60,
  InvalidDeviceID = 61,
  InvalidWaveFormat = 62,  // "Invalid WaveFormat"
  NoHeaderMemory = 64,
  CannotPlayFormat = 70,
  UnableToStart = 80,
  ErrorFillingBuffer = 81,
  UnknownError = 86,
  CannotRecordFormat = 87,
  CouldNotCreateThread = 88,
  InvalidFormatOnOpen = 89,  // "Invalid wave format"
  ErrorReadingWave = 130,
  CannotWriteMemoryWave = 131,
  InvalidWaveFile = 133,
  NoFileBuffer = 137,
  CannotOpenWaveFile = 138,
  CannotCreateWaveFile = 139,
  ErrorSeeking = 147,
  NoRecordingDevice = 160,
  NoPlayingDevice = 161,
  UnableToOpenDevice = 162,
  UnableToCloseDevice = 163,
};

// The text of message Id (taken as an unsigned 16-bit number); empty when there is none.
std::string LoadPackString(int Id);
std::string LoadPackString(TMMMessage Id);
