/*
 * Reads interleaved 8- or 16-bit PCM frames as single samples, either one channel or the mean of
 * the first two, and optionally differences them before spectrum analysis.
 */
#include "displays/block_samples.h"

#include <cstring>

namespace {

std::int32_t ReadWord(const BYTE* Data, std::int64_t Index) {
  std::int16_t W;
  // Copied bytewise so a word can be read at any address, in the machine's byte order.
  std::memcpy(&W, Data + 2 * Index, 2);
  return W;
}

}  // namespace

TMMBlockSamples::TMMBlockSamples(const void* Data, TMMBits Bits, std::int32_t Stride, TMMChannel Channel)
    : data_(static_cast<const BYTE*>(Data)),
      bits16_(Bits == TMMBits::b16Bit),
      stride_(Stride),
      both_(Stride > 1 && Channel == TMMChannel::chBoth),
      offset_(Stride > 1 && Channel == TMMChannel::chRight ? 1 : 0),
      top_(bits16_ ? (both_ ? 32766 : 32767) : 255) {}

std::int32_t TMMBlockSamples::operator[](std::int32_t i) const {
  const std::int64_t k = static_cast<std::int64_t>(i) * stride_;
  if (bits16_) return both_ ? (ReadWord(data_, k) + ReadWord(data_, k + 1)) / 2 : ReadWord(data_, k + offset_);
  return both_ ? (data_[k] + data_[k + 1]) / 2 : data_[k + offset_];
}

std::int32_t TMMPreEmphasis::Next(std::int32_t Sample) {
  // With Count 2 and prev1 = prev2 = 100, a sample of 110 gives 110 + 100 - 200 = 10; with no
  // differencing, an 8-bit 200 gives 72.
  std::int32_t x;
  if (count_ == 1)
    x = Sample - prev1_;
  else if (count_ == 2)
    x = Sample + prev2_ - 2 * prev1_;
  else
    x = bits16_ ? Sample : Sample - 128;
  prev2_ = prev1_;
  prev1_ = Sample;
  return x;
}
