#pragma once
// The common base of bitmaps, palettes, pens, brushes and fonts, and their deletion.

#include <atomic>

#include "platform/gdi/gdi_types.h"

class GdiObject {
 public:
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  virtual ~GdiObject() = default;

  // Stock objects live for the whole process and are never deleted.
  bool IsStock() const { return stock_; }
  // How many device contexts have this object selected; such an object may not be deleted.
  int Selections() const { return selections_.load(std::memory_order_relaxed); }
  void AddSelection() { selections_.fetch_add(1, std::memory_order_relaxed); }
  void RemoveSelection() { selections_.fetch_sub(1, std::memory_order_relaxed); }

 protected:
  explicit GdiObject(bool Stock = false) : stock_(Stock) {}

 private:
  bool stock_;
  std::atomic<int> selections_{0};
};

// Frees the object. Refused (FALSE) for 0, stock objects and objects still selected into a
// device context, so that no context is left pointing at freed memory.
BOOL DeleteObject(HGDIOBJ Object);
