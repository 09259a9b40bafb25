#pragma once
// One channel of the ambience reverb: five damped comb lines with a second input tap each,
// then four allpass lines. The lines are fixed arrays; nothing allocates. Used only by the
// audio thread that owns the engine.
//
// Run takes a block of samples at a time: the five combs advance together through stretches
// where no index wraps, then the four allpasses do, so the combs' damping recursions overlap
// and no index is tested per sample. Both stages step four samples at a time, each line's four
// neighbouring cells read and written as one. Every line sees exactly the reads, writes and
// order of arithmetic it would see one sample at a time.
//
// Each channel keeps its own allpass indices. Both channels have the same allpass limits and
// step once per frame, so the indices run in step as one index shared by the channels and
// advanced once per frame would; advancing a shared index once per channel would halve the
// allpass delays and interleave the channels' cells.

#include <array>

namespace vivifier {

class ReverbChannel {
 public:
  static constexpr int kCombs = 5;
  static constexpr int kAllpasses = 4;
  static constexpr int kCombCells = 5000;
  static constexpr int kAllpassCells = 2000;

  // Sets the line lengths and tap positions for Rate and clears every line. The first
  // channel keeps its comb lengths at every rate; the second scales them with the rate.
  // The feedback gains are left as the last SetRange made them.
  void Setup(double Rate, bool SecondChannel);
  // Damping and feedback gains for the range A (0..1) at Rate: each comb decays by 40 dB in
  // 1 + 3·A seconds.
  void SetRange(double A, double Rate);
  void Clear();
  // Runs Frames samples of In through the reverb into Out (the two may be the same array),
  // each Stride doubles after the one before. With Watch it returns the largest magnitude
  // among the inputs, the combs' damping states and the allpass cells read, else 0: once
  // that stays below a level for as long as the longest line, every cell of every line is
  // below a small multiple of it.
  template <bool Watch>
  double Run(const double* In, double* Out, int Frames, int Stride);

  int CombLength(int I) const { return combLength_[I]; }
  int AllpassLimit(int J) const { return allpassLimit_[J]; }

 private:
  // An index after Count more samples: it goes back to 0 when it passes Wrap, and Count never
  // carries it further than that.
  static int Advance(int Index, int Count, int Wrap) {
    return Index + Count > Wrap ? 0 : Index + Count;
  }

  std::array<std::array<double, kCombCells>, kCombs> comb_{};
  std::array<int, kCombs> readIndex_{};
  std::array<int, kCombs> tapIndex_{};
  std::array<int, kCombs> combLength_{};
  std::array<double, kCombs> combGain_{};
  std::array<double, kCombs> damped_{};
  double damping_ = 0.4;

  std::array<std::array<double, kAllpassCells>, kAllpasses> allpass_{};
  std::array<int, kAllpasses> allpassIndex_{};
  std::array<int, kAllpasses> allpassLimit_{};
};

}  // namespace vivifier
