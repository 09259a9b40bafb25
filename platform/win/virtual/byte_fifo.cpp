/*
 * Keeps a byte queue in a ring that grows but never shrinks. Push, Pop and Grow each copy at most
 * two runs: one up to the ring's end and one wrapped to its start. Pop hands its advance to Drop,
 * which puts head_ back at 0 whenever the queue empties.
 */
#include "platform/win/virtual/byte_fifo.h"

#include <algorithm>
#include <cstring>

void TByteFifo::Push(const std::uint8_t* Data, std::size_t Bytes) {
  if (Bytes == 0) return;
  // Example: a ring of 8 holding 6 gets 5 more and grows to max(11, 16) = 16; an empty ring grows
  // to exactly Bytes.
  if (size_ + Bytes > ring_.size()) Grow(std::max(size_ + Bytes, ring_.size() * 2));
  const std::size_t tail = (head_ + size_) % ring_.size();
  const std::size_t first = std::min(Bytes, ring_.size() - tail);
  std::memcpy(ring_.data() + tail, Data, first);
  // This copies the wrapped remainder, and copies nothing when the whole run fit before the ring's
  // end.
  std::memcpy(ring_.data(), Data + first, Bytes - first);
  size_ += Bytes;
}

std::size_t TByteFifo::Pop(std::uint8_t* Out, std::size_t Bytes) {
  const std::size_t n = std::min(Bytes, size_);
  if (n == 0) return 0;
  const std::size_t first = std::min(n, ring_.size() - head_);
  std::memcpy(Out, ring_.data() + head_, first);
  std::memcpy(Out + first, ring_.data(), n - first);
  Drop(n);
  return n;
}

void TByteFifo::Drop(std::size_t Bytes) {
  const std::size_t n = std::min(Bytes, size_);
  size_ -= n;
  head_ = size_ == 0 ? 0 : (head_ + n) % ring_.size();
}

void TByteFifo::Clear() {
  head_ = 0;
  size_ = 0;
}

void TByteFifo::Grow(std::size_t Capacity) {
  std::vector<std::uint8_t> bigger(Capacity);
  if (size_ > 0) {
    const std::size_t first = std::min(size_, ring_.size() - head_);
    std::memcpy(bigger.data(), ring_.data() + head_, first);
    std::memcpy(bigger.data() + first, ring_.data(), size_ - first);
  }
  ring_.swap(bigger);
  // Grow copied the held bytes to the start of the new ring, so the front is index 0.
  head_ = 0;
}
