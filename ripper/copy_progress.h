#pragma once
// The arithmetic of the copy dialog's progress: frames done of the track and of the job,
// elapsed time of both, and the texts of percent, speed, time and remaining time. Plain,
// so every edge (the first tick, an empty entry) is tested without a window or a drive.

#include <cstdint>
#include <string>

// "%.1f %" of Position of Max; "0.0 %" for an empty range.
std::string PercentText(std::int64_t Position, std::int64_t Max);
// The copy speed in multiples of single speed (176400 bytes a second) from Frames read in
// ElapsedMs: "8.0 X"; "0.0 X" before any time has passed.
std::string SpeedText(std::int64_t Frames, std::int64_t ElapsedMs);
// Time still needed when Position of Max took ElapsedMs, never negative; 0 while nothing
// is done yet (no estimate).
std::int64_t RemainingMs(std::int64_t ElapsedMs, std::int64_t Max, std::int64_t Position);

// One gauge's texts.
struct TProgressTexts {
  std::string Percent;
  std::string Speed;
  std::string Time;
  std::string Remaining;
};
TProgressTexts ProgressTexts(std::int64_t Position, std::int64_t Max, std::int64_t ElapsedMs);

// The state of a copy job's two gauges, updated from the reader's frames and the clock.
class TCopyProgress {
 public:
  // A new job of JobFrames frames.
  void StartJob(std::int64_t JobFrames);
  // A new track of TrackFrames frames (its gauge at 0).
  void StartTrack(std::int64_t TrackFrames);
  // The track started copying at NowMs.
  void CopyStarted(std::uint64_t NowMs);
  // At NowMs, DoneFrames of the track are read.
  void Update(std::uint64_t NowMs, std::int64_t DoneFrames);
  // The track is read to its end (the job gauge gets the rest of it too).
  void TrackComplete();
  // The job is complete.
  void JobComplete() { jobPosition_ = jobMax_; }

  std::int64_t TrackPosition() const { return trackPosition_; }
  std::int64_t TrackMax() const { return trackMax_; }
  std::int64_t JobPosition() const { return jobPosition_; }
  std::int64_t JobMax() const { return jobMax_; }
  std::int64_t JobElapsedMs() const { return totalElapsed_; }
  TProgressTexts TrackTexts() const { return ProgressTexts(trackPosition_, trackMax_, lastElapsed_); }
  TProgressTexts JobTexts() const { return ProgressTexts(jobPosition_, jobMax_, totalElapsed_); }

 private:
  std::int64_t trackMax_ = 0;
  std::int64_t trackPosition_ = 0;
  std::int64_t jobMax_ = 0;
  std::int64_t jobPosition_ = 0;
  std::uint64_t startMs_ = 0;
  std::int64_t lastElapsed_ = 0;
  std::int64_t totalElapsed_ = 0;
};
