#pragma once
// A track of single-sample clicks, for the roads that must keep every frame of a file where
// it was: one click every tenth of a second, and the last two 300 and 5 frames before the
// end, where a delay that is not flushed cuts them off.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace apptest {

// The frames of the clicks in a track of Frames frames at 44.1 kHz.
inline std::vector<std::size_t> ClickFrames(std::size_t Frames) {
  std::vector<std::size_t> At;
  for (std::size_t F = 2205; F + 4410 < Frames; F += 4410) At.push_back(F);
  At.push_back(Frames - 300);
  At.push_back(Frames - 5);
  return At;
}

// Frames of 16-bit stereo silence with a click of Height in both channels at each of
// ClickFrames.
inline std::vector<std::int16_t> ClickTrack(std::size_t Frames, std::int16_t Height = 4000) {
  std::vector<std::int16_t> Pcm(2 * Frames, 0);
  for (std::size_t F : ClickFrames(Frames)) Pcm[2 * F] = Pcm[2 * F + 1] = Height;
  return Pcm;
}

// The clicks of a track of Frames frames that Out (16-bit stereo) does not hold Offset frames
// later: a click is there when the left channel's loudest sample within 100 frames of its
// place is at its place and louder than 1000.
inline std::vector<std::size_t> MissedClicks(const std::vector<std::int16_t>& Out, std::size_t Frames,
                                             std::size_t Offset) {
  const std::size_t OutFrames = Out.size() / 2;
  std::vector<std::size_t> Missed;
  for (std::size_t F : ClickFrames(Frames)) {
    const std::size_t At = F + Offset;
    if (At >= OutFrames) {
      Missed.push_back(F);
      continue;
    }
    const std::size_t From = At > 100 ? At - 100 : 0, To = std::min(OutFrames, At + 101);
    std::size_t Loudest = From;
    for (std::size_t I = From; I < To; ++I)
      if (std::abs(Out[2 * I]) > std::abs(Out[2 * Loudest])) Loudest = I;
    if (Loudest != At || std::abs(Out[2 * At]) <= 1000) Missed.push_back(F);
  }
  return Missed;
}

// The frame of the loudest left-channel sample of Out among its first Frames frames.
inline std::size_t LoudestFrame(const std::vector<std::int16_t>& Out, std::size_t Frames) {
  std::size_t Loudest = 0;
  for (std::size_t I = 0; I < std::min(Frames, Out.size() / 2); ++I)
    if (std::abs(Out[2 * I]) > std::abs(Out[2 * Loudest])) Loudest = I;
  return Loudest;
}

}  // namespace apptest
