#include "engine/allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/global_mem.h"

namespace {

// Blocks of a megabyte and more come from their own mappings, so a block the pool gave
// back can't come back at the same address as a small new one.
constexpr std::size_t kBig = 1 << 20;

TEST(Allocator, ReleasedBlocksAreReusedByExactSizeFirst) {
  TMMAllocator A;
  void* Big = A.AllocFit(GHND, 2 * kBig);
  void* Small = A.AllocFit(GHND, kBig);
  ASSERT_NE(Big, nullptr);
  ASSERT_NE(Small, nullptr);
  void* BigCopy = Big;
  void* SmallCopy = Small;
  A.Release(Big);
  A.Release(Small);
  EXPECT_EQ(Big, nullptr);
  // The exact size wins over the first block that is large enough.
  void* Again = A.AllocFit(GHND, kBig);
  EXPECT_EQ(Again, SmallCopy);
  // Without an exact size, the first free block that is large enough.
  void* Fit = A.AllocFit(GHND, kBig / 2);
  EXPECT_EQ(Fit, BigCopy);
  A.Release(Again);
  void* Exact = A.AllocExact(GHND, kBig);
  EXPECT_EQ(Exact, SmallCopy);
}

TEST(Allocator, ExactAllocationGivesBackFreeBlocksBeforeTakingANewOne) {
  TMMAllocator A;
  void* P = A.AllocExact(GPTR, kBig);
  void* Stale = P;
  A.Release(P);
  void* Q = A.AllocExact(GPTR, 64);
  ASSERT_NE(Q, nullptr);
  EXPECT_NE(Q, Stale);
  // The megabyte block is no longer the pool's: releasing its old address does nothing.
  void* Gone = Stale;
  A.Release(Gone);
  EXPECT_EQ(Gone, Stale);

  // AllocFit keeps the free blocks when it has to take a new one.
  TMMAllocator B;
  void* First = B.AllocFit(GHND, kBig);
  void* FirstCopy = First;
  B.Release(First);
  void* Larger = B.AllocFit(GHND, 2 * kBig);
  EXPECT_NE(Larger, FirstCopy);
  EXPECT_EQ(B.AllocFit(GHND, kBig), FirstCopy);
}

TEST(Allocator, ReusedBlocksAreZeroFilled) {
  TMMAllocator A;
  auto* P = static_cast<std::uint8_t*>(A.AllocFit(GHND, 256));
  std::memset(P, 0xAB, 256);
  std::uint8_t* Old = P;
  A.Release(P);
  auto* Q = static_cast<std::uint8_t*>(A.AllocFit(GHND, 128));
  ASSERT_EQ(Q, Old);
  for (int I = 0; I < 128; ++I) ASSERT_EQ(Q[I], 0) << I;
}

TEST(Allocator, ReleaseIgnoresNullAndForeignPointers) {
  TMMAllocator A;
  void* Null = nullptr;
  A.Release(Null);
  EXPECT_EQ(Null, nullptr);
  int Foreign = 0;
  int* F = &Foreign;
  A.Release(F);
  EXPECT_EQ(F, &Foreign);
  // FreeUnused leaves blocks in use alone.
  void* Used = A.AllocFit(GHND, 32);
  A.FreeUnused();
  void* UsedCopy = Used;
  A.Release(Used);
  EXPECT_EQ(Used, nullptr) << "a block in use was given back by FreeUnused";
  EXPECT_EQ(A.AllocFit(GHND, 32), UsedCopy);
  A.FreeAll();
}

TEST(Allocator, ThreadsNeverShareABlock) {
  TMMAllocator A;
  std::atomic<bool> Shared{false};
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T) {
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 2000; ++I) {
        auto* P = static_cast<int*>(A.AllocFit(GHND, 64 + 64 * (I % 3)));
        if (P == nullptr) continue;
        for (int K = 0; K < 16; ++K) P[K] = T;
        std::this_thread::yield();
        for (int K = 0; K < 16; ++K)
          if (P[K] != T) Shared = true;
        A.Release(P);
      }
    });
  }
  for (auto& Th : Threads) Th.join();
  EXPECT_FALSE(Shared);
}

}  // namespace
