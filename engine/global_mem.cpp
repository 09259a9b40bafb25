/*
 * Backs the global-heap calls with calloc of at least one byte, so every block is zero-filled and
 * fixed, and failure raises std::bad_alloc.
 */
#include "engine/global_mem.h"

#include <cstdlib>
#include <new>

void* GlobalAllocMem(std::int64_t Bytes) {
  if (Bytes < 0) throw std::bad_alloc();
  void* P = std::calloc(Bytes == 0 ? 1 : static_cast<std::size_t>(Bytes), 1);
  if (P == nullptr) throw std::bad_alloc();
  return P;
}

void GlobalReallocMemRaw(void*& P, std::int64_t Bytes) {
  GlobalFreeMemRaw(P);
  P = GlobalAllocMem(Bytes);
}

void GlobalFreeMemRaw(void*& P) {
  std::free(P);
  P = nullptr;
}
