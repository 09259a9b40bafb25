#pragma once
// Runs a WAV image through everything a player does with a file it did not write: read
// the layout, open, seek and read the data. Shared by the mutation test and the fuzz
// target. Returns false when an invariant of the record is broken.

#include <cstdint>
#include <vector>

#include "media/wave_io.h"

inline bool ExerciseRiffReader(const std::uint8_t* data, std::size_t size) {
  TWaveIOInfo* info = nullptr;
  if (ReadWaveMemoryInfo(info, data, static_cast<std::int64_t>(size)) != WIOERR_NOERROR) {
    return info == nullptr;
  }
  bool ok = info->DataOffset >= 0 && info->DataSize >= 0 &&
            info->DataOffset + info->DataSize <= static_cast<std::int64_t>(size) &&
            info->Format()->nChannels > 0 && info->Format()->nSamplesPerSec > 0;
  for (const TRiffInfoNode& node : info->InfoList->Nodes) GetInfoText(info->InfoList, &node);
  if (ReopenWaveFile(info) == WIOERR_NOERROR) {
    SetWaveIOBuffer(info, 5);
    std::vector<std::uint8_t> buffer(97);
    std::int64_t total = 0;
    for (;;) {
      const std::int64_t got = ReadWaveData(info, buffer.data(), static_cast<std::int64_t>(buffer.size()));
      if (got <= 0) break;
      total += got;
    }
    ok = ok && total <= info->DataSize;
    SeekWaveData(info, info->SampleCount / 2);
    ReadWaveData(info, buffer.data(), static_cast<std::int64_t>(buffer.size()));
    ok = ok && WriteWaveData(info, buffer.data(), 4) == 0 && FinishWaveFile(info) == WIOERR_NOERROR;
  }
  FreeWaveInfo(info);
  return ok;
}
