// The direct drawing operations of the DIB canvas: integer raster code writing the pixel
// memory of the drawing DIB, clipped to the canvas's clipping rectangle.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "displays/dib_canvas.h"

namespace {

using I64 = std::int64_t;

// The 360-entry table of round(8192 sin(i degrees)).
struct SineTable {
  int v[360];
  SineTable() {
    for (int i = 0; i < 360; ++i) v[i] = static_cast<int>(std::nearbyint(8192.0 * std::sin(i * 3.14159265358979323846 / 180.0)));
  }
};

// Reduces any int angle, negative ones too, to 0..359: -90 gives (-90 + 360) % 360 = 270. The
// table is built on the first call.
int SinQ(int Degrees) {
  static const SineTable table;
  return table.v[((Degrees % 360) + 360) % 360];
}

// Rounds towards minus infinity where C++ division truncates towards zero: -7 / 2 gives -3 with a
// non-zero remainder and mixed signs, so the result is -4.
I64 FloorDiv(I64 A, I64 B) {
  I64 q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --q;
  return q;
}

// Quadrant pseudo-angle of a point, y counted upwards.
I64 PseudoAngle(I64 X, I64 Y) {
  // Values rise anticlockwise within a quadrant, from -X at (X, 0) to Y at (0, Y) in the first.
  // The offsets 2000, 4000 and 6000 keep the quadrants in order while both radii are at most 1000,
  // so directions compare without trigonometry.
  if (X >= 0 && Y >= 0) return Y - X;
  if (X < 0 && Y >= 0) return 2000 - X - Y;
  if (X < 0) return 4000 + X - Y;
  return 6000 + X + Y;
}

// The first point of a pattern that starts at Start with this step that is not before Edge.
I64 FirstInClip(I64 Start, I64 Edge, I64 Step) {
  // Keeps the dots in phase with Start: Start 3, Edge 10, Step 4 gives 3 + (7 + 3) / 4 * 4 = 11,
  // the same dot that 3, 7, 11 reaches unclipped.
  if (Start >= Edge) return Start;
  return Start + (Edge - Start + Step - 1) / Step * Step;
}

// Sets the 24-bit pixel at P (blue, green, red bytes) to the colour $00BBGGRR Value, or
// with Xor combines it with Value.
inline void Put24(BYTE* P, std::uint32_t Value, bool Xor) {
  // Red, in the low byte of Value, goes to the third byte; the top byte of Value is ignored.
  const BYTE b = static_cast<BYTE>(Value >> 16), g = static_cast<BYTE>(Value >> 8), r = static_cast<BYTE>(Value);
  if (Xor) {
    P[0] ^= b;
    P[1] ^= g;
    P[2] ^= r;
  } else {
    P[0] = b;
    P[1] = g;
    P[2] = r;
  }
}

// The midpoint walk over the first quadrant of the ellipse with radii RX, RY (both
// positive) about the origin: Visit(x, y) for each point from (0, RY) round to the x axis.
template <class F>
void WalkEllipseQuadrant(int RX, int RY, F Visit) {
  // With RX = RY = 1, d starts at 0: Visit(0, 1), then a diagonal step to (1, 0) with d = 4, then
  // a down step to y = -1 ends the walk.
  const I64 a2 = I64{RX} * RX, b2 = I64{RY} * RY;
  I64 x = 0, y = RY;
  I64 d = b2 - 2 * RY * a2 + a2;
  while (y >= 0 && x <= RX + 1) {
    Visit(x, y);
    if (d >= 0 && 2 * d - 2 * x * b2 - b2 > 0) {
      --y;
      d += a2 - 2 * y * a2;
    } else if (d < 0 && 2 * d + 2 * y * a2 - a2 <= 0) {
      ++x;
      d += 2 * x * b2 + b2;
    } else {
      ++x;
      --y;
      d += 2 * x * b2 - 2 * y * a2 + a2 + b2;
    }
  }
}

}  // namespace

void TMMDIBCanvas::PutPixel(int X, int Y, std::uint32_t Value, bool Xor) {
  // The null and clip tests guard each single-pixel write. At 8 bits only the low byte of Value is
  // written.
  if (!bits_ || !InClip(X, Y)) return;
  BYTE* p = PixelAddress(X, Y);
  if (bitsPerPixel_ == 8) {
    const BYTE v = static_cast<BYTE>(Value);
    *p = Xor ? static_cast<BYTE>(*p ^ v) : v;
  } else {
    Put24(p, Value, Xor);
  }
}

