#pragma once
// Zero-filled memory blocks for the buffers and records of the audio units.

#include <cstdint>

#include "platform/win/types.h"

// The global-heap flags callers pass along; every block is zero-filled whatever they say,
// and blocks never move.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A zero-filled block of Bytes (a block of at least one byte for 0); raises
// std::bad_alloc when the system refuses or Bytes is negative.
void* GlobalAllocMem(std::int64_t Bytes);
// Frees the block in P (if any) and stores a new zero-filled block of Bytes: the old
// contents are not kept. When the new block is refused, P is nullptr and std::bad_alloc
// is raised.
void GlobalReallocMemRaw(void*& P, std::int64_t Bytes);
// Frees the block in P and sets P to nullptr; nothing for nullptr.
void GlobalFreeMemRaw(void*& P);

template <class T>
void GlobalReallocMem(T*& P, std::int64_t Bytes) {
  void* Raw = P;
  P = nullptr;
  GlobalReallocMemRaw(Raw, Bytes);
  P = static_cast<T*>(Raw);
}

template <class T>
void GlobalFreeMem(T*& P) {
  void* Raw = P;
  P = nullptr;
  GlobalFreeMemRaw(Raw);
}
