#include "ripper/drive_controls.h"

#include <algorithm>

#include "media/cd_reader_types.h"

std::optional<TPlayRange> PlayRun(const std::vector<TPlayLine>& Lines) {
  std::optional<TPlayRange> Run;
  std::int64_t Frames = 0;
  for (const TPlayLine& Line : Lines) {
    const bool Takes = Line.Selected && Line.Audio;
    if (!Takes) {
      if (Run) break;
      continue;
    }
    if (!Run) Run = TPlayRange{Line.StartMsf, 0};
    Frames += MsfToFrames(Line.LengthMsf);
  }
  if (Run) Run->LengthMsf = FramesToMsf(static_cast<std::int32_t>(std::min<std::int64_t>(Frames, 255 * 4500)));
  return Run;
}

int PrevTrackIndex(std::int32_t CurrentTrack, int Count) {
  if (Count <= 0) return -1;
  if (CurrentTrack >= 2 && CurrentTrack <= Count) return CurrentTrack - 2;
  return Count - 1;
}

int NextTrackIndex(std::int32_t CurrentTrack, int Count) {
  if (Count <= 0) return -1;
  if (CurrentTrack >= 1 && CurrentTrack < Count) return CurrentTrack;
  return 0;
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
  C.Copy = C.Copy && HasLines;
  C.Isrc = C.Isrc && HasLines && IsrcSupported;
  return C;
}
