#pragma once
// A running digest of the bytes a reader took from its file, so that a run that writes
// something made of them can tell at its end whether the file still holds what it read: the
// reader adds what it reads, in one stretch from where it began, and the run reads that
// stretch again only when the file's state moved (a rewrite of the same size with its date put
// back included; its change time moves). Costs a multiply per byte while reading; allocates
// nothing.
//
// Threads: none of its own; the reader's owner serialises it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

class TReadDigest {
 public:
  // A new stretch: nothing read yet.
  void Restart() {
    begin_ = end_ = -1;
    hash_ = kSeed;
    gap_ = false;
  }
  // Count bytes read at the file's offset At. Bytes read again are passed over; a read that
  // leaves a gap after the stretch (a seek forward) can't be checked any more.
  void Add(std::int64_t At, const void* Data, std::size_t Count) {
    if (Count == 0 || gap_) return;
    if (begin_ < 0) begin_ = end_ = At;
    if (At > end_) {
      gap_ = true;
      return;
    }
    const std::int64_t Skip = end_ - At;
    if (Skip >= static_cast<std::int64_t>(Count)) return;
    hash_ = Fold(hash_, static_cast<const std::uint8_t*>(Data) + Skip, Count - static_cast<std::size_t>(Skip));
    end_ = At + static_cast<std::int64_t>(Count);
  }
  // Whether the file, read again through Read (bytes at an offset into Room, their count or
  // less at its end), holds the stretch as it was read. Room is the caller's (no allocation).
  bool Holds(const std::function<std::int64_t(std::int64_t At, void* Room, std::size_t Count)>& Read, void* Room,
             std::size_t RoomSize) const {
    if (gap_) return false;
    std::uint64_t Now = kSeed;
    for (std::int64_t At = begin_; At >= 0 && At < end_;) {
      const std::size_t Want = static_cast<std::size_t>(std::min<std::int64_t>(end_ - At, static_cast<std::int64_t>(RoomSize)));
      const std::int64_t Got = Read(At, Room, Want);
      if (Got <= 0) return false;
      Now = Fold(Now, static_cast<const std::uint8_t*>(Room), static_cast<std::size_t>(Got));
      At += Got;
    }
    return Now == hash_;
  }

 private:
  static constexpr std::uint64_t kSeed = 14695981039346656037ull;
  // FNV-1a over the bytes.
  static std::uint64_t Fold(std::uint64_t Hash, const std::uint8_t* Bytes, std::size_t Count) {
    for (std::size_t I = 0; I < Count; ++I) Hash = (Hash ^ Bytes[I]) * 1099511628211ull;
    return Hash;
  }

  std::int64_t begin_ = -1;
  std::int64_t end_ = -1;
  std::uint64_t hash_ = kSeed;
  bool gap_ = false;
};
