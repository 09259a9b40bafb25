#pragma once
// The bytes a virtual device holds (an input's feed, the cable between the two cable
// devices): a ring that moves whole runs with memcpy. It grows when a push does not fit and
// never shrinks, so once the devices run at their steady fill no period allocates.

#include <cstddef>
#include <cstdint>
#include <vector>

class TByteFifo {
 public:
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Appends Bytes bytes at the back.
  void Push(const std::uint8_t* Data, std::size_t Bytes);
  // Moves up to Bytes bytes from the front to Out; returns how many there were.
  std::size_t Pop(std::uint8_t* Out, std::size_t Bytes);
  // Forgets up to Bytes bytes at the front.
  void Drop(std::size_t Bytes);
  void Clear();

 private:
  // Makes room for at least Capacity bytes, the held ones moved to the start.
  void Grow(std::size_t Capacity);

  std::vector<std::uint8_t> ring_;
  std::size_t head_ = 0;  // index of the front byte
  std::size_t size_ = 0;
};
