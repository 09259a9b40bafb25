/*
 * Chains a file-size-limit test behind whatever free-space check the wave file class already had.
 * The earlier check is kept in an atomic and asked first. Then the process's RLIMIT_FSIZE is
 * compared with the file's current size plus the bytes to come.
 */
#include "ripper/file_size_room.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>

#include "media/wave_file.h"

namespace {

std::atomic<TMMCustomWaveFile::TFreeSpaceCheck> DiskCheck{nullptr};

bool DiskAndLimitCheck(const std::string& FileName, std::int64_t Bytes) {
  const TMMCustomWaveFile::TFreeSpaceCheck Disk = DiskCheck.load();
  return (Disk == nullptr || Disk(FileName, Bytes)) && FitsFileSizeLimit(FileName, Bytes);
}

}  // namespace

bool FitsFileSizeLimit(const std::string& FileName, std::int64_t Bytes) {
  rlimit Limit{};
  // A limit that can't be read, or is unlimited, refuses nothing.
  if (getrlimit(RLIMIT_FSIZE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) return true;
  struct stat Info {};
  // A file that doesn't exist yet counts as size 0.
  const std::int64_t Size = stat(FileName.c_str(), &Info) == 0 ? static_cast<std::int64_t>(Info.st_size) : 0;
  return Size + Bytes <= static_cast<std::int64_t>(Limit.rlim_cur);
}

void InstallFileSizeRoomCheck() {
  const TMMCustomWaveFile::TFreeSpaceCheck Previous = TMMCustomWaveFile::SetFreeSpaceCheck(&DiskAndLimitCheck);
  // Keeping our own function as the previous check would make a second install call itself.
  if (Previous != &DiskAndLimitCheck) DiskCheck = Previous;
}
