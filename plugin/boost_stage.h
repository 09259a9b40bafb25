#pragma once
// The output stage after the limiter: plain truncation to 16 bits, or the Boosted output, a
// 250 Hz low-shelf cut followed by a table that adds gain below 20000 and bends softly into
// a sine arc above it. Used only by the audio thread that owns the engine; the table is built
// once and only read afterwards.

#include <algorithm>
#include <array>
#include <cstdint>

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
  void ClearShelf() { state_ = {0.0, 0.0}; }

  // F(Index) for Index in −32766..32766; other indices are held to that range.
  std::int16_t Table(std::int32_t Index) const;

  // Per sample, so in the header, and its rounding up done without a library call.
  std::int16_t Boosted(int Channel, double O) {
    // A NaN must not settle in the running sum, where it would silence the channel for good.
    if (!(O == O)) O = 0.0;
    double& s = state_[Channel];
    const double x = std::clamp(O - c_ * b_ * s, double(-kTableLimit), double(kTableLimit));
    s = b_ * s + O;
    const int t = static_cast<int>(x);
    return table_[kTableLimit + t + (x > t ? 1 : 0)];
  }

 private:
  std::array<std::int16_t, 2 * kTableLimit + 1> table_{};
  std::array<double, 2> state_{};
  double b_ = 0.0;
  double c_ = 0.0;
};

}  // namespace vivifier
