#pragma once
// The decisions behind the main window's drive buttons, as plain functions: which run of
// selected tracks Play plays, which track Prev and Next play, and which controls the
// drive's state enables.

#include <cstdint>
#include <optional>
#include <vector>

// One line of the track list as Play sees it.
struct TPlayLine {
  bool Selected = false;
  bool Audio = false;
  std::uint32_t StartMsf = 0;
  std::uint32_t LengthMsf = 0;
};

// Start and length (packed MSF) of a play on the drive.
struct TPlayRange {
  std::uint32_t StartMsf = 0;
  std::uint32_t LengthMsf = 0;
  bool operator==(const TPlayRange&) const = default;
};

// The first run of consecutive selected audio lines: from the start of its first line for
// the sum of their lengths. Nothing when no audio line is selected.
std::optional<TPlayRange> PlayRun(const std::vector<TPlayLine>& Lines);

// The entry index Prev / Next plays for the drive's current track (from 1), Audio telling
// which entries are audio tracks: the audio track before (the last one from the first) /
// after (the first one after the last). Data tracks are passed over, since the drive can't
// play them. -1 when there is no audio track.
int PrevTrackIndex(std::int32_t CurrentTrack, const std::vector<bool>& Audio);
int NextTrackIndex(std::int32_t CurrentTrack, const std::vector<bool>& Audio);

// The drive state of an open tray.
constexpr std::uint8_t TrayOpenState = 5;

// What the status poll enables for a drive state (1 stopped, 2 playing, 3 seeking,
// 4 paused, 5 tray open, 0 anything else).
struct TDriveControls {
  bool Copy = false;  // "&Copy Tracks" and CopyBtn
  bool Isrc = false;  // "Read ISRC-Code"
  bool Play = false;
  bool PrevNextStop = false;
  bool Eject = false;
  bool operator==(const TDriveControls&) const = default;
};
// Copying and reading codes also need lines in the list, and reading codes a drive that
// can read them.
TDriveControls DriveControlsFor(std::uint8_t State, bool HasLines, bool IsrcSupported);
