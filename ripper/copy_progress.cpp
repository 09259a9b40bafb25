/*
 * Keeps a copy job's two gauges, counted in frames and milliseconds, and turns any position,
 * maximum and elapsed time into the four texts a gauge shows. StartJob and StartTrack reset the
 * counters, and CopyStarted sets the time the track's clock counts from. Each Update sets the
 * track position to the frames read so far and adds only the change to the job position, so the
 * job gauge moves with the track without counting a frame twice. Time works the same way: the
 * track keeps its own elapsed time, and the job total grows by each tick's difference.
 */
#include "ripper/copy_progress.h"

#include <algorithm>

#include "engine/text_format.h"
#include "outside/include/cdda_api.h"
#include "ripper/track_lines.h"

namespace {
constexpr double SingleSpeedBytesPerSecond = 176400.0;
}

std::string PercentText(std::int64_t Position, std::int64_t Max) {
  const double Percent = Max > 0 ? static_cast<double>(Position) * 100.0 / static_cast<double>(Max) : 0.0;
  return FixedText(Percent, 1) + " %";
}

std::string SpeedText(std::int64_t Frames, std::int64_t ElapsedMs) {
  if (ElapsedMs <= 0) return FixedText(0.0, 1) + " X";
  // Bytes read per second divided by the single-speed rate: a rate of 705600 bytes a second reads
  // as "4.0 X".
  const double BytesPerSecond = static_cast<double>(Frames) * CDDA_FRAME_BYTES / (static_cast<double>(ElapsedMs) / 1000.0);
  return FixedText(BytesPerSecond / SingleSpeedBytesPerSecond, 1) + " X";
}

std::int64_t RemainingMs(std::int64_t ElapsedMs, std::int64_t Max, std::int64_t Position) {
  if (Position <= 0 || ElapsedMs <= 0 || Max <= Position) return 0;
  // Elapsed x Max / Position fits 64 bits for any CD (frames below 2^19, ms below 2^40).
  return std::max<std::int64_t>(0, ElapsedMs * Max / Position - ElapsedMs);
}

TProgressTexts ProgressTexts(std::int64_t Position, std::int64_t Max, std::int64_t ElapsedMs) {
  TProgressTexts T;
  T.Percent = PercentText(Position, Max);
  T.Speed = SpeedText(Position, ElapsedMs);
  T.Time = MillisecondsToTextWithMs(std::max<std::int64_t>(ElapsedMs, 0));
  T.Remaining = MillisecondsToTextWithMs(RemainingMs(ElapsedMs, Max, Position));
  return T;
}

void TCopyProgress::StartJob(std::int64_t JobFrames) {
  jobMax_ = std::max<std::int64_t>(JobFrames, 0);
  jobPosition_ = 0;
  totalElapsed_ = 0;
  lastElapsed_ = 0;
}

void TCopyProgress::StartTrack(std::int64_t TrackFrames) {
  trackMax_ = std::max<std::int64_t>(TrackFrames, 0);
  trackPosition_ = 0;
}

void TCopyProgress::CopyStarted(std::uint64_t NowMs) {
  startMs_ = NowMs;
  lastElapsed_ = 0;
}

void TCopyProgress::Update(std::uint64_t NowMs, std::int64_t DoneFrames) {
  const std::int64_t Elapsed = NowMs >= startMs_ ? static_cast<std::int64_t>(NowMs - startMs_) : 0;
  // Only the growth since the last tick is added, so the job total keeps earlier tracks' time
  // while the track's clock restarts at CopyStarted.
  totalElapsed_ += Elapsed - lastElapsed_;
  lastElapsed_ = Elapsed;
  const std::int64_t Done = std::clamp<std::int64_t>(DoneFrames, 0, trackMax_);
  // The job moves by the track's change since the last tick, which is negative if fewer frames are
  // reported; the clamp keeps it within 0..jobMax_.
  jobPosition_ = std::clamp<std::int64_t>(jobPosition_ + Done - trackPosition_, 0, jobMax_);
  trackPosition_ = Done;
}

void TCopyProgress::TrackComplete() {
  // Adds the track's frames not yet reported, so the job gauge reaches the track's end even when
  // the last Update fell short of it.
  jobPosition_ = std::min(jobPosition_ + trackMax_ - trackPosition_, jobMax_);
  trackPosition_ = trackMax_;
}
