/*
 * Carries out block transfers onto the DibSection selected in a device context. Logical
 * coordinates become device ones by subtracting the window origin, then are cut to DeviceClip and
 * to the source bitmap's bounds. Straight copies go through Transfer and CopyRows, stretches
 * through Stretch and its Axis sampling, and fills through PatBlt. Translator turns each source
 * pixel value into the destination's format. When source and destination share memory, SRCCOPY
 * relies on the order of rows, while SRCINVERT and stretches read from a Snapshot copy.
 */
#include "platform/gdi/blit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/pixel_view.h"

namespace {
using I64 = std::int64_t;

// Source values to destination values.
class Translator {
 public:
  // Only sources of 8 bits or fewer use the table; their values index it after masking to 8 bits,
  // so each index's destination value is worked out once per transfer.
  Translator(const PixelView& Src, const DibSection& Dst) : src_(Src), dst_(Dst) {
    if (Src.bitCount <= 8) {
      for (UINT i = 0; i < lut_.size(); ++i) lut_[i] = Dst.PixelValue(Src.ColorOf(i));
    }
  }
  DWORD operator()(DWORD Value) {
    if (src_.bitCount <= 8) return lut_[Value & 0xFF];
    // A deeper source goes into a deeper destination with its value unchanged. Into an 8-bit
    // destination, only the last value looked up is remembered, so a run of one colour costs a
    // single PixelValue search.
    if (dst_.BitCount() != 8) return Value;
    if (Value != lastIn_) {
      lastIn_ = Value;
      lastOut_ = dst_.PixelValue(src_.ColorOf(Value));
    }
    return lastOut_;
  }
  // Same layout and same colours: bytes may be copied as they are.
  bool Identity() const {
    // Deeper than 8 bits, an equal bit count is enough; at 8 bits the two colour tables must also
    // match entry for entry, or a byte would show another colour.
    if (src_.bitCount != dst_.BitCount()) return false;
    if (src_.bitCount != 8) return true;
    return src_.colorCount == dst_.ColorCount() &&
           std::memcmp(src_.colors, dst_.ColorTable(), sizeof(RGBQUAD) * src_.colorCount) == 0;
  }
  const std::array<DWORD, 256>& Lut() const { return lut_; }

