#pragma once
// A pool of zero-filled memory blocks that keeps released blocks for reuse, so devices
// and buffers opened and closed again and again do not go back to the system each time.
// Every operation runs under the pool's lock: blocks are taken and released on the main
// thread while device and worker threads may use the same allocator.

#include <cstddef>
#include <vector>

#include "platform/win/sync.h"
#include "platform/win/types.h"

class TMMAllocator {
 public:
  TMMAllocator() = default;
  TMMAllocator(const TMMAllocator&) = delete;
  TMMAllocator& operator=(const TMMAllocator&) = delete;
  // Gives every block back (FreeAll).
  ~TMMAllocator();

  // The first free block of exactly Bytes; else every free block goes back to the system
  // and a new block is taken. nullptr when the system refuses (nothing is entered then).
  void* AllocExact(UINT Flags, std::size_t Bytes);
  // The first free block of exactly Bytes, else the first free block of at least Bytes (in
  // the order the blocks were made), else a new block, keeping the free ones. nullptr when
  // the system refuses.
  void* AllocFit(UINT Flags, std::size_t Bytes);
  // Marks the block at P free and sets P to nullptr; nothing for nullptr, and a pointer the
  // allocator does not know is left unchanged.
  void Release(void*& P);
  template <class T>
  void Release(T*& P) {
    void* Raw = P;
    Release(Raw);
    P = static_cast<T*>(Raw);
  }
  // Gives every free block back to the system, the last made first.
  void FreeUnused();
  // Gives every block back, in use or not, the last made first: only while nothing that
  // was handed out is used any more (the owner is closed).
  void FreeAll();

  // Test hook: while set, every allocator in the process refuses new blocks as a system
  // out of memory would (blocks kept for reuse are still handed out).
  static void RefuseNewBlocksForTest(bool Refuse);

 private:
  struct Block {
    void* Memory;
    std::size_t Size;
    int UseCount;  // 1 while handed out, 0 while free
  };
  void* Hand(Block& B, std::size_t Bytes);
  void* TakeNew(std::size_t Bytes);
  void FreeUnusedLocked();

  std::vector<Block> blocks_;
  TCriticalSection lock_;
};
