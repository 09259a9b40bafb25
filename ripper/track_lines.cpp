/*
 * Formats the track list's texts: MSF times as hours, minutes, seconds and frames, and fixed-point
 * numbers. It also blanks control characters in disc text, chooses the ISRC to show, and builds
 * one tab-separated line per table-of-contents entry.
 */
#include "ripper/track_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "media/cd_reader_types.h"

std::string FramesToTimeStr(std::uint32_t Msf, bool WithFrames) {
  const std::int32_t Frames = MsfToFrames(Msf);
  // 270000 frames are one hour at 75 frames a second; Seconds keeps only the part within the hour,
  // so 4500 frames show "0:01:00".
  const std::int32_t Hours = Frames / 270000;
  const std::int32_t Seconds = (Frames / 75) % 3600;
  char Text[48];
  if (WithFrames)
    std::snprintf(Text, sizeof Text, "%d:%02d:%02d.%02d", Hours, Seconds / 60, Seconds % 60, Frames % 75);
  else
    std::snprintf(Text, sizeof Text, "%d:%02d:%02d", Hours, Seconds / 60, Seconds % 60);
  return Text;
}

std::string FixedText(double Value, int Decimals) {
  char Text[64];
  const auto Result = std::to_chars(Text, Text + sizeof Text, Value, std::chars_format::fixed, Decimals);
  // to_chars writes no terminator, so the text is cut at Result.ptr; if it fails, the text is "0".
  return Result.ec == std::errc() ? std::string(Text, Result.ptr) : std::string("0");
}

std::string DiscText(const char* Field, std::size_t Size) {
  if (Field == nullptr) return {};
  // strnlen stops at Size, so a field that fills its buffer with no terminating zero is still read
  // only within it.
  return DiscText(std::string_view(Field, strnlen(Field, Size)));
}

std::string DiscText(std::string_view Text) {
  std::string Clean(Text);
  for (char& C : Clean) {
    const unsigned char U = static_cast<unsigned char>(C);
    // Control bytes, tab among them, become spaces, so disc text can't add columns to the
    // tab-separated line.
    if (U < 0x20 || U == 0x7F) C = ' ';
  }
  return Clean;
}

std::string TrackIsrc(bool CDTextValid, const std::string& CDTextIsrc, const std::string& ReadIsrc) {
  // CD-Text's code wins when valid and non-empty, then the code read from the drive, else "---".
  if (CDTextValid && !CDTextIsrc.empty()) return CDTextIsrc;
  if (!ReadIsrc.empty()) return ReadIsrc;
  return "---";
}

std::string ComposeTrackLine(const CDDA_TOC_ENTRY& Entry, const std::string& Title, const std::string& Isrc) {
  // The byte count is divided by 1024 twice, so the line shows binary megabytes to two decimals.
  const double Megabytes = static_cast<double>(MsfToFrames(Entry.Length)) * CDDA_FRAME_BYTES / 1024.0 / 1024.0;
  char Number[16];
  std::snprintf(Number, sizeof Number, "%.2d", Entry.Track);
  std::string Line = Number;
  Line += '\t' + DiscText(Title);
  Line += '\t' + FramesToTimeStr(Entry.Start, true);
  Line += '\t' + FramesToTimeStr(Entry.Length, true);
  Line += '\t' + FixedText(Megabytes, 2) + " MB";
  Line += std::string("\t") + (Entry.CopyProtected != 0 ? "Yes" : "No");
  Line += std::string("\t") + (Entry.PreEmphasis != 0 ? "Yes" : "No");
  Line += '\t' + DiscText(Isrc);
  return Line;
}

// A negative count gives 0, and one above TocEntryCount gives TocEntryCount.
int ClampTrackCount(std::int32_t Count) { return std::clamp<std::int32_t>(Count, 0, TocEntryCount); }
