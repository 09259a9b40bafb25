/*
 * Draws pixels, lines, rectangles, ellipses and rectangle fills straight into the device context's
 * bitmap in GDI's conventions. Every shape goes through Spans. Spans turns logical coordinates
 * into device ones by subtracting the window origin, cuts each rectangle to the device clip and
 * fills whole row spans of the DIB. Line walks only the major-axis steps that can reach the clip
 * and draws each step as a pen-width square through Dot. Each public call checks Drawable before
 * touching the bitmap, and the shape calls still report success when the bitmap is stock.
 */
#include "platform/gdi/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/device_context.h"
#include "platform/gdi/dib_section.h"
#include "platform/gdi/pens_brushes.h"

namespace {
using I64 = std::int64_t;

// Spans of device pixels, clipped.
class Spans {
 public:
  // The clip is copied once here, while the window origin is read on every Fill, so a Spans is
  // made per call and used at once.
  explicit Spans(HDC DC) : dc_(*DC), dib_(*DC->Bitmap()), clip_(DC->DeviceClip()) {}
  // Logical rectangle [X0, X1) x [Y0, Y1).
  void Fill(I64 X0, I64 X1, I64 Y0, I64 Y1, DWORD Value) {
    // The work is done in 64 bits and clamped to the clip, so the casts to LONG stay in range. For
    // example, with windowOrg.x 10 and a clip of 0 to 100, logical X 5 to 50 becomes device 0 to
    // 40. An inverted vertical range fills no rows.
    X0 = std::max(X0 - dc_.windowOrg.x, I64{clip_.left});
    X1 = std::min(X1 - dc_.windowOrg.x, I64{clip_.right});
    Y0 = std::max(Y0 - dc_.windowOrg.y, I64{clip_.top});
    Y1 = std::min(Y1 - dc_.windowOrg.y, I64{clip_.bottom});
    for (I64 y = Y0; y < Y1; ++y) dib_.FillSpan(static_cast<LONG>(X0), static_cast<LONG>(X1), static_cast<LONG>(y), Value);
  }
  DibSection& Dib() { return dib_; }
  // The logical rows and columns that can be visible.
  I64 Left() const { return I64{clip_.left} + dc_.windowOrg.x; }
  I64 Right() const { return I64{clip_.right} + dc_.windowOrg.x; }
  I64 Top() const { return I64{clip_.top} + dc_.windowOrg.y; }
  I64 Bottom() const { return I64{clip_.bottom} + dc_.windowOrg.y; }

