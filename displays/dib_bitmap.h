#pragma once
// A picture held as a DIB in memory (header, colour table, pixel rows) with a change event:
// the background pictures of the displays.
//
// Threads: used on the GUI thread.

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/vcl/component.h"

class TMMDIBBitmap : public TPersistent {
 public:
  std::string ClassName() const override { return "TMMDIBBitmap"; }
  // Another TMMDIBBitmap, or null (which empties this one); OnChange follows.
  void Assign(const TPersistent* Source) override;

  bool Empty() const { return bits_.empty(); }
  LONG Width() const { return info_.bmiHeader.biWidth; }
  LONG Height() const;
  // Takes a copy of a DIB of 8, 24 or 32 bits (BI_RGB); false (and unchanged) otherwise.
  bool LoadFromDIB(const BITMAPINFO& Info, const void* Bits);
  const BITMAPINFO& Info() const { return info_; }
  const BYTE* Bits() const { return bits_.data(); }
  void Clear();

  TNotifyEvent OnChange;

 private:
  void Changed();
  BITMAPINFO info_{};
  std::vector<BYTE> bits_;
};