void TMMDIBCanvas::Run(int X1, int X2, int Y, std::uint32_t Value, bool Xor) {
  // X2 is exclusive: after the ends are ordered, the span is clamped to [clip.left, clip.right),
  // and an empty result writes nothing.
  if (!bits_ || Y < clip_.top || Y >= clip_.bottom) return;
  if (X1 > X2) std::swap(X1, X2);
  X1 = std::max<int>(X1, clip_.left);
  X2 = std::min<int>(X2, clip_.right);
  if (X1 >= X2) return;
  BYTE* p = PixelAddress(X1, Y);
  const int n = X2 - X1;
  // At 8 bits a span is contiguous bytes, so a plain fill is one memset.
  if (bitsPerPixel_ == 8) {
    if (Xor) {
      for (int i = 0; i < n; ++i) p[i] ^= static_cast<BYTE>(Value);
    } else {
      std::memset(p, static_cast<BYTE>(Value), static_cast<std::size_t>(n));
    }
    return;
  }
  for (int i = 0; i < n; ++i, p += 3) Put24(p, Value, Xor);
}

void TMMDIBCanvas::Column(int X, int Y1, int Y2, std::uint32_t Value, bool Xor) {
  if (!bits_ || X < clip_.left || X >= clip_.right) return;
  if (Y1 > Y2) std::swap(Y1, Y2);
  Y1 = std::max<int>(Y1, clip_.top);
  Y2 = std::min<int>(Y2, clip_.bottom);
  for (int y = Y1; y < Y2; ++y) PutPixel(X, y, Value, Xor);
}

void TMMDIBCanvas::DIB_SetPixel(int X, int Y, std::uint32_t Color) {
  PutPixel(X, Y, bitsPerPixel_ == 8 ? (Color & 0xFF) : Color, false);
}

std::int32_t TMMDIBCanvas::DIB_GetPixel(int X, int Y) const {
  if (!bits_ || !InClip(X, Y)) return -1;
  const BYTE* p = PixelAddress(X, Y);
  if (bitsPerPixel_ == 8) return *p;
  // Rebuilds the TColor from the stored blue, green, red bytes; RGB puts red back in the low byte.
  return static_cast<std::int32_t>(RGB(p[2], p[1], p[0]));
}

void TMMDIBCanvas::DIB_MoveTo(int X, int Y) { pen_ = POINT{X, Y}; }

void TMMDIBCanvas::DIB_LineTo(int X, int Y) {
  DIB_Line(pen_.x, pen_.y, X, Y);
  pen_ = POINT{X, Y};
}

