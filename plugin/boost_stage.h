#pragma once
// The output stage after the limiter: plain truncation to 16 bits, or the Boosted output, a
// 250 Hz low-shelf cut followed by a table that adds gain below 20000 and bends softly into
// a sine arc above it. Used only by the audio thread that owns the engine; the table is built
// once and only read afterwards.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin/filters.h"

namespace vivifier {

// Truncation toward zero into the 16-bit range; NaN gives 0. Per sample, so inline, and
// truncated by the conversion rather than a library call.
inline std::int16_t SaturateToInt16(double X) {
  if (!(X == X)) return 0;
  if (X >= 32767.0) return 32767;
  if (X <= -32768.0) return -32768;
  return static_cast<std::int16_t>(static_cast<int>(X));
}

class BoostStage {
 public:
  static constexpr int kTableLimit = 32766;

  BoostStage() { BuildBoostTable(4.0); }

  // Gain Db, held to 1..10 dB, for the linear part of the table.
  void BuildBoostTable(double Db);
  // The shelf constants for Rate: b is the leak of the running sum (corner 250 Hz), c the
  // share of it taken away.
  void Design(double Rate);

  // The channel's shelf state, the leaky sum of its past outputs.
  double Shelf(int Channel) const { return state_[Channel]; }
  // Both shelves as before the first output.
  void ClearShelf() { state_ = {}; }

  // F(Index) for Index in −32766..32766; other indices are held to that range.
  std::int16_t Table(std::int32_t Index) const;

  // Frames pairs of limiter outputs (channel c in half c, c < Channels) through each
  // channel's shelf and the table into channel c of Frames interleaved frames of Stride
  // samples. The two channels' shelves run side by side in registers.
  template <int Channels>
  void BoostRun(const ChannelPair* Out, std::int16_t* Samples, int Frames, int Stride) {
    ChannelPair s = {state_[0], state_[1]};
    for (int f = 0; f < Frames; ++f) {
      std::int16_t* frame = Samples + static_cast<std::ptrdiff_t>(f) * Stride;
      // A NaN must not settle in the running sum, where it would silence the channel for good.
      const ChannelPair o = Out[f] == Out[f] ? Out[f] : ChannelPair{0.0, 0.0};
      const ChannelPair x = o - c_ * b_ * s;
      s = b_ * s + o;
      // The index rounded up and held to the table, both channels at once.
      const ChannelPair held = x < -kLimit ? -kLimit : x > kLimit ? kLimit : x;
      const ChannelPair truncated = __builtin_convertvector(__builtin_convertvector(held, IndexPair), ChannelPair);
      const ChannelPair up = held > truncated ? truncated + 1.0 : truncated;
      const IndexPair index = __builtin_convertvector(up, IndexPair);
      for (int c = 0; c < Channels; ++c) frame[c] = table_[kTableLimit + index[c]];
    }
    for (int c = 0; c < Channels; ++c) state_[c] = s[c];
  }

 private:
  using IndexPair = std::int32_t __attribute__((vector_size(8)));
  static constexpr double kLimit = kTableLimit;

  std::array<std::int16_t, 2 * kTableLimit + 1> table_{};
  std::array<double, 2> state_{};
  double b_ = 0.0;
  double c_ = 0.0;
};

}  // namespace vivifier