 private:
  const PixelView& src_;
  const DibSection& dst_;
  std::array<DWORD, 256> lut_{};
  DWORD lastIn_ = 0xFFFFFFFFu;
  DWORD lastOut_ = 0;
};

// Only these two operations read a source; every other one is sent to PatBlt.
bool NeedsSource(DWORD Rop) { return Rop == SRCCOPY || Rop == SRCINVERT; }

// A copy of the source when it is the destination's own memory, so that overlapping
// stretches read the pixels as they were.
struct Snapshot {
  std::vector<BYTE> bytes;
  PixelView view;
};

// Copies the whole source, rowBytes * height bytes, only when it is the destination's own memory.
// The view keeps its other fields and points at the copy, which lives in the caller's Snapshot and
// must outlive the returned reference.
const PixelView& Detached(const PixelView& Src, const DibSection& Dst, Snapshot& Copy) {
  if (Src.bits != Dst.Bits()) return Src;
  Copy.bytes.assign(Src.bits, Src.bits + Src.rowBytes * Src.height);
  Copy.view = Src;
  Copy.view.bits = Copy.bytes.data();
  return Copy.view;
}

// X0 to X1 and Y0 to Y1 are the clipped destination pixels, and SX, SY is the source pixel for X0,
// Y0. Each row takes the first path that fits: a byte move, a table lookup from 8 to 32 bits, or
// pixel by pixel.
void CopyRows(DibSection& Dst, I64 X0, I64 X1, I64 Y0, I64 Y1, const PixelView& Src, I64 SX, I64 SY, DWORD Rop) {
  Translator translate(Src, Dst);
  const bool same = Src.bits == Dst.Bits();
  // Within one bitmap a block moving down is copied from its bottom row up.
  const bool upward = same && Y0 > SY;
  const I64 w = X1 - X0;
  for (I64 i = 0; i < Y1 - Y0; ++i) {
    const I64 y = upward ? Y1 - 1 - i : Y0 + i;
    const I64 sy = SY + (y - Y0);
    const BYTE* srcRow = Src.Row(static_cast<LONG>(sy));
    BYTE* dstRow = Dst.Row(static_cast<LONG>(y));
    if (Rop == SRCCOPY && translate.Identity() && Src.bitCount >= 8) {
      // Bytes per pixel: at 32 bits, X0 = 10 begins at byte 40.
      const I64 bpp = Src.bitCount / 8;
      std::memmove(dstRow + X0 * bpp, srcRow + SX * bpp, static_cast<std::size_t>(w * bpp));
      continue;
    }
    // The table's value is written straight into the row as a 32-bit word, skipping a Value and
    // SetValue call for every pixel.
    if (Rop == SRCCOPY && Src.bitCount == 8 && Dst.BitCount() == 32) {
      auto* out = reinterpret_cast<std::uint32_t*>(dstRow) + X0;
      for (I64 k = 0; k < w; ++k) out[k] = translate.Lut()[srcRow[SX + k]];
      continue;
    }
    for (I64 k = 0; k < w; ++k) {
      const DWORD v = translate(Src.Value(static_cast<LONG>(SX + k), static_cast<LONG>(sy)));
      const auto x = static_cast<LONG>(X0 + k);
      Dst.SetValue(x, static_cast<LONG>(y), Rop == SRCINVERT ? v ^ Dst.GetValue(x, static_cast<LONG>(y)) : v);
    }
  }
}

bool Transfer(HDC Dest, int X, int Y, int Width, int Height, const PixelView& Src, I64 SX, I64 SY, DWORD Rop) {
  DibSection& dst = *Dest->Bitmap();
  const RECT clip = Dest->DeviceClip();
  const I64 dx = I64{X} - Dest->windowOrg.x;
  const I64 dy = I64{Y} - Dest->windowOrg.y;
  // Each bound is the tightest of the destination rectangle, the clip and the source bitmap's
  // extent. With X = 10, no origin, SX = -5 and a 100 pixel source, x0 = 15: the first five
  // columns would read source columns -5 to -1, so they stay as they were, and copying starts from
  // source column -5 + 5 = 0.
  const I64 x0 = std::max({dx, I64{clip.left}, dx - SX});
  const I64 x1 = std::min({dx + Width, I64{clip.right}, dx - SX + Src.width});
  const I64 y0 = std::max({dy, I64{clip.top}, dy - SY});
  const I64 y1 = std::min({dy + Height, I64{clip.bottom}, dy - SY + Src.height});
  if (x1 <= x0 || y1 <= y0) return true;
  // A straight copy within one bitmap is ordered to read each pixel before it is written;
  // a mixing one reads from a snapshot.
  Snapshot copy;
  // SRCINVERT reads the snapshot; SRCCOPY relies on the row order chosen in CopyRows.
  const PixelView& src = Rop == SRCCOPY ? Src : Detached(Src, dst, copy);
  CopyRows(dst, x0, x1, y0, y1, src, SX + (x0 - dx), SY + (y0 - dy), Rop);
  return true;
}

// Sample positions of one axis: destination pixel i of Count takes source pixel
// Map(i) of a run of SrcCount, mirrored when the signs differ.
struct Axis {
  I64 dst0;
  I64 count;
  I64 src0;
  I64 srcCount;
  bool mirror;
  // Samples at pixel centres: count 4 over srcCount 2 gives j = 0, 0, 1, 1; count 2 over srcCount
  // 5 gives j = 1, 3. A mirrored axis reads j from the run's far end.
  I64 Map(I64 I) const {
    const I64 j = (2 * I + 1) * srcCount / (2 * count);
    return src0 + (mirror ? srcCount - 1 - j : j);
  }
};

// A negative extent moves the start and makes the count positive; Dst 10 with Extent -4 gives dst0
// 6 and count 4. Exactly one negative extent mirrors the axis.
Axis MakeAxis(I64 Dst, I64 Extent, I64 Src, I64 SrcExtent) {
  Axis a{};
  a.mirror = (Extent < 0) != (SrcExtent < 0);
  a.dst0 = Extent < 0 ? Dst + Extent : Dst;
  a.count = Extent < 0 ? -Extent : Extent;
  a.src0 = SrcExtent < 0 ? Src + SrcExtent : Src;
  a.srcCount = SrcExtent < 0 ? -SrcExtent : SrcExtent;
  return a;
}

int Stretch(HDC Dest, int X, int Y, int Width, int Height, const PixelView& Source, I64 XSrc, I64 YSrc,
            I64 WidthSrc, I64 HeightSrc, DWORD Rop) {
  // Every stretch reads from a snapshot when the memory is shared, since no order of rows protects
  // a resampled read.
  if (Width == 0 || Height == 0 || WidthSrc == 0 || HeightSrc == 0) return 0;
  DibSection& dst = *Dest->Bitmap();
  Snapshot copy;
  const PixelView& src = Detached(Source, dst, copy);
  const Axis ax = MakeAxis(I64{X} - Dest->windowOrg.x, Width, XSrc, WidthSrc);
  const Axis ay = MakeAxis(I64{Y} - Dest->windowOrg.y, Height, YSrc, HeightSrc);
  const RECT clip = Dest->DeviceClip();
  // i and j are indices within the destination run, cut to the clip; each column's source is
  // worked out once, because every row uses the same columns.
  const I64 i0 = std::max(I64{0}, clip.left - ax.dst0);
  const I64 i1 = std::min(ax.count, clip.right - ax.dst0);
  const I64 j0 = std::max(I64{0}, clip.top - ay.dst0);
  const I64 j1 = std::min(ay.count, clip.bottom - ay.dst0);
  if (i1 <= i0 || j1 <= j0) return 0;
  std::vector<I64> columns(static_cast<std::size_t>(i1 - i0));
  for (I64 i = i0; i < i1; ++i) columns[static_cast<std::size_t>(i - i0)] = ax.Map(i);
  Translator translate(src, dst);
  int rows = 0;
  for (I64 j = j0; j < j1; ++j) {
    const I64 sy = ay.Map(j);
    // Source rows and columns outside the bitmap leave their destination pixels unchanged. A row
    // is counted whenever its source row lies inside, even if every column is skipped.
    if (sy < 0 || sy >= src.height) continue;
    const auto y = static_cast<LONG>(ay.dst0 + j);
    for (I64 i = i0; i < i1; ++i) {
      const I64 sx = columns[static_cast<std::size_t>(i - i0)];
      if (sx < 0 || sx >= src.width) continue;
      const auto x = static_cast<LONG>(ax.dst0 + i);
      const DWORD v = translate(src.Value(static_cast<LONG>(sx), static_cast<LONG>(sy)));
      dst.SetValue(x, y, Rop == SRCINVERT ? v ^ dst.GetValue(x, y) : v);
    }
    ++rows;
  }
  return rows;
}

// A stock bitmap means nothing has been selected to draw on.
bool HasBitmap(HDC DC) { return DC != nullptr && !DC->Bitmap()->IsStock(); }
}  // namespace

