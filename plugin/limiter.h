#pragma once
// The 512-sample look-ahead limiter that ends the effect chain. It finds the smallest gain
// any sample in the coming 512 needs (a minimum tree over 512 leaves) and applies the mean
// of those minima, so the delayed output never exceeds the 16-bit range. One limiter serves
// both channels. Used only by the audio thread that owns the engine.

#include <algorithm>
#include <array>
#include <cstdint>

#include "plugin/filters.h"

namespace vivifier {

class LookAheadLimiter {
 public:
  static constexpr int kLength = 512;
  static constexpr double kThreshold = 32685.78431372549;

  LookAheadLimiter() { ResetLimiter(); }

  // Every tree node back to 1.0, hold, history and sum to their start values, delay lines
  // silent.
  void ResetLimiter();
  // Silences the delay lines and keeps the gain state.
  void ClearDelay();

  // One frame: P is the chain's peak for this frame, Y the chain values (Y[1] unused for
  // mono); Out receives the delayed values scaled by the limiter gain.
  template <int Channels>
  void Step(double P, const double* Y, double* Out) {
    const ChannelPair y = {Y[0], Channels == 2 ? Y[1] : 0.0};
    ChannelPair out;
    Run<Channels>(&P, &y, &out, 1);
    for (int c = 0; c < Channels; ++c) Out[c] = out[c];
  }

  // Frames frames as Step runs them one by one: Peaks the chain's peak of each, Y its values
  // (channel c in half c, c < Channels), Out the delayed values scaled by the limiter gain
  // (it may be Y). The position, hold and sum live in locals for the block, so the sum's
  // running total is one addition per frame rather than a trip through memory.
  template <int Channels>
  void Run(const double* Peaks, const ChannelPair* Y, ChannelPair* Out, int Frames) {
    int pos = position_;
    int hold = hold_;
    double sum = sum_;
    double gain = sum / 511.0;
    for (int f = 0; f < Frames; ++f) {
      const double p = Peaks[f];
      const int leaf = kLength + pos;
      const bool loud = p > kThreshold;
      const double value = loud ? kThreshold / p : 1.0;
      hold = loud ? 1020 : hold > 0 ? hold - 1 : 0;
      if (loud || hold > 0) {
        const double m = tree_[1];
        // Every node always holds the minimum of its children (a leaf changes without a walk
        // only from 1.0 to 1.0, once the hold has run out and the whole tree is 1.0), so the
        // walk ends where a node keeps its value: nothing above it changes either.
        double a = value;
        for (int i = leaf; tree_[i] != a; i >>= 1) {
          tree_[i] = a;
          if (i == 1) break;
          const double b = tree_[i ^ 1];
          a = a < b ? a : b;
        }
        sum += m - history_[pos];
        history_[pos] = m;
        gain = sum / 511.0;
      } else {
        tree_[leaf] = value;
      }
      // Mono leaves the second half of the delay line as it was.
      const ChannelPair d = delay_[pos];
      delay_[pos] = Channels == 2 ? Y[f] : ChannelPair{Y[f][0], d[1]};
      Out[f] = gain * d;
      pos = (pos + 1) & (kLength - 1);
    }
    position_ = pos;
    hold_ = hold;
    sum_ = sum;
  }

  // Frames of silence, with nothing left in the delay lines that could reach an output step:
  // the tree, hold, sum and delay lines move as Frames steps with a zero peak and zero values
  // would move them, without computing outputs that are all zero.
  template <int Channels>
  void Rest(int Frames) {
    constexpr double zero[2] = {0.0, 0.0};
    double out[2];
    for (; Frames > 0 && hold_ > 0; --Frames) Step<Channels>(0.0, zero, out);
    // With the hold run out, a step only sets its leaf and its delay slot.
    while (Frames > 0) {
      const int run = std::min(Frames, kLength - position_);
      std::fill_n(tree_.begin() + kLength + position_, run, 1.0);
      if constexpr (Channels == 2) {
        std::fill_n(delay_.begin() + position_, run, ChannelPair{0.0, 0.0});
      } else {
        for (int f = position_; f < position_ + run; ++f) delay_[f][0] = 0.0;
      }
      position_ = (position_ + run) & (kLength - 1);
      Frames -= run;
    }
  }

 private:
  int position_ = 0;
  int hold_ = 1000;
  // Implicit heap: node 1 is the root, leaves are kLength..2·kLength−1, a node's sibling is
  // its index XOR 1.
  std::array<double, 2 * kLength> tree_{};
  std::array<double, kLength> history_{};
  double sum_ = 0.0;
  // Both channels' delay lines, one in each half of a pair.
  std::array<ChannelPair, kLength> delay_{};
};

}  // namespace vivifier
