/*
 * Names a refresh's target beside its source, recognises names already marked as equalized, and
 * tells whether a target would overwrite its source.
 */
#include "app/refresh_target.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

std::string RefreshTargetName(const std::string& Source, TRefreshKind Kind) {
  const fs::path Path(Source);
  fs::path Target = Path.parent_path();
  // song.mp3 with rkMp3 gives song_EQ.Mp3 in the same folder; only the last extension is dropped.
  Target /= Path.stem().string() + (Kind == TRefreshKind::rkMp3 ? "_EQ.Mp3" : "_EQ.Wav");
  return Target.string();
}

bool IsEqualizedName(const std::string& FileName) {
  const std::string Stem = fs::path(FileName).stem().string();
  constexpr std::string_view Mark = "_eq";
  // Case-blind match of the stem's last three characters: song_EQ.Wav is marked, while eq.wav is
  // too short.
  return Stem.size() >= Mark.size() &&
         std::equal(Mark.begin(), Mark.end(), Stem.end() - static_cast<std::ptrdiff_t>(Mark.size()),
                    [](char M, char C) { return M == std::tolower(static_cast<unsigned char>(C)); });
}

bool TargetIsSource(const std::string& Target, const std::string& Source) {
  std::error_code Error;
  if (fs::path(Target).lexically_normal() == fs::path(Source).lexically_normal()) return true;
  // Reached when the normalized paths differ; any error from the check gives false.
  return fs::equivalent(Target, Source, Error) && !Error;
}