 private:
  DeviceContext& dc_;
  DibSection& dib_;
  // Device clip as copied at construction; Fill and the bounds below both read this copy.
  RECT clip_;
};

// The square starts half a width before the centre. Width 3 covers X-1 to X+1, width 2 covers X-1
// and X, and width 0 fills nothing.
void Dot(Spans& S, I64 X, I64 Y, int Width, DWORD Value) {
  const I64 half = Width / 2;
  S.Fill(X - half, X - half + Width, Y - half, Y - half + Width, Value);
}

// The pixels of the line from (X1, Y1) towards (X2, Y2), the end left out. Only the steps
// whose major coordinate can be visible are walked, so far-away end points cost nothing.
void Line(HDC DC, I64 X1, I64 Y1, I64 X2, I64 Y2) {
  const HPEN pen = DC->Pen();
  // A null pen draws nothing and returns before a Spans is made.
  if (pen->Style() == PS_NULL) return;
  Spans spans(DC);
  const DWORD value = spans.Dib().PixelValue(pen->Color());
  const I64 dx = X2 - X1;
  const I64 dy = Y2 - Y1;
  // A tie, where |dx| equals |dy|, counts as x-major, so a diagonal steps along x.
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const I64 major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const I64 minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  // Equal end points draw nothing, since the end point is left out.
  if (major == 0) return;
  const I64 majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const I64 minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const I64 start = xMajor ? X1 : Y1;
  // Dot reaches at most Width before or after its centre, so widening the range by the pen width
  // keeps the visible part of squares whose centre lies just outside the clip.
  const I64 margin = pen->Width();
  const I64 low = (xMajor ? spans.Left() : spans.Top()) - margin;
  const I64 high = (xMajor ? spans.Right() : spans.Bottom()) + margin;
  // Steps k with start + k * majorStep inside [low, high).
  I64 k0 = 0;
  I64 k1 = major;
  if (majorStep > 0) {
    k0 = std::max(k0, low - start);
    k1 = std::min(k1, high - start);
  } else {
    // Going downwards, start - k lies in [low, high) when k is in [start-high+1, start-low+1). For
    // example, with start 100, low -5 and high 50, k runs from 51 (position 49) to 105 (position
    // -5). k1 never passes major, so the end point stays out.
    k0 = std::max(k0, start - high + 1);
    k1 = std::min(k1, start - low + 1);
  }
  for (I64 k = k0; k < k1; ++k) {
    // Bresenham's minor offset at step k, in closed form.
    const auto offset = static_cast<I64>((static_cast<__int128>(2 * k) * minor + major) / (2 * major));
    const I64 a = start + k * majorStep;
    const I64 b = (xMajor ? Y1 : X1) + offset * minorStep;
    Dot(spans, xMajor ? a : b, xMajor ? b : a, pen->Width(), value);
  }
}

// Both a null DC and a stock bitmap count as not drawable.
bool Drawable(HDC DC) { return DC != nullptr && !DC->Bitmap()->IsStock(); }

// The device pixel at logical (X, Y) when it lies inside the clip.
bool DevicePixel(HDC DC, int X, int Y, LONG& DeviceX, LONG& DeviceY) {
  // Same mapping as Spans::Fill, tested for one pixel against the half-open clip, in 64 bits so
  // that X minus the origin cannot overflow.
  const RECT clip = DC->DeviceClip();
  const I64 x = I64{X} - DC->windowOrg.x;
  const I64 y = I64{Y} - DC->windowOrg.y;
  if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return false;
  DeviceX = static_cast<LONG>(x);
  DeviceY = static_cast<LONG>(y);
  return true;
}

// A shape's bounding box with its corners given in either order.
struct Box {
  I64 l, t, r, b;
};

// Swaps the corners so that l <= r and t <= b, for example (10, 5, 2, 8) becomes l 2, t 5, r 10, b
// 8. Right and bottom stay exclusive, and 64 bits keep r - 1 and b - 1 in range.
Box Normalized(int Left, int Top, int Right, int Bottom) {
  return Box{std::min<I64>(Left, Right), std::min<I64>(Top, Bottom), std::max<I64>(Left, Right),
             std::max<I64>(Top, Bottom)};
}

// The one-pixel frame just inside [L, R) x [T, B).
void Frame(Spans& S, I64 L, I64 T, I64 R, I64 B, DWORD Value) {
  // The four fills overlap at the corners. With a height or width of 1, the two opposite edges
  // coincide. Callers pass a non-empty box.
  S.Fill(L, R, T, T + 1, Value);
  S.Fill(L, R, B - 1, B, Value);
  S.Fill(L, L + 1, T, B, Value);
  S.Fill(R - 1, R, T, B, Value);
}
}  // namespace

COLORREF SetPixel(HDC DC, int X, int Y, COLORREF Color) {
  LONG x = 0, y = 0;
  if (!Drawable(DC) || !DevicePixel(DC, X, Y, x, y)) return CLR_INVALID;
  DibSection& dib = *DC->Bitmap();
  const DWORD value = dib.PixelValue(Color);
  dib.SetValue(x, y, value);
  // The result is the colour read back from the stored value, not Color itself.
  return dib.ColorOfValue(value);
}

COLORREF GetPixel(HDC DC, int X, int Y) {
  LONG x = 0, y = 0;
  if (!Drawable(DC) || !DevicePixel(DC, X, Y, x, y)) return CLR_INVALID;
  const DibSection& dib = *DC->Bitmap();
  return dib.ColorOfValue(dib.GetValue(x, y));
}

BOOL LineTo(HDC DC, int X, int Y) {
  if (DC == nullptr) return FALSE_;
  if (Drawable(DC)) Line(DC, DC->penPos.x, DC->penPos.y, X, Y);
  // The pen position moves even when nothing was drawn.
  DC->penPos = POINT{X, Y};
  return TRUE_;
}

BOOL Polyline(HDC DC, const POINT* Points, int Count) {
  if (DC == nullptr || Points == nullptr || Count < 2) return FALSE_;
  if (!Drawable(DC)) return TRUE_;
  // Each segment leaves out its end, which is the next segment's start. As a result, inner points
  // are drawn once and the last point not at all.
  for (int i = 1; i < Count; ++i) Line(DC, Points[i - 1].x, Points[i - 1].y, Points[i].x, Points[i].y);
  return TRUE_;
}

BOOL Rectangle(HDC DC, int Left, int Top, int Right, int Bottom) {
  if (DC == nullptr) return FALSE_;
  if (!Drawable(DC)) return TRUE_;
  const auto [l, t, r, b] = Normalized(Left, Top, Right, Bottom);
  Spans spans(DC);
  const HPEN pen = DC->Pen();
  const HBRUSH brush = DC->Brush();
  const bool outline = pen->Style() != PS_NULL;
  if (brush->Style() != BS_NULL) {
    const DWORD fill = spans.Dib().PixelValue(brush->Color());
    if (outline) {
      // With a pen, the brush fills only inside the frame. For (0, 0, 10, 6) that is columns 1 to
      // 8 and rows 1 to 4, with the frame at columns 0 and 9 and rows 0 and 5.
      spans.Fill(l + 1, r - 1, t + 1, b - 1, fill);
    } else {
      // Without a pen, the fill for (0, 0, 10, 6) covers columns 0 to 8 and rows 0 to 4.
      spans.Fill(l, r - 1, t, b - 1, fill);
    }
  }
  if (outline && r > l && b > t) Frame(spans, l, t, r, b, spans.Dib().PixelValue(pen->Color()));
  return TRUE_;
}

