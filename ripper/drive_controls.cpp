/*
 * Decides what the drive buttons do from plain data. PlayRun sums the lengths of the first block
 * of consecutive selected audio lines into one range, and PrevTrackIndex and NextTrackIndex search
 * the audio flags in a ring for a neighbouring audio entry. DriveControlsFor maps a drive state to
 * the controls it enables.
 */
#include "ripper/drive_controls.h"

#include <algorithm>

#include "media/cd_reader_types.h"

namespace {
// The longest play a packed MSF holds: 255 minutes of 60 s of 75 frames.
constexpr std::int64_t MaxPlayFrames = 255 * 60 * 75;
}  // namespace

std::optional<TPlayRange> PlayRun(const std::vector<TPlayLine>& Lines) {
  std::optional<TPlayRange> Run;
  std::int64_t Frames = 0;
  for (const TPlayLine& Line : Lines) {
    const bool Takes = Line.Selected && Line.Audio;
    if (!Takes) {
      // A line outside the run ends the search once a run has begun; unselected or data lines
      // before it are skipped.
      if (Run) break;
      continue;
    }
    if (!Run) Run = TPlayRange{Line.StartMsf, 0};
    Frames += MsfToFrames(Line.LengthMsf);
  }
  // The sum is capped at what a packed MSF can hold, so an overlong run still plays, shortened.
  if (Run) Run->LengthMsf = FramesToMsf(static_cast<std::int32_t>(std::min<std::int64_t>(Frames, MaxPlayFrames)));
  return Run;
}

namespace {

// The first audio entry from From on, going by Step and wrapping round; -1 without any.
int AudioEntryFrom(int From, int Step, const std::vector<bool>& Audio) {
  const int Count = static_cast<int>(Audio.size());
  // Adding Count before the modulo keeps the index in 0..Count-1 for a step of -1; Count steps
  // visit every entry exactly once.
  for (int N = 0, I = From; N < Count; ++N, I = (I + Step + Count) % Count) {
    if (Audio[static_cast<std::size_t>(I)]) return I;
  }
  return -1;
}

}  // namespace

int PrevTrackIndex(std::int32_t CurrentTrack, const std::vector<bool>& Audio) {
  const int Count = static_cast<int>(Audio.size());
  if (Count == 0) return -1;
  // Tracks count from 1, so entry CurrentTrack - 2 is the one before the current track: track 3
  // searches backward from entry 1. Track 1, or a track out of range, starts from the last entry.
  const int From = CurrentTrack >= 2 && CurrentTrack <= Count ? CurrentTrack - 2 : Count - 1;
  return AudioEntryFrom(From, -1, Audio);
}

int NextTrackIndex(std::int32_t CurrentTrack, const std::vector<bool>& Audio) {
  const int Count = static_cast<int>(Audio.size());
  if (Count == 0) return -1;
  // Entry CurrentTrack is the one after the current track: track 3 starts at entry 3. The last
  // track, or a track out of range, starts again at entry 0.
  const int From = CurrentTrack >= 1 && CurrentTrack < Count ? CurrentTrack : 0;
  return AudioEntryFrom(From, 1, Audio);
}

TDriveControls DriveControlsFor(std::uint8_t State, bool HasLines, bool IsrcSupported) {
  TDriveControls C;
  switch (State) {
    case 1:
      C.Copy = C.Isrc = C.Play = C.Eject = true;
      break;
    case 2:
      C.Copy = C.Isrc = C.PrevNextStop = C.Eject = true;
      break;
    case 3:
    case 4:
    case 5:
      C.Eject = true;
      break;
    default:
      break;
  }
  // The state may enable Copy and Isrc, but both stay off without lines, and Isrc also needs drive
  // support.
  C.Copy = C.Copy && HasLines;
  C.Isrc = C.Isrc && HasLines && IsrcSupported;
  return C;
}