template <class Op>
void TMMDIBCanvas::LinePixels(int X1, int Y1, int X2, int Y2, Op&& op) {
  // Clips the segment, then walks it with Bresenham steps, calling op for each pixel. The walk
  // takes as many pixels as the longer axis spans, so one end is left out.
  I64 x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
  const I64 left = clip_.left, top = clip_.top, right = clip_.right, bottom = clip_.bottom;
  if (left >= right || top >= bottom) return;
  auto code = [&](I64 x, I64 y) {
    int c = 0;
    if (x > right) c |= 4;
    if (x < left) c |= 8;
    if (y >= bottom) c |= 1;
    if (y < top) c |= 2;
    return c;
  };
  // Cohen-Sutherland. Differences are kept at 64 bits, so a far-away end cannot wrap.
  for (int guard = 0;; ++guard) {
    const int c1 = code(x1, y1), c2 = code(x2, y2);
    // Both ends beyond one edge means the segment misses the clip; after 17 rounds the guard gives
    // up and nothing is drawn.
    if ((c1 & c2) != 0 || guard > 16) return;
    if ((c1 | c2) == 0) break;
    // The end to move must be outside, so when only the second end is outside, the ends trade
    // places.
    if (c1 == 0) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const int c = code(x1, y1);
    const I64 dx = x2 - x1, dy = y2 - y1;
    // There is no division by zero. With bit 1 or 2 set, the other end is not beyond that same
    // edge, so dy is non-zero; likewise dx for bits 4 and 8. A bottom crossing lands on the last
    // row, bottom - 1.
    if (c & 1) {
      x1 += (bottom - 1 - y1) * dx / dy;
      y1 = bottom - 1;
    } else if (c & 2) {
      x1 += (top - y1) * dx / dy;
      y1 = top;
    } else if (c & 4) {
      y1 += (right - x1) * dy / dx;
      x1 = right;
    } else {
      y1 += (left - x1) * dy / dx;
      x1 = left;
    }
  }
  // Every coordinate is now within one pixel of the clip, so it fits an int; pixels
  // outside the clip (an end moved onto the right edge) are dropped one by one.
  I64 dx = x2 - x1, dy = y2 - y1;
  if (dx == 0) {
    const I64 y0 = std::min(y1, y2);
    for (I64 i = 0; i < std::llabs(dy); ++i) op(static_cast<int>(x1), static_cast<int>(y0 + i));
    return;
  }
  if (dx < 0) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    dx = -dx;
    dy = -dy;
  }
  if (dy == 0) {
    for (I64 i = 0; i < dx; ++i) op(static_cast<int>(x1 + i), static_cast<int>(y1));
    return;
  }
  const I64 ady = std::llabs(dy), sy = dy > 0 ? 1 : -1;
  const I64 major = std::max(dx, ady), minor = std::min(dx, ady);
  const bool xMajor = dx >= ady;
  // Bresenham: a minor-axis step happens when d >= 0. From (0, 0) with dx = 4 and dy = 2, d starts
  // at 0 and the pixels are (0,0), (1,1), (2,1), (3,2); (4,2) is left out.
  I64 d = 2 * minor - major;
  I64 x = x1, y = y1;
  for (I64 i = 0; i < major; ++i) {
    op(static_cast<int>(x), static_cast<int>(y));
    if (d >= 0) {
      if (xMajor)
        y += sy;
      else
        ++x;
      d += 2 * (minor - major);
    } else {
      d += 2 * minor;
    }
    if (xMajor)
      ++x;
    else
      y += sy;
  }
}

void TMMDIBCanvas::DIB_Line(int X1, int Y1, int X2, int Y2) {
  LinePixels(X1, Y1, X2, Y2, [this](int X, int Y) { PutPixel(X, Y, color_, false); });
}

void TMMDIBCanvas::DIB_NotXorLine(int X1, int Y1, int X2, int Y2) {
  // XOR with the complement: at 8 bits, index 0x05 turns each pixel p into p ^ 0xFA. Drawing the
  // same line twice restores the pixels.
  LinePixels(X1, Y1, X2, Y2, [this](int X, int Y) { PutPixel(X, Y, ~color_, true); });
}

void TMMDIBCanvas::DIB_HLine(int X1, int X2, int Y) { Run(X1, X2, Y, color_, false); }

void TMMDIBCanvas::DIB_HLineDashed(int X1, int X2, int Y) {
  if (Y < clip_.top || Y >= clip_.bottom) return;
  if (X1 > X2) std::swap(X1, X2);
  X1 = std::max<int>(X1, clip_.left);
  X2 = std::min<int>(X2, clip_.right);
  // A clipped span under 4 pixels draws nothing; longer spans get 4-pixel dashes every 8 pixels,
  // counted from the clipped left end.
  if (X2 - X1 < 4) return;
  for (int x = X1; x < X2; x += 8) Run(x, std::min(x + 4, X2), Y, color_, false);
}

void TMMDIBCanvas::DIB_HLineDotted(int X1, int X2, int Y, int Gap) {
  if (Y < clip_.top || Y >= clip_.bottom) return;
  if (X1 > X2) std::swap(X1, X2);
  // A Gap below 1 counts as 1, so Gap 3 gives a dot every 4 pixels and Gap 0 a dot every 2.
  const I64 step = std::max(Gap, 1) + I64{1};
  const I64 end = std::min<I64>(X2, clip_.right);
  for (I64 x = FirstInClip(X1, clip_.left, step); x < end; x += step) PutPixel(static_cast<int>(x), Y, color_, false);
}

void TMMDIBCanvas::DIB_VLine(int X, int Y1, int Y2) { Column(X, Y1, Y2, color_, false); }

void TMMDIBCanvas::DIB_VLineDashed(int X, int Y1, int Y2) {
  if (X < clip_.left || X >= clip_.right) return;
  if (Y1 > Y2) std::swap(Y1, Y2);
  Y1 = std::max<int>(Y1, clip_.top);
  Y2 = std::min<int>(Y2, clip_.bottom);
  for (int y = Y1; y < Y2; y += 8) Column(X, y, std::min(y + 4, Y2), color_, false);
}

