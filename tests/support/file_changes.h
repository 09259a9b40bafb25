#pragma once
// The changes other programs make to a file while it is loaded or read, one table for every
// road that reads one: changes of its facts alone (its mode, a hard link as backup snapshots
// make, its times, an extended attribute as file managers keep ratings), of bytes around its
// audio (a tag appended, a title edited in place), a rename over its name (by the same bytes,
// by a file of another layout), a rewrite of the same file (in its layout: other samples of
// the same length with the date put back, longer, shorter; in another layout; with its audio
// moved further in), a cut (half-way,
// to its header) and a delete. Each waits for the system's coarse clock first, so the change
// moves the file's change time.
//
// The changes write through a TFileFormat: the WAV formats are made here; an MP3 format takes
// the test's encoder (TMp3Encode).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/riff_bytes.h"
#include "support/kept_times.h"

namespace testsupport {

using riffbytes::Bytes;

// The title every file of a TFileFormat carries, which "a title edited in place" rewrites.
inline const std::string kFileTitle = "A title of thirty letters ....";
inline const std::string kEditedTitle = "Another title, as long as it..";

// One format of the table's files.
struct TFileFormat {
  const char* Name;       // "16-bit stereo WAV"
  const char* Extension;  // ".wav"
  // The length of the file a test loads (WriteOriginal); the changes write longer and shorter ones.
  double Seconds = 1.0;
  // A whole file of Seconds of a tone (Tone 0 the original's, 1 another), in the format's own
  // layout or, with OtherLayout, in another one of the same kind of file (another depth,
  // channel count or rate) that the programs take as well. It carries kFileTitle.
  std::function<Bytes(double Seconds, bool OtherLayout, int Tone)> Make;
  // The bytes of a file it made before its audio: what "cut to its header" keeps.
  std::function<std::size_t(const Bytes& File)> HeaderEnd;
  // A file it made with its audio moved further in, behind more header (a chunk, a tag).
  std::function<Bytes(const Bytes& File)> MoveAudio;
};

// What a change does to what a reader of the file reads.
enum class TChangeKind {
  Facts,           // the bytes stay as they are
  AroundAudio,     // bytes outside the audio change, the audio stays
  ReplacedAlike,   // another file of the same bytes now has the name; the old one stays whole
  ReplacedOther,   // another file in another layout now has the name; the old one stays whole
  Rewritten,       // the file itself holds other samples in its layout
  RewrittenOther,  // the file itself holds another layout
  Cut,             // the file itself ends before its audio does
  Deleted,         // nothing has the name any more; the file stays whole for who holds it open
};

struct TFileChange {
  const char* Name;
  TChangeKind Kind;
  // Makes the change of File, a file Format made (WriteOriginal).
  std::function<void(const std::string& File, const TFileFormat& Format)> Make;
};

// --- Files -----------------------------------------------------------------------------------

// Frames of a tone of Channels channels at Rate, never silent, as 16-bit samples.
inline std::vector<std::int16_t> ToneSamples(std::uint32_t Rate, int Channels, double Seconds, int Tone) {
  const auto Frames = static_cast<std::size_t>(std::lround(Seconds * Rate));
  const double Hz = Tone == 0 ? 440.0 : 1250.0;
  std::vector<std::int16_t> S(Frames * static_cast<std::size_t>(Channels));
  for (std::size_t F = 0; F < Frames; ++F)
    for (int C = 0; C < Channels; ++C)
      S[F * Channels + C] = static_cast<std::int16_t>((9000 - 2000 * C) * std::sin(2 * M_PI * Hz * F / Rate) + 500);
  return S;
}

// A WAV file of a tone with its title in a LIST chunk and a DISP chunk before its data, so a
// reader of it walks over both to its audio.
inline Bytes WavOf(std::uint16_t Bits, std::uint16_t Channels, std::uint32_t Rate, double Seconds, int Tone) {
  using namespace riffbytes;
  Bytes Data;
  for (std::int16_t V : ToneSamples(Rate, Channels, Seconds, Tone)) {
    if (Bits == 8)
      Data.push_back(static_cast<std::uint8_t>((V >> 8) + 128));
    else
      Put16(Data, static_cast<std::uint16_t>(V));
  }
  const Bytes Disp = DispChunk(1, Bytes{'d', 'i', 's', 'p', 0, 0});
  return Riff("WAVE", Cat({Chunk("fmt ", FmtBody(Pcm(Bits, Channels, Rate))), InfoList({{"INAM", kFileTitle}}), Disp,
                           Chunk("data", Data)}));
}

// Where the data chunk's body of a WAV file begins (its size when it has none).
inline std::size_t WavDataStart(const Bytes& File) {
  for (std::size_t P = 12; P + 8 <= File.size();) {
    const std::uint32_t Size = File[P + 4] | File[P + 5] << 8 | File[P + 6] << 16 | std::uint32_t{File[P + 7]} << 24;
    if (std::memcmp(&File[P], "data", 4) == 0) return P + 8;
    P += 8 + Size + (Size & 1);
  }
  return File.size();
}

// A chunk of 100 bytes put before the first chunk after "fmt " of a WAV file.
inline Bytes WavWithChunkBeforeAudio(const Bytes& File) {
  const std::uint32_t FmtSize = File[16] | File[17] << 8 | File[18] << 16 | std::uint32_t{File[19]} << 24;
  const std::size_t After = 12 + 8 + FmtSize + (FmtSize & 1);
  const Bytes Junk = riffbytes::Chunk("JUNK", Bytes(100, 0));
  Bytes Moved(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(After));
  Moved.insert(Moved.end(), Junk.begin(), Junk.end());
  Moved.insert(Moved.end(), File.begin() + static_cast<std::ptrdiff_t>(After), File.end());
  const std::uint32_t Riff = static_cast<std::uint32_t>(Moved.size() - 8);
  for (int I = 0; I < 4; ++I) Moved[4 + I] = static_cast<std::uint8_t>(Riff >> (8 * I));
  return Moved;
}

// 16-bit stereo at 44.1 kHz; its other layout 8-bit stereo.
inline TFileFormat Wav16Stereo(double Seconds = 1.0) {
  return {"16-bit stereo WAV", ".wav", Seconds,
          [](double S, bool Other, int Tone) { return WavOf(Other ? 8 : 16, 2, 44100, S, Tone); }, &WavDataStart,
          &WavWithChunkBeforeAudio};
}

// 8-bit mono at 22.05 kHz; its other layout 16-bit mono.
inline TFileFormat Wav8Mono(double Seconds = 1.0) {
  return {"8-bit mono WAV", ".wav", Seconds,
          [](double S, bool Other, int Tone) { return WavOf(Other ? 16 : 8, 1, 22050, S, Tone); }, &WavDataStart,
          &WavWithChunkBeforeAudio};
}

// An MP3 stream of 16-bit PCM of Channels channels at Rate, as the test's encoder makes it.
using TMp3Encode = std::function<Bytes(std::uint32_t Rate, int Channels, const std::vector<std::int16_t>& Pcm)>;

// An ID3v1 tag holding Title.
inline Bytes Id3v1Tag(const std::string& Title) {
  Bytes Tag(128, 0);
  std::memcpy(Tag.data(), "TAG", 3);
  std::memcpy(Tag.data() + 3, Title.data(), std::min<std::size_t>(Title.size(), 30));
  Tag[127] = 255;
  return Tag;
}

// The length of the MPEG audio frame whose header begins File (0 when none does).
inline std::size_t FirstFrameLength(const Bytes& File) {
  if (File.size() < 4 || File[0] != 0xFF || (File[1] & 0xE0) != 0xE0) return 0;
  const bool Mpeg1 = ((File[1] >> 3) & 3) == 3;
  static constexpr int Kbps[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  static constexpr int Rates[3] = {44100, 48000, 32000};
  const int Rate = Rates[(File[2] >> 2) & 3] / (Mpeg1 ? 1 : 2);
  const int Bitrate = Kbps[Mpeg1 ? 0 : 1][File[2] >> 4] * 1000;
  return static_cast<std::size_t>((Mpeg1 ? 144 : 72) * Bitrate / Rate + ((File[2] >> 1) & 1));
}

// Stereo at 44.1 kHz with an ID3v1 tag; its other layout stereo at 22.05 kHz. Its header is its
// first frame (the encoder's Info frame).
inline TFileFormat Mp3Format(TMp3Encode Encode, double Seconds = 1.0) {
  return {"MP3", ".mp3", Seconds,
          [Encode](double S, bool Other, int Tone) {
            const std::uint32_t Rate = Other ? 22050 : 44100;
            Bytes File = Encode(Rate, 2, ToneSamples(Rate, 2, S, Tone));
            const Bytes Tag = Id3v1Tag(kFileTitle);
            File.insert(File.end(), Tag.begin(), Tag.end());
            return File;
          },
          &FirstFrameLength,
          [](const Bytes& File) {
            // An ID3v2 tag of 100 bytes in front.
            Bytes Moved = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 90};
            Moved.resize(100, 0);
            Moved.insert(Moved.end(), File.begin(), File.end());
            return Moved;
          }};
}

// The file a test loads: Format's own layout, its first tone, Format.Seconds long.
inline void WriteOriginal(const TFileFormat& Format, const std::string& File) {
  riffbytes::WriteFile(File, Format.Make(Format.Seconds, false, 0));
}

// --- Changes ---------------------------------------------------------------------------------

// The link a change makes beside File (File + ".link"); the test removes it (RemoveBeside).
inline std::string LinkBeside(const std::string& File) { return File + ".link"; }
// Where a file renamed over File is written first.
inline std::string NewBeside(const std::string& File) { return File + ".new"; }
inline void RemoveBeside(const std::string& File) {
  std::filesystem::remove(LinkBeside(File));
  std::filesystem::remove(NewBeside(File));
}

inline void AppendTag(const std::string& File) {
  const std::string Tag = "TAG" + std::string(125, 'x');
  std::ofstream(File, std::ios::binary | std::ios::app).write(Tag.data(), static_cast<std::streamsize>(Tag.size()));
}

// Writes Bytes over the file itself from its start in one write, then cuts it to their size:
// the same file (inode), never empty on the way as a truncating open would leave it.
inline void WriteInPlace(const std::string& File, const Bytes& New) {
  const int Fd = ::open(File.c_str(), O_WRONLY);
  ASSERT_GE(Fd, 0) << File;
  EXPECT_EQ(static_cast<ssize_t>(New.size()), ::pwrite(Fd, New.data(), New.size(), 0)) << File;
  EXPECT_EQ(0, ::ftruncate(Fd, static_cast<off_t>(New.size()))) << File;
  ::close(Fd);
}

inline void EditTitleInPlace(const std::string& File) {
  Bytes B = riffbytes::ReadFile(File);
  const auto At = std::search(B.begin(), B.end(), kFileTitle.begin(), kFileTitle.end());
  ASSERT_NE(At, B.end()) << File << " holds no title";
  std::copy(kEditedTitle.begin(), kEditedTitle.end(), At);
  WriteInPlace(File, B);
}

inline void RenameOver(const std::string& File, const Bytes& New) {
  riffbytes::WriteFile(NewBeside(File), New);
  std::filesystem::rename(NewBeside(File), File);
}

// The whole table, in the order of the list above.
inline std::vector<TFileChange> FileChanges() {
  namespace fs = std::filesystem;
  using K = TChangeKind;
  using F = const TFileFormat&;
  const auto Rewrite = [](double Times) {
    return [Times](const std::string& File, F Format) { WriteInPlace(File, Format.Make(Format.Seconds * Times, false, 1)); };
  };
  return {
      {"its mode changed", K::Facts,
       [](const std::string& File, F) { fs::permissions(File, fs::perms::owner_read | fs::perms::owner_write); }},
      {"a hard link made beside it", K::Facts, [](const std::string& File, F) { fs::create_hard_link(File, LinkBeside(File)); }},
      {"touched", K::Facts, [](const std::string& File, F) { fs::last_write_time(File, fs::file_time_type::clock::now()); }},
      {"an attribute set", K::Facts, [](const std::string& File, F) { ::setxattr(File.c_str(), "user.rating", "5", 1, 0); }},
      {"a tag appended after its audio", K::AroundAudio, [](const std::string& File, F) { AppendTag(File); }},
      {"its title edited in place", K::AroundAudio, [](const std::string& File, F) { EditTitleInPlace(File); }},
      {"renamed over by the same bytes", K::ReplacedAlike,
       [](const std::string& File, F) { RenameOver(File, riffbytes::ReadFile(File)); }},
      {"renamed over by another layout", K::ReplacedOther,
       [](const std::string& File, F Format) { RenameOver(File, Format.Make(Format.Seconds, true, 1)); }},
      {"rewritten in its layout at its length, its date put back", K::Rewritten,
       [](const std::string& File, F Format) {
         ChangeKeepingTimes(File, [&] { WriteInPlace(File, Format.Make(Format.Seconds, false, 1)); });
       }},
      {"rewritten in its layout longer", K::Rewritten, Rewrite(3.0)},
      {"rewritten in its layout shorter", K::Rewritten, Rewrite(0.5)},
      {"rewritten in another layout", K::RewrittenOther,
       [](const std::string& File, F Format) { WriteInPlace(File, Format.Make(Format.Seconds, true, 1)); }},
      {"its audio moved further in", K::RewrittenOther,
       [](const std::string& File, F Format) { WriteInPlace(File, Format.MoveAudio(riffbytes::ReadFile(File))); }},
      {"cut half-way", K::Cut, [](const std::string& File, F) { fs::resize_file(File, fs::file_size(File) / 2); }},
      {"cut to its header", K::Cut,
       [](const std::string& File, F Format) { fs::resize_file(File, Format.HeaderEnd(riffbytes::ReadFile(File))); }},
      {"deleted", K::Deleted, [](const std::string& File, F) { fs::remove(File); }},
  };
}

// Makes Change of File, a file Format made, once its change time can move.
inline void MakeChange(const TFileChange& Change, const std::string& File, const TFileFormat& Format) {
  struct stat Before {};
  ASSERT_EQ(0, ::stat(File.c_str(), &Before)) << File;
  AwaitNewChangeTime(Before);
  Change.Make(File, Format);
}

// The changes that leave the file's bytes as they were, or change them only around its audio:
// of any file, whatever its format.
inline std::vector<TFileChange> LayoutKeepingChanges() {
  std::vector<TFileChange> Kept;
  for (TFileChange& Change : FileChanges())
    if (Change.Kind == TChangeKind::Facts || Change.Name == std::string("a tag appended after its audio"))
      Kept.push_back(std::move(Change));
  return Kept;
}

// The changes of any file after which a reader that holds it open reads on what it read:
// those of LayoutKeepingChanges(), the rename-overs and the delete.
inline std::vector<TFileChange> ReadKeepingChanges() {
  std::vector<TFileChange> Kept = LayoutKeepingChanges();
  for (TFileChange& Change : FileChanges())
    if (Change.Kind == TChangeKind::ReplacedAlike || Change.Kind == TChangeKind::ReplacedOther ||
        Change.Kind == TChangeKind::Deleted)
      Kept.push_back(std::move(Change));
  return Kept;
}

// Makes a change of ReadKeepingChanges() of File, a file of any format: a file renamed over it
// in another layout is no audio file at all.
inline void MakeChange(const TFileChange& Change, const std::string& File) {
  static const TFileFormat Any{"any", "", 0, [](double, bool, int) { return Bytes(64, 'x'); }, {}, {}};
  MakeChange(Change, File, Any);
}

}  // namespace testsupport
