#pragma once
// What a fake plug-in library was asked to do. The libraries export fakeDspCalls(); a test
// opens the same library file and reads the record of the copy the host has loaded.

#include <cstdint>

struct TFakeDspCalls {
  int Init = 0;
  int Restart = 0;
  int Process = 0;
  int Quit = 0;
  // Clears through the stream record.
  int Clear = 0;
  // Set by a test: the next this many clears raise, as a module whose restart fails does.
  int FailClears = 0;
  // The pack layout's format fields as Init and Restart found them.
  std::int32_t Rate = 0;
  std::int32_t Channels = 0;
  std::int32_t SamplesPerBuffer = 0;
  // The rounding mode the module found on entry.
  int RoundingSeen = -1;
  // Calls of a module that began while another call of the library was still running.
  int Overlaps = 0;
  void* Parent = nullptr;
  void* Instance = nullptr;
};

using TFakeDspCallsEntry = TFakeDspCalls* (*)();
