#pragma once
// The 512-sample look-ahead limiter that ends the effect chain. It finds the smallest gain
// any sample in the coming 512 needs (a minimum tree over 512 leaves) and applies the mean
// of those minima, so the delayed output never exceeds the 16-bit range. One limiter serves
// both channels. Used only by the audio thread that owns the engine.

#include <algorithm>
#include <array>
#include <cstdint>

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
    const int pos = position_;
    const int leaf = kLength + pos;
    const bool loud = P > kThreshold;
    const double value = loud ? kThreshold / P : 1.0;
    hold_ = loud ? 1020 : hold_ > 0 ? hold_ - 1 : 0;
    if (loud || hold_ > 0) {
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
      sum_ += m - history_[pos];
      history_[pos] = m;
    } else {
      tree_[leaf] = value;
    }
    const double gain = sum_ / 511.0;
    for (int c = 0; c < Channels; ++c) {
      const double d = delay_[c][pos];
      delay_[c][pos] = Y[c];
      Out[c] = gain * d;
    }
    position_ = (pos + 1) & (kLength - 1);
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
      for (int c = 0; c < Channels; ++c) std::fill_n(delay_[c].begin() + position_, run, 0.0);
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
  std::array<std::array<double, kLength>, 2> delay_{};
};

}  // namespace vivifier
