#pragma once
// Disc images for tests: a CUE sheet and its BIN, written from a list of tracks. Every audio
// sample tells where it lies (track, frame, sample), so a byte that lands in the wrong place
// shows up in a comparison.

#include <cstdint>
#include <string>
#include <vector>

namespace cddatest {

struct TrackSpec {
  int32_t Frames = 0;
  bool Audio = true;
  std::string Title;
  std::string Performer;
  std::string Isrc;
  bool PreEmphasis = false;
  bool CopyPermitted = false;
};

struct DiscSpec {
  std::string Title;
  std::string Performer;
  std::string Catalog;
  std::vector<TrackSpec> Tracks;
};

// The disc most tests use: three audio tracks of odd lengths with CD-Text, ISRCs and flags,
// and a data track at the end.
DiscSpec StandardDisc();

struct DiscImage {
  std::string CuePath;
  std::string BinPath;
  std::vector<uint8_t> Bin;
  std::vector<int32_t> Starts; // first frame of each track
  // The BIN bytes of frames [First, First + Count).
  std::vector<uint8_t> Slice(int32_t First, int32_t Count) const;
};

// Writes Folder/Name.cue and Folder/Name.bin.
DiscImage WriteDiscImage(const std::string& Folder, const std::string& Name, const DiscSpec& Spec);

// Writes only a sheet (for hostile images).
void WriteText(const std::string& Path, const std::string& Text);

// "mm:ss:ff" of a frame count.
std::string CueTime(int32_t Frames);

}  // namespace cddatest