void TMMDIBCanvas::DIB_VLineDotted(int X, int Y1, int Y2, int Gap) {
  if (X < clip_.left || X >= clip_.right) return;
  if (Y1 > Y2) std::swap(Y1, Y2);
  const I64 step = std::max(Gap, 1) + I64{1};
  const I64 end = std::min<I64>(Y2, clip_.bottom);
  for (I64 y = FirstInClip(Y1, clip_.top, step); y < end; y += step) PutPixel(X, static_cast<int>(y), color_, false);
}

void TMMDIBCanvas::DIB_XorVLine(int X, int Y1, int Y2) { Column(X, Y1, Y2, color_, true); }

void TMMDIBCanvas::DIB_NotXorVLine(int X, int Y1, int Y2) { Column(X, Y1, Y2, ~color_, true); }

void TMMDIBCanvas::DIB_VLineBits(int X, int Y, const BYTE* Data, int Count) {
  if (!bits_ || bitsPerPixel_ != 8 || !Data || X < clip_.left || X >= clip_.right) return;
  // Data byte i belongs to row Y + i; rows outside the clip are left out.
  for (int i = 0; i < Count; ++i) {
    const I64 y = I64{Y} + i;
    if (y >= clip_.bottom) break;
    if (y >= clip_.top) *PixelAddress(X, static_cast<int>(y)) = Data[i];
  }
}

void TMMDIBCanvas::DIB_Rectangle(int X1, int Y1, int X2, int Y2) {
  // Right and bottom are exclusive, so the edges lie on X2 - 1 and Y2 - 1; each corner pixel is
  // written by two edges.
  DIB_HLine(X1, X2, Y1);
  DIB_HLine(X1, X2, Y2 - 1);
  DIB_VLine(X1, Y1, Y2);
  DIB_VLine(X2 - 1, Y1, Y2);
}

void TMMDIBCanvas::DIB_FillRect(const RECT& R) {
  if (R.right - R.left <= 0 || R.bottom - R.top <= 0) return;
  const int top = std::max<int>(R.top, clip_.top), bottom = std::min<int>(R.bottom, clip_.bottom);
  for (int y = top; y < bottom; ++y) Run(R.left, R.right, y, color_, false);
}

void TMMDIBCanvas::DIB_XorRect(const RECT& R) {
  if (R.right - R.left <= 0 || R.bottom - R.top <= 0) return;
  const int top = std::max<int>(R.top, clip_.top), bottom = std::min<int>(R.bottom, clip_.bottom);
  for (int y = top; y < bottom; ++y) Run(R.left, R.right, y, color_, true);
}

void TMMDIBCanvas::DIB_FillRectDotted(const RECT& R, bool Dotted) {
  if (!Dotted) {
    DIB_FillRect(R);
    return;
  }
  // Dots go on every second row and column, counted from the clipped top-left corner rather than
  // from the corner of R.
  const int left = std::max<int>(R.left, clip_.left), right = std::min<int>(R.right, clip_.right);
  const int top = std::max<int>(R.top, clip_.top), bottom = std::min<int>(R.bottom, clip_.bottom);
  for (int y = top; y < bottom; y += 2)
    for (int x = left; x < right; x += 2) PutPixel(x, y, color_, false);
}

void TMMDIBCanvas::DIB_Clear() {
  // Fills the whole DIB regardless of the clip. At 8 bits the memset also fills the row padding;
  // at 24 bits the padding is left as it was.
  if (!bits_) return;
  const I64 rows = info_.bmiHeader.biHeight;
  if (bitsPerPixel_ == 8) {
    std::memset(bits_, static_cast<BYTE>(color_), static_cast<std::size_t>(RowBytes() * rows));
    return;
  }
  for (I64 y = 0; y < rows; ++y) {
    BYTE* p = bits_ + y * RowBytes();
    for (LONG x = 0; x < info_.bmiHeader.biWidth; ++x, p += 3) Put24(p, color_, false);
  }
}