BOOL PatBlt(HDC Dest, int X, int Y, int Width, int Height, DWORD Rop) {
  if (Dest == nullptr) return FALSE_;
  // An operation that is not served fails even on a context without a bitmap, since the check
  // comes before HasBitmap.
  if (Rop != BLACKNESS && Rop != WHITENESS && Rop != PATCOPY && Rop != PATINVERT && Rop != DSTINVERT) return FALSE_;
  if (!HasBitmap(Dest)) return TRUE_;
  DibSection& dst = *Dest->Bitmap();
  const DWORD ones = dst.BitCount() == 8 ? 0xFFu : 0xFFFFFFu;
  const HBRUSH brush = Dest->Brush();
  const bool pattern = Rop == PATCOPY || Rop == PATINVERT;
  // A null brush makes the pattern operations succeed without drawing.
  if (pattern && brush->Style() == BS_NULL) return TRUE_;
  const DWORD brushValue = pattern ? dst.PixelValue(brush->Color()) : 0;

  I64 left = I64{X} - Dest->windowOrg.x;
  I64 top = I64{Y} - Dest->windowOrg.y;
  I64 right = left + Width;
  I64 bottom = top + Height;
  // X = 10 with Width -4 fills columns 6 to 9; after clipping, an empty span leaves the loop
  // without a pass.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const RECT clip = Dest->DeviceClip();
  left = std::max(left, I64{clip.left});
  top = std::max(top, I64{clip.top});
  right = std::min(right, I64{clip.right});
  bottom = std::min(bottom, I64{clip.bottom});
  for (I64 y = top; y < bottom; ++y) {
    const auto x0 = static_cast<LONG>(left);
    const auto x1 = static_cast<LONG>(right);
    const auto row = static_cast<LONG>(y);
    switch (Rop) {
      case BLACKNESS: dst.FillSpan(x0, x1, row, 0); break;
      case WHITENESS: dst.FillSpan(x0, x1, row, ones); break;
      case PATCOPY: dst.FillSpan(x0, x1, row, brushValue); break;
      case PATINVERT: dst.InvertSpan(x0, x1, row, brushValue); break;
      default: dst.InvertSpan(x0, x1, row, ones); break;
    }
  }
  return TRUE_;
}

