#pragma once
// The names the refresher works with, apart from its window: the target a source is
// rendered into, and whether a name marks a file rendered with the equalizer already
// (ResolvesToSource tells whether a target would be the source itself). Plain functions;
// any thread.

#include <string>

#include "app/logic/target_names.h"

enum class TRefreshKind { rkMp3, rkWav };

// The source's folder and base name without its extension (the text after the last '.' of
// the base name, when there is one), then "_EQ." and "Mp3" or "Wav":
// "/m/song.mp3" -> "/m/song_EQ.Mp3", "x.flac" -> "x_EQ.Wav", "/a/b" -> "/a/b_EQ.Mp3".
std::string RefreshTargetName(const std::string& Source, TRefreshKind Kind);

// True when the base name, without its extension, ends in "_EQ" in any case: the file was
// rendered with the equalizer's settings. The folders on the way do not count.
bool IsEqualizedName(const std::string& FileName);
