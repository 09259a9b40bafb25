#pragma once
// Disc images for tests: a CUE sheet and its BIN, written from a list of tracks. Every audio
// sample tells where it lies (track, frame, sample), so a byte that lands in the wrong place
// shows up in a comparison. Header-only, so that any test binary can write images.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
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

// A frame count as the library packs it: minutes, seconds << 8, frames << 16.
uint32_t Msf(int32_t Frames);



inline DiscSpec StandardDisc() {
  DiscSpec Spec;
  Spec.Title = "Songs of Testing";
  Spec.Performer = "The Fixtures";
  Spec.Catalog = "0123456789012";
  Spec.Tracks = {
      {151, true, "Opening Frame", "The Fixtures", "USABC0000001", false, true},
      {227, true, "Odd Lengths", "Guest Singer", "USABC0000002", true, false},
      {189, true, "", "", "", false, true},
      {160, false, "", "", "", false, false},
  };
  return Spec;
}

inline std::vector<uint8_t> DiscImage::Slice(int32_t First, int32_t Count) const {
  const size_t From = static_cast<size_t>(First) * 2352;
  return std::vector<uint8_t>(Bin.begin() + From, Bin.begin() + From + size_t(Count) * 2352);
}

inline uint32_t Msf(int32_t Frames) {
  return static_cast<uint32_t>(Frames / 4500) | static_cast<uint32_t>((Frames / 75) % 60) << 8 |
         static_cast<uint32_t>(Frames % 75) << 16;
}

inline std::string CueTime(int32_t Frames) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02d:%02d:%02d", Frames / 4500, (Frames / 75) % 60,
                Frames % 75);
  return Text;
}

inline void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream Out(Path, std::ios::binary);
  Out << Text;
  if (!Out) throw std::runtime_error("cannot write " + Path);
}

inline DiscImage WriteDiscImage(const std::string& Folder, const std::string& Name, const DiscSpec& Spec) {
  DiscImage Image;
  Image.CuePath = Folder + "/" + Name + ".cue";
  Image.BinPath = Folder + "/" + Name + ".bin";
  std::string Cue;
  if (!Spec.Catalog.empty()) Cue += "CATALOG " + Spec.Catalog + "\n";
  if (!Spec.Performer.empty()) Cue += "PERFORMER \"" + Spec.Performer + "\"\n";
  if (!Spec.Title.empty()) Cue += "TITLE \"" + Spec.Title + "\"\n";
  Cue += "FILE \"" + Name + ".bin\" BINARY\n";
  int32_t Frame = 0;
  for (size_t T = 0; T < Spec.Tracks.size(); ++T) {
    const TrackSpec& Track = Spec.Tracks[T];
    char Number[24];
    std::snprintf(Number, sizeof Number, "%02zu", T + 1);
    Cue += std::string("  TRACK ") + Number + (Track.Audio ? " AUDIO\n" : " MODE1/2352\n");
    std::string Flags;
    if (Track.CopyPermitted) Flags += " DCP";
    if (Track.PreEmphasis) Flags += " PRE";
    if (!Flags.empty()) Cue += "    FLAGS" + Flags + "\n";
    if (!Track.Isrc.empty()) Cue += "    ISRC " + Track.Isrc + "\n";
    if (!Track.Title.empty()) Cue += "    TITLE \"" + Track.Title + "\"\n";
    if (!Track.Performer.empty()) Cue += "    PERFORMER \"" + Track.Performer + "\"\n";
    Cue += "    INDEX 01 " + CueTime(Frame) + "\n";
    Image.Starts.push_back(Frame);
    for (int32_t F = 0; F < Track.Frames; ++F, ++Frame) {
      for (int S = 0; S < 588; ++S) {
        if (Track.Audio) {
          // Left: the disc frame; right: the track and the sample within the frame.
          const uint16_t Left = static_cast<uint16_t>(Frame);
          const uint16_t Right = static_cast<uint16_t>(((T + 1) << 10) | S);
          Image.Bin.push_back(Left & 0xFF);
          Image.Bin.push_back(Left >> 8);
          Image.Bin.push_back(Right & 0xFF);
          Image.Bin.push_back(Right >> 8);
        } else {
          for (int B = 0; B < 4; ++B) Image.Bin.push_back(static_cast<uint8_t>(0xA5 ^ B));
        }
      }
    }
  }
  WriteText(Image.CuePath, Cue);
  std::ofstream Out(Image.BinPath, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Image.Bin.data()),
            static_cast<std::streamsize>(Image.Bin.size()));
  if (!Out) throw std::runtime_error("cannot write " + Image.BinPath);
  return Image;
}

}  // namespace cddatest