BOOL BitBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, DWORD Rop) {
  if (!NeedsSource(Rop)) return PatBlt(Dest, X, Y, Width, Height, Rop);
  if (Dest == nullptr || Src == nullptr || Src->Bitmap()->IsStock()) return FALSE_;
  // Unlike PatBlt, a zero or negative extent here succeeds and draws nothing.
  if (!HasBitmap(Dest) || Width <= 0 || Height <= 0) return TRUE_;
  return Transfer(Dest, X, Y, Width, Height, ViewOf(*Src->Bitmap()), I64{XSrc} - Src->windowOrg.x,
                  I64{YSrc} - Src->windowOrg.y, Rop)
             ? TRUE_
             : FALSE_;
}

BOOL StretchBlt(HDC Dest, int X, int Y, int Width, int Height, HDC Src, int XSrc, int YSrc, int WidthSrc,
                int HeightSrc, DWORD Rop) {
  if (!NeedsSource(Rop)) return PatBlt(Dest, X, Y, Width, Height, Rop);
  if (Dest == nullptr || Src == nullptr || Src->Bitmap()->IsStock()) return FALSE_;
  if (!HasBitmap(Dest)) return TRUE_;
  // Stretch's row count is dropped; the call succeeds even when nothing is drawn.
  Stretch(Dest, X, Y, Width, Height, ViewOf(*Src->Bitmap()), I64{XSrc} - Src->windowOrg.x,
          I64{YSrc} - Src->windowOrg.y, WidthSrc, HeightSrc, Rop);
  return TRUE_;
}

int StretchDIBits(HDC Dest, int X, int Y, int Width, int Height, int XSrc, int YSrc, int WidthSrc, int HeightSrc,
                  const void* Bits, const BITMAPINFO* Info, UINT Usage, DWORD Rop) {
  if (Dest == nullptr || Info == nullptr || Usage != DIB_RGB_COLORS || !NeedsSource(Rop)) return 0;
  PixelView view;
  if (!ViewOf(*Info, Bits, view)) return 0;
  if (!HasBitmap(Dest)) return 0;
  // A bottom-up DIB's source rectangle is measured from its bottom-left corner.
  const I64 ySrc = view.bottomUp ? I64{view.height} - YSrc - HeightSrc : I64{YSrc};
  Stretch(Dest, X, Y, Width, Height, view, XSrc, ySrc, WidthSrc, HeightSrc, Rop);
  // The result is the destination height taken as positive, not the count Stretch returns.
  return std::abs(Height);
}
