// libFuzzer entry for the WAV reader: every input is read as a WAV image in memory.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/riff_reader_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that the sanitizer sees any read beyond it.
  std::vector<std::uint8_t> exact(data, data + size);
  if (!ExerciseRiffReader(exact.data(), exact.size())) std::abort();
  return 0;
}
