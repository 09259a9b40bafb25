#pragma once
// The 512-sample look-ahead limiter that ends the effect chain. It finds the smallest gain
// any sample in the coming 512 needs (a minimum tree over 512 leaves) and applies the mean
// of those minima, so the delayed output never exceeds the 16-bit range. One limiter serves
// both channels. Used only by the audio thread that owns the engine.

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
    if (loud) {
      tree_[leaf] = kThreshold / P;
      hold_ = 1020;
    } else {
      tree_[leaf] = 1.0;
      hold_ = hold_ > 0 ? hold_ - 1 : 0;
    }
    if (loud || hold_ > 0) {
      const double m = tree_[1];
      for (int i = leaf; i > 1; i >>= 1) {
        const double a = tree_[i];
        const double b = tree_[i ^ 1];
        tree_[i >> 1] = a < b ? a : b;
      }
      sum_ += m - history_[pos];
      history_[pos] = m;
    }
    const double gain = sum_ / 511.0;
    for (int c = 0; c < Channels; ++c) {
      const double d = delay_[c][pos];
      delay_[c][pos] = Y[c];
      Out[c] = gain * d;
    }
    position_ = (pos + 1) & (kLength - 1);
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