void TMMDIBCanvas::DIB_CopyDIBBits(const BYTE* Source, int DstX, int DstY, int Width, int Height, int SrcX,
                                   int SrcY) {
  // Both blocks share this canvas's row layout, so the clip bounds the source block as well as the
  // destination.
  if (!bits_ || !Source || Width <= 0 || Height <= 0) return;
  I64 dx = DstX, dy = DstY, sx = SrcX, sy = SrcY, w = Width, h = Height;
  // Cut one block to the clip, moving the other block's corner along.
  auto cut = [&](I64& x, I64& y, I64& ox, I64& oy) {
    if (x < clip_.left) {
      w -= clip_.left - x;
      ox += clip_.left - x;
      x = clip_.left;
    }
    if (y < clip_.top) {
      h -= clip_.top - y;
      oy += clip_.top - y;
      y = clip_.top;
    }
    w = std::min(w, I64{clip_.right} - x);
    h = std::min(h, I64{clip_.bottom} - y);
  };
  // Cutting one block moves the other block's corner by the same amount. For example, DstX -3,
  // SrcX 5 and Width 10 become DstX 0, SrcX 8 and Width 7.
  cut(dx, dy, sx, sy);
  if (w <= 0 || h <= 0) return;
  cut(sx, sy, dx, dy);
  if (w <= 0 || h <= 0) return;
  const I64 bpp = bitsPerPixel_ / 8;
  const I64 stride = RowBytes();
  const I64 rows = info_.bmiHeader.biHeight;
  auto row = [&](const BYTE* base, I64 y) { return base + (rows - 1 - y) * stride; };
  const std::size_t bytes = static_cast<std::size_t>(w * bpp);
  // Rows in the order that reads each source row before an overlapping copy overwrites it.
  const bool upwards = Source == bits_ && dy > sy;
  for (I64 i = 0; i < h; ++i) {
    const I64 r = upwards ? h - 1 - i : i;
    // memmove is used because a block moved sideways within one row overlaps itself.
    std::memmove(const_cast<BYTE*>(row(bits_, dy + r)) + dx * bpp, row(Source, sy + r) + sx * bpp, bytes);
  }
}

void TMMDIBCanvas::DIB_FillEllipse(int CX, int CY, int RX, int RY) {
  if (RX <= 0 || RY <= 0) return;
  // Each walk point (x, y) fills CX - x to CX + x inclusive on rows CY - y and CY + y; rows
  // reached by several points are rewritten with the same colour.
  WalkEllipseQuadrant(RX, RY, [&](I64 x, I64 y) {
    Run(static_cast<int>(CX - x), static_cast<int>(CX + x + 1), static_cast<int>(CY - y), color_, false);
    Run(static_cast<int>(CX - x), static_cast<int>(CX + x + 1), static_cast<int>(CY + y), color_, false);
  });
}

void TMMDIBCanvas::DIB_Arc(int CX, int CY, int StartAngle, int EndAngle, int RX, int RY) {
  if (RX <= 0 || RY <= 0) return;
  // SinQ(a + 90) is the cosine, so s and e are the pseudo-angles of the ellipse points at the two
  // angles. StartAngle 0 gives (RX, 0), so s = -RX; EndAngle 90 gives (0, RY), so e = RY, and the
  // arc runs from the right through the top.
  const I64 s = PseudoAngle(FloorDiv(I64{RX} * SinQ(StartAngle + 90), 8192), FloorDiv(I64{RY} * SinQ(StartAngle), 8192));
  const I64 e = PseudoAngle(FloorDiv(I64{RX} * SinQ(EndAngle + 90), 8192), FloorDiv(I64{RY} * SinQ(EndAngle), 8192));
  const bool full = (((StartAngle - EndAngle) % 360) + 360) % 360 == 0;
  // Up counts above the centre, hence CY - Up for the screen row. When s > e, the accepted range
  // wraps across the positive x axis.
  auto plot = [&](I64 X, I64 Up) {
    const I64 a = PseudoAngle(X, Up);
    const bool inside = s <= e ? (a >= s && a <= e) : (a >= s || a <= e);
    if (full || inside) PutPixel(static_cast<int>(CX + X), static_cast<int>(CY - Up), color_, false);
  };
  // The first quadrant by the same midpoint walk as the filled ellipse, mirrored.
  WalkEllipseQuadrant(RX, RY, [&](I64 x, I64 y) {
    // Axis points are not mirrored onto themselves, so each one is drawn once.
    plot(x, y);
    if (x != 0) plot(-x, y);
    if (y != 0) plot(x, -y);
    if (x != 0 && y != 0) plot(-x, -y);
  });
}
