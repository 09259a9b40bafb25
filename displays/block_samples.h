#pragma once
// The samples of one PCM block as the spectrum displays (the spectrum analysis, the light
// and the spectrogram) analyse them, and the differencing that tilts a spectrum.
//
// Threads: none of their own; a display uses them inside its own lock while it reads a
// block.

#include <cstdint>

#include "engine/mm_types.h"
#include "platform/win/types.h"

class TMMBlockSamples {
 public:
  // Data holds frames of Stride interleaved 8-bit (unsigned) or 16-bit samples; of
  // stereo and wider frames channels 0 and 1 count, as their mean with chBoth.
  TMMBlockSamples(const void* Data, TMMBits Bits, std::int32_t Stride, TMMChannel Channel);
  bool Bits16() const { return bits16_; }
  // Both channels are averaged.
  bool Both() const { return both_; }
  // The sample of frame i, in the data's own range.
  std::int32_t operator[](std::int32_t i) const;
  // The sample is at the top of the range the averaging or a single channel can give.
  bool AtTop(std::int32_t Sample) const { return Sample >= top_; }

 private:
  const BYTE* data_;
  bool bits16_;
  std::int32_t stride_;
  bool both_;
  std::int32_t offset_;
  std::int32_t top_;
};

// Differences successive samples Count times (0..2), each one raising the spectrum by
// 6 dB an octave; with none an 8-bit sample is centred on 0 instead. The first
// differences are taken against the block's first sample.
class TMMPreEmphasis {
 public:
  TMMPreEmphasis(std::int32_t Count, bool Bits16, std::int32_t First)
      : count_(Count), bits16_(Bits16), prev1_(First), prev2_(First) {}
  std::int32_t Next(std::int32_t Sample);

 private:
  std::int32_t count_;
  bool bits16_;
  std::int32_t prev1_;
  std::int32_t prev2_;
};
