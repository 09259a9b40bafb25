/*
 * Names the refresh target from its source, and checks, ignoring case, whether a stem already ends
 * in the equalized mark.
 */
#include "app/logic/refresh_target.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

std::string RefreshTargetName(const std::string& Source, TRefreshKind Kind) {
  return ReplaceExtension(Source, Kind == TRefreshKind::rkMp3 ? "_EQ.Mp3" : "_EQ.Wav");
}

bool IsEqualizedName(const std::string& FileName) {
  const std::string Stem = fs::path(FileName).stem().string();
  constexpr std::string_view Mark = "_eq";
  // Only the stem's last three characters, lowered, meet the mark: "a/b_Eq.wav" has stem "b_Eq"
  // and matches.
  return Stem.size() >= Mark.size() &&
         std::equal(Mark.begin(), Mark.end(), Stem.end() - static_cast<std::ptrdiff_t>(Mark.size()),
                    [](char M, char C) { return M == std::tolower(static_cast<unsigned char>(C)); });
}