BOOL Ellipse(HDC DC, int Left, int Top, int Right, int Bottom) {
  if (DC == nullptr) return FALSE_;
  if (!Drawable(DC)) return TRUE_;
  const auto [l, t, r, b] = Normalized(Left, Top, Right, Bottom);
  if (r <= l || b <= t) return TRUE_;
  Spans spans(DC);
  const double cx = (static_cast<double>(l) + static_cast<double>(r)) / 2;
  const double cy = (static_cast<double>(t) + static_cast<double>(b)) / 2;
  // For the box (0, 0, 10, 6) this gives cx 5, cy 3, ax 5 and ay 3.
  const double ax = static_cast<double>(r - l) / 2;
  const double ay = static_cast<double>(b - t) / 2;
  // The pixels of row Y whose centres lie in the ellipse: [first, last).
  auto span = [&](I64 Y, I64& First, I64& Last) {
    First = Last = 0;
    if (Y < t || Y >= b) return;
    const double v = (static_cast<double>(Y) + 0.5 - cy) / ay;
    const double half = ax * std::sqrt(std::max(0.0, 1 - v * v));
    // A pixel x counts when its centre x + 0.5 lies within cx ± half. For row 2 of the box above,
    // v is -1/6 and half is about 4.93, so First is ceil(-0.43) = 0 and Last is floor(9.43) + 1 =
    // 10.
    First = static_cast<I64>(std::ceil(cx - half - 0.5));
    Last = static_cast<I64>(std::floor(cx + half - 0.5)) + 1;
    if (Last <= First) First = Last = 0;
  };
  const HPEN pen = DC->Pen();
  const HBRUSH brush = DC->Brush();
  const bool outline = pen->Style() != PS_NULL;
  const DWORD line = spans.Dib().PixelValue(pen->Color());
  const DWORD fill = spans.Dib().PixelValue(brush->Color());
  // Only rows that are in both the box and the visible range are walked.
  const I64 y0 = std::max(t, spans.Top());
  const I64 y1 = std::min(b, spans.Bottom());
  for (I64 y = y0; y < y1; ++y) {
    I64 f, e, fu, eu, fd, ed;
    span(y, f, e);
    if (e <= f) continue;
    if (!outline) {
      if (brush->Style() != BS_NULL) spans.Fill(f, e, y, y + 1, fill);
      continue;
    }
    // A neighbour row with no pixels gives the span (0, 0). That forces in1 <= 0 <= in0, so the
    // whole row is drawn as outline, and the top and bottom rows are always all pen.
    span(y - 1, fu, eu);
    span(y + 1, fd, ed);
    // A pixel is inside when its four neighbours are in the ellipse too.
    const I64 in0 = std::max({f + 1, fu, fd});
    const I64 in1 = std::min({e - 1, eu, ed});
    if (in1 > in0) {
      spans.Fill(f, in0, y, y + 1, line);
      spans.Fill(in1, e, y, y + 1, line);
      if (brush->Style() != BS_NULL) spans.Fill(in0, in1, y, y + 1, fill);
    } else {
      spans.Fill(f, e, y, y + 1, line);
    }
  }
  return TRUE_;
}

int FillRect(HDC DC, const RECT* Rect, HBRUSH Brush) {
  if (DC == nullptr || Rect == nullptr || Brush == nullptr) return 0;
  // The rectangle is not normalized, and a null brush or stock bitmap still reports 1.
  if (!Drawable(DC) || Brush->Style() == BS_NULL) return 1;
  Spans spans(DC);
  spans.Fill(Rect->left, Rect->right, Rect->top, Rect->bottom, spans.Dib().PixelValue(Brush->Color()));
  return 1;
}

int FrameRect(HDC DC, const RECT* Rect, HBRUSH Brush) {
  if (DC == nullptr || Rect == nullptr || Brush == nullptr) return 0;
  if (!Drawable(DC) || Brush->Style() == BS_NULL) return 1;
  const I64 l = Rect->left, t = Rect->top, r = Rect->right, b = Rect->bottom;
  // An empty or inverted rectangle draws nothing but still succeeds.
  if (r <= l || b <= t) return 1;
  Spans spans(DC);
  Frame(spans, l, t, r, b, spans.Dib().PixelValue(Brush->Color()));
  return 1;
}
