#pragma once
// Room for a file to grow: besides the free space of its disk, the process's file-size
// limit (RLIMIT_FSIZE) caps it. The wave file sink asks before every write, so a track
// that meets the limit ends as one that meets a full disk: refused before any byte is
// cut off, and completed with what it got.

#include <cstdint>
#include <string>

// Whether FileName may grow by Bytes under the process's file-size limit.
bool FitsFileSizeLimit(const std::string& FileName, std::int64_t Bytes);

// Makes the wave file sink's free-space check also ask FitsFileSizeLimit.
void InstallFileSizeRoomCheck();
