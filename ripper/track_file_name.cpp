#include "ripper/track_file_name.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/vcl/exceptions.h"

std::string TrackFileName(const std::string& ChosenName, int Index) {
  const std::size_t Slash = ChosenName.find_last_of('/');
  const std::size_t NameStart = Slash == std::string::npos ? 0 : Slash + 1;
  const std::size_t Dot = ChosenName.find_last_of('.');
  std::string Stem = ChosenName;
  if (Dot != std::string::npos && Dot >= NameStart) Stem.resize(Dot);
  char Number[24];
  std::snprintf(Number, sizeof Number, "%.2d.wav", Index + 1);
  return Stem + Number;
}

void RemoveOldTrackFile(const std::string& FileName) {
  namespace fs = std::filesystem;
  std::error_code Error;
  const fs::file_status Status = fs::symlink_status(FileName, Error);
  if (Error || !fs::exists(Status)) return;
  if (fs::is_directory(Status)) throw EFCreateError("\"" + FileName + "\" is a folder, not a track file");
  if (!fs::remove(FileName, Error) || Error)
    throw EFCreateError("Unable to delete \"" + FileName + "\": " + Error.message());
}
