/*
 * Keeps a list of calloc'd blocks, each marked in use or free. Allocation hands out a free block
 * of matching size, zero-filled again by Hand, or else takes a new one; Release only changes the
 * mark. One lock guards the list, while the refuse flag is shared by every allocator in the
 * process.
 */
#include "engine/allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {
// Atomic and outside any pool lock, so a test can change it while other threads allocate.
std::atomic<bool> refuseNewBlocks{false};
}

TMMAllocator::~TMMAllocator() { FreeAll(); }

void TMMAllocator::RefuseNewBlocksForTest(bool Refuse) { refuseNewBlocks = Refuse; }

void* TMMAllocator::Hand(Block& B, std::size_t Bytes) {
  // Callers ask for zero-filled memory; a reused block must not bring back stale headers.
  std::memset(B.Memory, 0, Bytes);
  B.UseCount = 1;
  return B.Memory;
}

void* TMMAllocator::TakeNew(std::size_t Bytes) {
  if (refuseNewBlocks) return nullptr;
  // calloc of zero bytes may return nullptr, which would look like a failure here, so at least one
  // byte is taken.
  void* P = std::calloc(Bytes == 0 ? 1 : Bytes, 1);
  if (P == nullptr) return nullptr;
  // If the block cannot be recorded, its memory is freed so that nothing untracked stays
  // allocated, and the caller gets nullptr.
  try {
    blocks_.push_back(Block{P, Bytes, 1});
  } catch (const std::bad_alloc&) {
    std::free(P);
    return nullptr;
  }
  return P;
}

void* TMMAllocator::AllocExact(UINT /*Flags*/, std::size_t Bytes) {
  std::lock_guard Guard(lock_);
  for (Block& B : blocks_)
    if (B.UseCount == 0 && B.Size == Bytes) return Hand(B, Bytes);
  // This is reached only when no free block has exactly Bytes, so all the free blocks go back
  // before a new one is taken.
  FreeUnusedLocked();
  return TakeNew(Bytes);
}

void* TMMAllocator::AllocFit(UINT /*Flags*/, std::size_t Bytes) {
  std::lock_guard Guard(lock_);
  for (Block& B : blocks_)
    if (B.UseCount == 0 && B.Size == Bytes) return Hand(B, Bytes);
  for (Block& B : blocks_)
    if (B.UseCount == 0 && B.Size >= Bytes) return Hand(B, Bytes);
  return TakeNew(Bytes);
}

void TMMAllocator::Release(void*& P) {
  if (P == nullptr) return;
  std::lock_guard Guard(lock_);
  for (Block& B : blocks_) {
    if (B.Memory == P) {
      B.UseCount = 0;
      P = nullptr;
      return;
    }
  }
}

void TMMAllocator::FreeUnusedLocked() {
  // The loop walks backwards so that erase never shifts entries that are still to be visited.
  for (std::size_t I = blocks_.size(); I-- > 0;) {
    if (blocks_[I].UseCount == 0) {
      std::free(blocks_[I].Memory);
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(I));
    }
  }
}

void TMMAllocator::FreeUnused() {
  std::lock_guard Guard(lock_);
  FreeUnusedLocked();
}

void TMMAllocator::FreeAll() {
  std::lock_guard Guard(lock_);
  for (std::size_t I = blocks_.size(); I-- > 0;) std::free(blocks_[I].Memory);
  blocks_.clear();
}
