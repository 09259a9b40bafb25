/*
 * Draws the analysed spectrum into an off-screen DIB canvas and copies it onto the control, framed
 * by optional amplitude strips left and right, a frequency strip below and a bevel. The analysis
 * base takes blocks through the connector entries, and SpectrumRedraw draws a frame through
 * PaintDirect; Paint draws the strips and bevel, then a full frame. BevelChanged turns the control
 * size, strips and bevel into drawRect_ and resizes both canvases under DataLock, and CalcSpots
 * then derives the spot grid and colour thresholds from that area. For bars and peaks the unlit
 * spots live on a second canvas that property changes only mark stale; the next frame redraws it
 * and copies it under the lit bars. A left-button read-out saves the canvas, draws a frequency and
 * level box under the pointer, and puts the saved picture back on release.
 */
#include "displays/spectrum.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "displays/scale_text.h"
#include "displays/selected_font.h"
#include "engine/int_math.h"
#include "platform/forms/graphics.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text_out.h"
#include "platform/vcl/property.h"

namespace {

// Both amplitude strips are this wide, so ConstrainSize's 69 is two strips plus a 5-pixel area,
// and its 45 is this 40-pixel strip plus 5.
constexpr int AmpStrip = 32;   // width of each amplitude scale strip
constexpr int FreqStrip = 40;  // height of the frequency scale strip
constexpr TColor InfoTextColor = clBlack;

// Fixed-point text of Value with Decimals places, "." whatever the locale, at least Width
// characters (padded with blanks on the left).
std::string Fixed(double Value, int Decimals, int Width = 0) {
  // Halves round away from zero, as the class library's Format does.
  const double Scale = std::pow(10.0, Decimals);
  // Rounding before formatting fixes the digits printed: Fixed(5512.5, 0) gives "5513" and
  // Fixed(904.39, 1) gives "904.4".
  Value = std::round(Value * Scale) / Scale;
  char Buffer[64];
  auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::fixed, Decimals);
  std::string Text(Buffer, Result.ptr);
  // Padding is only ever added on the left; a text already Width long or longer comes back whole.
  if (static_cast<int>(Text.size()) < Width) Text.insert(0, Width - Text.size(), ' ');
  return Text;
}

void FillArea(HDC DC, int Left, int Top, int Right, int Bottom, TColor Color) {
  const RECT R{Left, Top, Right, Bottom};
  // The brush is made for this one fill and deleted after it, so FillArea keeps no GDI object.
  HBRUSH Brush = CreateSolidBrush(ColorToRGB(Color));
  FillRect(DC, &R, Brush);
  DeleteObject(Brush);
}

}  // namespace

// colors_ holds nine entries: 0..2 the lit levels from low to high, 3..5 the same for unlit or
// disabled drawing, 6 the scale text, 7 the scale lines, 8 the grid.
TMMSpectrum::TMMSpectrum(TComponent* AOwner)
    : TMMDIBGraphicControl(AOwner),
      inactive_(std::make_unique<TMMDIBCanvas>(this)),
      colors_{clAqua, clAqua, clRed, clTeal, clTeal, clMaroon, clBlack, clBlack, clGray} {
  UseFrameLock(DataLock());
  SetColor(clBlack);
  // SetBounds runs ConstrainSize and BevelChanged, which now finds inactive_ and sizes both
  // canvases.
  SetBounds(0, 0, 194, 89);
}

// --- Connector entries ----------------------------------------------------------------

void TMMSpectrum::AssignWaveFormat(const WAVEFORMATEX* Format) { TMMSpectrumAnalysis::AssignWaveFormat(Format); }

// The connector hands no length, so the block size comes from the analysis base.
void TMMSpectrum::RefreshPcmData(const void* Data) { TMMSpectrumAnalysis::RefreshPcmData(Data, BytesPerBlock()); }

void TMMSpectrum::ResetData() { TMMSpectrumAnalysis::ResetData(); }

void TMMSpectrum::SpectrumRedraw() {
  // A frame from the feeding pass is drawn with Full false, so scroll mode shifts the existing
  // picture instead of starting over.
  PaintDirect([this] { DrawSpectrum(false); });
}

void TMMSpectrum::SpectrumRepaint() {
  PaintDirect([this] { Paint(); });
}

// The axis may change on the feeding thread (a new format), so the repaint that draws the
// new scale is queued rather than drawn here.
void TMMSpectrum::XScaleChanged() {
  // Marking the unlit bars stale is all the frame needs here; they are redrawn with the next
  // frame.
  CalcInactiveBars();
  QueueUpdate();
}

// --- Properties -----------------------------------------------------------------------

void TMMSpectrum::SetEnabled(bool Value) {
  // An unchanged value returns before either base is called.
  if (Value == GetEnabled()) return;
  TMMDIBGraphicControl::SetEnabled(Value);
  TMMSpectrumAnalysis::SetEnabled(Value);
}

template <class T>
void TMMSpectrum::ChangeSpots(T& Field, T Value) {
  // A false result from StoreChanged means no change and ends the call; otherwise the spot grid
  // and thresholds are rebuilt and held peaks, which are counted in spots of the old grid, are
  // dropped.
  if (!StoreChanged(Field, Value)) return;
  CalcSpots();
  ResetPeaks();
  Invalidate();
}

template <class T>
void TMMSpectrum::ChangeInactiveBars(T& Field, T Value) {
  // These changes touch only the look of the unlit bars, so they are marked stale and the control
  // is invalidated.
  if (!StoreChanged(Field, Value)) return;
  CalcInactiveBars();
  Invalidate();
}

void TMMSpectrum::ChangeScale(bool& Field, bool Value) {
  if (!StoreChanged(Field, Value)) return;
  // The strips change both the smallest allowed size and drawRect_, so the size is constrained
  // again before the immediate Repaint.
  AdjustSize();
  Repaint();
}

void TMMSpectrum::ChangeZonePoint(std::int32_t& Field, std::int32_t Value) {
  // Zone points are percentages 1..100; anything outside is ignored. CalcSpots turns them into t1_
  // and t2_ in the unit of the current kind.
  if (Value < 1 || Value > 100 || !StoreChanged(Field, Value)) return;
  CalcSpots();
  Invalidate();
}

void TMMSpectrum::SetKind(TMMSpectrumKind Value) { ChangeSpots(kind_, Value); }

void TMMSpectrum::SetDrawFreqScale(bool Value) { ChangeScale(drawFreqScale_, Value); }

void TMMSpectrum::SetDrawAmpScale(bool Value) { ChangeScale(drawAmpScale_, Value); }

void TMMSpectrum::SetDrawGrid(bool Value) {
  if (StoreChanged(drawGrid_, Value)) Invalidate();
}

void TMMSpectrum::SetSpectrumColor(int Index, TColor Value) {
  // Indices follow the constructor's layout; any index outside 0..8 is ignored.
  if (Index >= 0 && Index <= 8) ChangeInactiveBars(colors_[Index], Value);
}

void TMMSpectrum::SetPoint1(std::int32_t Value) { ChangeZonePoint(point1_, Value); }

void TMMSpectrum::SetPoint2(std::int32_t Value) { ChangeZonePoint(point2_, Value); }

void TMMSpectrum::SetSpace(std::int32_t Value) {
  // Space is the gap in pixels taken from each bar, 0..5. Held peaks are reset and the unlit bars
  // marked stale because both are drawn with the old gap.
  if (Value < 0 || Value > 5 || Value == space_) return;
  space_ = Value;
  ResetPeaks();
  CalcInactiveBars();
  Invalidate();
}

void TMMSpectrum::SetSpotSpace(std::int32_t Value) {
  if (Value >= 0 && Value <= 10) ChangeSpots(spotSpace_, Value);
}

void TMMSpectrum::SetSpotHeight(std::int32_t Value) {
  // At least three spots must fit: an 85-pixel area accepts heights 1..28, and an area under 3
  // pixels accepts none.
  if (Value >= 1 && Value <= DrawHeight() / 3) ChangeSpots(spotHeight_, Value);
}

void TMMSpectrum::SetDrawInactive(bool Value) {
  if (StoreChanged(drawInactive_, Value)) Invalidate();
}

void TMMSpectrum::SetInactiveDoted(bool Value) { ChangeInactiveBars(inactiveDoted_, Value); }

void TMMSpectrum::SetActiveDoted(bool Value) {
  if (StoreChanged(activeDoted_, Value)) Invalidate();
}

void TMMSpectrum::SetDisplayPeak(bool Value) {
  if (StoreChanged(displayPeak_, Value)) Invalidate();
}

void TMMSpectrum::SetOnDrawBar(TMMSpectrumDrawBar Value) {
  // Cleared must be taken before the move replaces onDrawBar_. The unlit canvas is never drawn
  // while a handler is set, so removing the handler marks it stale.
  const bool Cleared = onDrawBar_ && !Value;
  onDrawBar_ = std::move(Value);
  if (Cleared) CalcInactiveBars();
  Invalidate();
}

void TMMSpectrum::SetBitsPerPixel(int Value) {
  // The unlit canvas changes depth along with the main one; a false result means nothing changed.
  if (!ChangeBitsPerPixel(Value, *inactive_)) return;
  CalcInactiveBars();
  Invalidate();
}

void TMMSpectrum::SetColor(TColor Value) {
  // Compared before the base call, after which the two colours would match; the background colour
  // is also what the unlit canvas is cleared to.
  const bool Changed = Value != TMMDIBGraphicControl::GetColor();
  TMMDIBGraphicControl::SetColor(Value);
  if (Changed) CalcInactiveBars();
}

// A hidden display cannot get the button release, so a read-out ends with it.
void TMMSpectrum::SetVisible(bool Value) {
  if (!Value) EndInfoMode();
  TMMDIBGraphicControl::SetVisible(Value);
}

void TMMSpectrum::Loaded() {
  // After streaming, the frequency axis and the bar data are brought in line with the loaded
  // properties before the repaint.
  TMMDIBGraphicControl::Loaded();
  CalcXScale();
  DataChanged();
  Invalidate();
}

// --- Layout ---------------------------------------------------------------------------

void TMMSpectrum::ConstrainSize(int& AWidth, int& AHeight) const {
  const int e = GetBevelExtent();
  // Worked: bevel extent 2 with amplitude strips gives a width of at least 73; with the frequency
  // strip a height of at least 49.
  AWidth = std::max(AWidth, 2 * e + (drawAmpScale_ ? 69 : 5));
  AHeight = std::max(AHeight, 2 * e + (drawFreqScale_ ? 45 : 5));
}

void TMMSpectrum::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  ConstrainSize(AWidth, AHeight);
  TMMDIBGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  BevelChanged();
}

void TMMSpectrum::AdjustSize() {
  int W = GetWidth(), H = GetHeight();
  ConstrainSize(W, H);
  // SetBounds itself calls BevelChanged, so the else branch covers a strip change that left the
  // size as it was.
  if (W != GetWidth() || H != GetHeight()) {
    SetBounds(GetLeft(), GetTop(), W, H);
  } else {
    BevelChanged();
  }
}

void TMMSpectrum::BevelChanged() {
  if (!inactive_) return;  // still being built
  const int e = GetBevelExtent();
  RECT R{0, 0, GetWidth(), GetHeight()};
  if (drawAmpScale_) {
    R.left += AmpStrip;
    R.right -= AmpStrip;
  }
  if (drawFreqScale_) R.bottom -= FreqStrip;
  R.left += e;
  R.top += e;
  R.right -= e;
  R.bottom -= e;
  // Worked: 194 by 89 with both scales and extent 2 gives 194 - 64 - 4 = 126 by 89 - 40 - 4 = 45.
  // The area never falls below 4 by 4, even when the strips take the whole control.
  const std::int32_t W = std::max<std::int32_t>(R.right - R.left, 4);
  const std::int32_t H = std::max<std::int32_t>(R.bottom - R.top, 4);
  drawRect_ = RECT{R.left, R.top, R.left + W, R.top + H};
  // Both canvases are resized under DataLock because every drawing path into them takes that lock.
  std::lock_guard Guard(DataLock());
  DIBCanvas()->SetBounds(0, 0, W, H);
  inactive_->SetBounds(0, 0, W, H);
  SetDrawSize(W, H);
  CalcSpots();
  TMMDIBGraphicControl::BevelChanged();
}

void TMMSpectrum::CalcSpots() {
  const std::int32_t H = DrawHeight();
  spotHeight_ = std::max(spotHeight_, 1);
  // Worked: H 85, spotHeight 3 and spotSpace 1 give spots_ = 86 / 4 = 21, a stack of 21 * 4 - 1 =
  // 83 rows, and margin_ 1 to centre it. There is always at least one spot.
  spots_ = std::max((H + spotSpace_) / (spotHeight_ + spotSpace_), 1);
  margin_ = (H - ((spotHeight_ + spotSpace_) * spots_ - spotSpace_)) / 2;
  // Each threshold is in the unit its kind compares against: dots a row counted from the top,
  // lines a pixel height, bars and peaks a spot count, scroll a height within a third of the area.
  // With point 50 and H 90 these are row 45, 45 pixels, half of spots_ and 15 pixels.
  auto Threshold = [&](std::int32_t P) {
    switch (kind_) {
      case TMMSpectrumKind::skDots:
        return RoundToInt32(H - P * H / 100.0);
      case TMMSpectrumKind::skLines:
      case TMMSpectrumKind::skVLines:
        return RoundToInt32(P * H / 100.0);
      case TMMSpectrumKind::skBars:
      case TMMSpectrumKind::skPeaks:
        return RoundToInt32(P * spots_ / 100.0);
      case TMMSpectrumKind::skScroll:
        return RoundToInt32(P * H / 3.0 / 100.0);
    }
    return 0;
  };
  t1_ = Threshold(point1_);
  t2_ = Threshold(point2_);
  CalcInactiveBars();
  DataChanged();
}

std::int32_t TMMSpectrum::BaseOffset() const {
  // With H 90, scroll gives 60, so a zero height lands on row 30 and the lines live in the top
  // third; the other kinds use 1, which puts a zero height on the bottom row.
  return kind_ == TMMSpectrumKind::skScroll ? DrawHeight() - DrawHeight() / 3 : 1;
}

// --- Colours --------------------------------------------------------------------------

TMMSpectrum::SpotColors TMMSpectrum::ActiveColors(TMMDIBCanvas* C) const {
  // Canvas palette indices of the lit colours 0..2, lowest level first; InactiveColors does the
  // same with 3..5.
  return {{C->DIB_ColorToIndex(colors_[0]), C->DIB_ColorToIndex(colors_[1]), C->DIB_ColorToIndex(colors_[2])}};
}

TMMSpectrum::SpotColors TMMSpectrum::InactiveColors(TMMDIBCanvas* C) const {
  return {{C->DIB_ColorToIndex(colors_[3]), C->DIB_ColorToIndex(colors_[4]), C->DIB_ColorToIndex(colors_[5])}};
}

std::uint32_t TMMSpectrum::LevelColor(const SpotColors& Colors, std::int32_t Level) const {
  // Only a level strictly above a threshold moves up a band; a level equal to t1_ keeps the lowest
  // colour.
  if (Level > t2_) return Colors.Level[2];
  if (Level > t1_) return Colors.Level[1];
  return Colors.Level[0];
}

TColor TMMSpectrum::ParentColor() const {
  // The strips take the parent's colour, or clBtnFace when there is no parent.
  return GetParent() ? GetParent()->GetColor() : clBtnFace;
}

// --- Frame ----------------------------------------------------------------------------

void TMMSpectrum::CalcInactiveBars() {
  // A spectrum is set up one property at a time, each a change of the unlit bars; they are
  // drawn once, when the spectrum draws next.
  inactiveStale_ = true;
}

void TMMSpectrum::DrawStaleInactiveBars() {
  // These early returns leave inactiveStale_ set, so the bars are drawn by the first bars or peaks
  // frame that has no handler.
  if (!inactive_ || HasState(csLoading) || onDrawBar_) return;
  if (kind_ != TMMSpectrumKind::skBars && kind_ != TMMSpectrumKind::skPeaks) return;
  std::lock_guard Guard(DataLock());
  // The exchange under the lock lets only one caller redraw a given change.
  if (!inactiveStale_.exchange(false)) return;
  const std::int32_t W = DrawWidth();
  const auto First = FirstBins();
  inactive_->DIB_InitDrawing();
  inactive_->DIB_SetTColor(TMMDIBGraphicControl::GetColor());
  inactive_->DIB_Clear();
  const SpotColors Colors = InactiveColors(inactive_.get());
  std::int32_t Start = -1;
  // FirstBins gives -1 for a column that continues the run to its left. Each run, from its first
  // column to the next start, becomes one full column of unlit spots, and i == W closes the last
  // run. For example [0, -1, -1, 3, -1] with W 5 draws columns 0..3 and 3..5.
  for (std::int32_t i = 0; i <= W; ++i) {
    if (i < W && First[i] == -1) continue;
    if (Start >= 0) DrawSpotColumn(inactive_.get(), Start, i, 1, spots_, Colors, inactiveDoted_);
    Start = i;
  }
  inactive_->DIB_DoneDrawing();
}

void TMMSpectrum::DrawSpectrum(bool Full) {
  std::lock_guard Guard(DataLock());
  TMMDIBCanvas* C = DIBCanvas();
  const std::int32_t W = DrawWidth(), H = DrawHeight();
  const RECT All{0, 0, W, H};
  ClearLargest();
  C->DIB_InitDrawing();
  const bool Scroll = kind_ == TMMSpectrumKind::skScroll;
  const bool SpotKind = kind_ == TMMSpectrumKind::skBars || kind_ == TMMSpectrumKind::skPeaks;
  // An incremental scroll frame outside design time keeps the old picture: it moves the canvas by
  // two rows and fills rows 0..1 with the background.
  if (Scroll && !Full && !HasState(csDesigning)) {
    C->DIB_CopyDIBBits(C->DIBBits(), 0, 2, W, H - 2, 0, 0);
    C->DIB_SetTColor(TMMDIBGraphicControl::GetColor());
    C->DIB_FillRect(RECT{0, 0, W, 2});
  } else if (onDrawBar_ || Scroll) {
    if (OnClearBackground) {
      OnClearBackground(this, C, All);
    } else {
      C->DIB_SetTColor(TMMDIBGraphicControl::GetColor());
      C->DIB_Clear();
    }
  } else if (SpotKind && drawInactive_) {
    DrawStaleInactiveBars();
    C->DIB_CopyDIBBits(inactive_->DIBBits(), 0, 0, W, H, 0, 0);
  } else if (OnClearBackground) {
    OnClearBackground(this, C, All);
  } else {
    ClearBackground();
  }
  CalcBars();
  if (!Scroll) DrawGridLines(C);
  switch (kind_) {
    case TMMSpectrumKind::skDots:
      DrawDots(C);
      break;
    case TMMSpectrumKind::skVLines:
      DrawVLines(C);
      break;
    case TMMSpectrumKind::skBars:
    case TMMSpectrumKind::skPeaks:
      DrawSpotBars(C);
      break;
    case TMMSpectrumKind::skLines:
    case TMMSpectrumKind::skScroll:
      DrawLines(C);
      break;
  }
  // Without a device context the frame stays on the canvas. areaCopied_ tells Paint that the
  // drawing area on screen now holds this frame.
  if (Canvas()) {
    C->DIB_BitBlt(Canvas(), RECT{drawRect_.left, drawRect_.top, W, H}, 0, 0);
    areaCopied_ = true;
  }
  C->DIB_DoneDrawing();
  // The peak text goes straight onto the control after the copy, so it is never part of the
  // canvas.
  DrawPeakText();
}

void TMMSpectrum::DrawDots(TMMDIBCanvas* C) {
  const std::int32_t H = DrawHeight();
  const SpotColors Active = ActiveColors(C);
  const std::uint32_t Off = C->DIB_ColorToIndex(colors_[3]);
  for (TMMSpectrumBar& Bar : Bars()) {
    const std::int32_t Start = Bar.Start.load(std::memory_order_relaxed);
    if (Start == -1) break;
    // Example: H 100 and height 30 put the dot on row 69. Heights beyond the area clamp to the top
    // or bottom row.
    const std::int32_t y = std::clamp(H - Bar.Height.load(std::memory_order_relaxed) - 1, 0, H - 1);
    // Thresholds are rows here: the higher on screen, the louder.
    const std::uint32_t Color = !GetEnabled() ? Off
                                : y <= t2_    ? Active.Level[2]
                                : y <= t1_    ? Active.Level[1]
                                              : Active.Level[0];
    C->DIB_SetColor(Color);
    C->DIB_HLine(Start, Bar.End.load(std::memory_order_relaxed), y);
  }
}

void TMMSpectrum::DrawVLines(TMMDIBCanvas* C) {
  const std::int32_t H = DrawHeight();
  const SpotColors Active = ActiveColors(C);
  for (TMMSpectrumBar& Bar : Bars()) {
    const std::int32_t Start = Bar.Start.load(std::memory_order_relaxed);
    if (Start == -1) break;
    // The clamped height is written back into the bar.
    std::int32_t h = std::clamp(Bar.Height.load(std::memory_order_relaxed), 0, H - 1);
    Bar.Height.store(h, std::memory_order_relaxed);
    // Centred on the area: H 100 and h 40 give c 70 and a rect over rows 29..70, which is 42 rows.
    const std::int32_t c = (H + h) / 2;
    RECT R{Start, H - c - 1, std::max(Bar.End.load(std::memory_order_relaxed), Start + 1), c + 1};
    // The gap is taken from a bar only when the bar is wider than the gap.
    if (space_ < R.right - R.left) {
      R.left += space_ / 2;
      R.right -= space_ - space_ / 2;
    }
    if (!GetEnabled()) {
      C->DIB_SetTColor(colors_[3]);
      C->DIB_FillRect(R);
      continue;
    }
    // Bands are layered from the outside in: each band fills the rect, which then shrinks by half
    // the excess at each end. With t1 20, t2 60 and h 40 the middle colour fills rows 29..70 and
    // the lowest colour rows 39..60.
    if (h > t2_) {
      C->DIB_SetColor(Active.Level[2]);
      C->DIB_FillRect(R);
      const std::int32_t Cut = (h - t2_) / 2;
      R.top += Cut;
      R.bottom -= Cut;
      h = t2_;
    }
    if (h > t1_) {
      C->DIB_SetColor(Active.Level[1]);
      C->DIB_FillRect(R);
      const std::int32_t Cut = (h - t1_) / 2;
      R.top += Cut;
      R.bottom -= Cut;
    }
    C->DIB_SetColor(Active.Level[0]);
    C->DIB_FillRect(R);
  }
}

void TMMSpectrum::DrawSpotColumn(TMMDIBCanvas* C, std::int32_t Start, std::int32_t End, std::int32_t From,
                                 std::int32_t To, const SpotColors& Colors, bool Dotted) {
  const std::int32_t H = DrawHeight();
  // A bar is at least one pixel wide and loses the gap, split between its sides, only when it is
  // wider than the gap.
  std::int32_t w = std::max(End - Start, 1);
  if (w > space_) {
    Start += space_ / 2;
    w -= space_;
  }
  for (std::int32_t k = std::max(From, 1); k <= To; ++k) {
    // Spots are numbered from 1 at the bottom. With H 85, margin_ 1, height 3 and space 1, spot 1
    // covers rows 81..83 and spot 2 rows 77..79.
    const std::int32_t Lowest = H - 1 - margin_ - (k - 1) * (spotHeight_ + spotSpace_);
    const RECT R{Start, Lowest - spotHeight_ + 1, Start + w, Lowest + 1};
    // The colour follows the spot number, so for bars and peaks t1_ and t2_ are spot counts.
    const std::uint32_t Color = LevelColor(Colors, k);
    if (Dotted && C->GetBitsPerPixel() == 8) {
      // 8-bit columns are written upwards from the spot's bottom row.
      for (LONG y = R.bottom - 1; y >= R.top; y -= 2)
        for (LONG x = R.left; x < R.right; x += 2) C->DIB_SetPixel(x, y, Color);
    } else {
      C->DIB_SetColor(Color);
      C->DIB_FillRectDotted(R, Dotted);
    }
  }
}

void TMMSpectrum::DrawSpotBars(TMMDIBCanvas* C) {
  const std::int32_t H = DrawHeight();
  // With a handler, heights are measured in pixels (n = H); otherwise they are measured in spots.
  const std::int32_t n = onDrawBar_ ? H : spots_;
  const std::int32_t Peaks = GetNumPeaks();
  const SpotColors Active = GetEnabled() ? ActiveColors(C) : InactiveColors(C);
  for (TMMSpectrumBar& Bar : Bars()) {
    const std::int32_t Start = Bar.Start.load(std::memory_order_relaxed);
    if (Start == -1) break;
    const std::int32_t End = Bar.End.load(std::memory_order_relaxed);
    const double Height = Bar.Height.load(std::memory_order_relaxed);
    // Example: H 85 with 21 spots makes a spot about 4.05 pixels, so a height of 40 becomes 9.88 +
    // 0.5 and rounds to 10 spots; v stays within 0..n.
    const std::int32_t v = std::clamp(RoundToInt32(Height / (static_cast<double>(H) / n) + 0.5), 0, n);
    // HoldPeak gets the height in the same unit as v, so held peaks are spot counts, or pixels
    // with a handler.
    if (Peaks > 0) HoldPeak(Bar, v);
    const std::int32_t Peak = Bar.Peak.load(std::memory_order_relaxed);
    if (onDrawBar_) {
      onDrawBar_(this, C, RECT{Start, 0, End, H}, v, Peak);
      continue;
    }
    // Bars fill spots 1..v; peaks light only spot v, and nothing when v is 0.
    if (kind_ == TMMSpectrumKind::skBars) {
      DrawSpotColumn(C, Start, End, 1, v, Active, activeDoted_);
    } else if (v > 0) {
      DrawSpotColumn(C, Start, End, v, v, Active, activeDoted_);
    }
    if (Peaks > 0 && Peak > v) {
      // The held peak shows as up to Peaks spots ending at Peak: Peaks 2 and Peak 12 light spots
      // 11 and 12, while Peak 1 lights only spot 1.
      DrawSpotColumn(C, Start, End, Peak - std::min(Peaks, Peak) + 1, Peak, Active, activeDoted_);
    }
  }
}

// A line of the canvas's stepping whose pixels take the level colour of their height.
void TMMSpectrum::LevelLine(TMMDIBCanvas* C, int X1, int Y1, int X2, int Y2, const SpotColors& Colors,
                            std::int32_t B) {
  const std::int32_t H = DrawHeight();
  const bool OnlyNewColumns = kind_ == TMMSpectrumKind::skScroll;
  // Bresenham stepping along the longer axis. The loop runs dx or dy times, so the end point is
  // left to the next segment, which starts there.
  const int dx = std::abs(X2 - X1), dy = std::abs(Y2 - Y1);
  const int sx = X1 < X2 ? 1 : -1, sy = Y1 < Y2 ? 1 : -1;
  int x = X1, y = Y1;
  if (dx >= dy) {
    int Err = 2 * dy - dx;
    for (int i = 0; i < dx; ++i) {
      // The level is the height above the baseline, the inverse of HeightRow in DrawLines, so it
      // is compared with thresholds in pixels.
      C->DIB_SetPixel(x, y, LevelColor(Colors, H - y - B));
      if (Err > 0) {
        y += sy;
        Err -= 2 * dx;
      }
      Err += 2 * dy;
      x += sx;
    }
  } else {
    int Err = 2 * dx - dy;
    for (int i = 0; i < dy; ++i) {
      const bool MovesX = Err > 0;
      // In scroll mode a steep segment sets a pixel only where x is about to move, so each column
      // gets at most one pixel.
      if (!OnlyNewColumns || MovesX) C->DIB_SetPixel(x, y, LevelColor(Colors, H - y - B));
      if (MovesX) {
        x += sx;
        Err -= 2 * dy;
      }
      Err += 2 * dx;
      y += sy;
    }
  }
}

void TMMSpectrum::DrawLines(TMMDIBCanvas* C) {
  const std::int32_t W = DrawWidth(), H = DrawHeight();
  const std::int32_t B = BaseOffset();
  // Per-pixel level colours need the 8-bit canvas; other depths draw each line in one colour with
  // the canvas's own LineTo.
  const bool Levelled = C->GetBitsPerPixel() == 8;
  const TColor Color = GetEnabled() ? colors_[0] : colors_[3];
  const SpotColors Colors = GetEnabled() ? ActiveColors(C) : InactiveColors(C);
  auto Polyline = [&](auto&& YOf) {
    // A negative PenY means no bar has been seen yet. The first bar puts the pen at x 0 on its own
    // row, so the line starts at the left edge. Polyline returns the last row, or -1 for an empty
    // list.
    int PenX = 0, PenY = -1;
    C->DIB_SetTColor(Color);
    for (TMMSpectrumBar& Bar : Bars()) {
      const std::int32_t Start = Bar.Start.load(std::memory_order_relaxed);
      if (Start == -1) break;
      const int y = YOf(Bar);
      if (PenY < 0) {
        PenY = y;
        C->DIB_MoveTo(0, PenY);
      }
      // Each segment ends at the centre column of its bar.
      const int x = Start + (Bar.End.load(std::memory_order_relaxed) - Start) / 2;
      if (Levelled) {
        LevelLine(C, PenX, PenY, x, y, Colors, B);
        // MoveTo keeps the canvas pen level with LevelLine's end, which is where the tail LineTo
        // below starts.
        C->DIB_MoveTo(x, y);
      } else {
        C->DIB_LineTo(x, y);
      }
      PenX = x;
      PenY = y;
    }
    return PenY;
  };
  auto HeightRow = [&](std::int32_t h) { return std::clamp(H - h - B, 0, H - 1); };
  const int Last = Polyline([&](TMMSpectrumBar& Bar) { return HeightRow(Bar.Height.load(std::memory_order_relaxed)); });
  // In levelled mode the last bar's row is carried to the right edge in the single colour.
  if (Levelled && Last >= 0) {
    C->DIB_SetTColor(Color);
    C->DIB_LineTo(W, Last);
  }
  // Peaks are held in pixel heights here, and scroll mode draws no peak line.
  if (kind_ == TMMSpectrumKind::skScroll || GetNumPeaks() <= 0) return;
  for (TMMSpectrumBar& Bar : Bars()) {
    if (Bar.Start.load(std::memory_order_relaxed) == -1) break;
    HoldPeak(Bar, Bar.Height.load(std::memory_order_relaxed));
  }
  const int LastPeak = Polyline([&](TMMSpectrumBar& Bar) { return HeightRow(Bar.Peak.load(std::memory_order_relaxed)); });
  if (LastPeak >= 0) {
    C->DIB_SetTColor(Color);
    C->DIB_LineTo(W, LastPeak);
  }
}

std::int32_t TMMSpectrum::GridDivisions() const {
  const std::int32_t H = DrawHeight();
  std::int32_t n = GetLogAmp() ? 6 : 10;
  while (n > 1 && H / n < 10) --n;
  return n;
}

void TMMSpectrum::DrawGridLines(TMMDIBCanvas* C) {
  if (!drawGrid_) return;
  const std::int32_t W = DrawWidth(), H = DrawHeight();
  C->DIB_SetTColor(colors_[8]);
  for (const TMMScaleTick& Tick : AmpScaleTicks()) C->DIB_HLineDotted(0, W, Tick.Pos, 1);
  std::int32_t d = 32;
  while (d > 1 && W / d < 10) d /= 2;
  for (std::int32_t i = 0; i <= d; ++i) C->DIB_VLineDotted((W - 1) * i / d, 0, H, 1);
}

// --- Scales ---------------------------------------------------------------------------

std::vector<TMMScaleTick> TMMSpectrum::AmpScaleTicks() const {
  const std::int32_t H = DrawHeight();
  const std::int32_t n = GridDivisions();
  std::vector<TMMScaleTick> Ticks;
  if (GetLogAmp()) {
    for (std::int32_t i = 0; i <= n; ++i) {
      // Log ticks run from 0 dB on the top row to -60 dB on the bottom row.
      Ticks.push_back({static_cast<std::int32_t>((H - 1) * static_cast<std::int64_t>(i) / n),
                       std::to_string(RoundToInt32(-60.0 * i / n))});
    }
    return Ticks;
  }
  const double Factor = VerticalFactor();
  // Rise works out to i * H * 32760 / (32768 * n), just under i * H / n: with H 85 and n 8 the
  // last tick rises 84 rows and lands on row 0. Labels run from 0 at the bottom to Factor at the
  // top, with three decimals when Factor is at most 0.095.
  const double q = Factor * 32768 / H;
  for (std::int32_t i = 0; i <= n; ++i) {
    const std::int32_t Rise = TruncToInt32(i * Factor * 32760 / n / q);
    Ticks.push_back({H - Rise - 1, Fixed(Factor * i / n, Factor <= 0.095 ? 3 : 2)});
  }
  return Ticks;
}

std::vector<TMMScaleTick> TMMSpectrum::FreqScaleTicks() const {
  const std::int32_t W = DrawWidth();
  std::int32_t d = 1;
  // d is the first of 32..2 that leaves at least 10 pixels per division; otherwise it is 1.
  for (std::int32_t Try : {32, 16, 8, 4, 2}) {
    if (W / Try >= 10) {
      d = Try;
      break;
    }
  }
  const double Fs = GetSampleRate(), N = GetFFTLength(), Zoom = this->Zoom(), Start = StartFreq();
  // q is the label step. Linear with Fs 44100, Start 0, d 8 and Zoom 1 gives 2756.25 Hz, so the
  // labels are 0, 2756, 5513 and on; log multiplies Start by exp(q) at each tick, spreading ln(N /
  // 2) over the width.
  const double q = GetLogFreq() ? std::log(N / 2) / (d * Zoom) : (Fs / 2 - Start) / d / Zoom;
  std::vector<TMMScaleTick> Ticks;
  for (std::int32_t i = 0; i <= d; ++i) {
    const std::int32_t x = RoundToInt32(static_cast<double>(W - 1) * i / d);
    std::string Label;
    if (CustomLabels) {
      // Custom labels are read at indices 0..d, so LabelFreqs must hold d + 1 entries.
      Label = std::to_string(LabelFreqs[i]);
    } else {
      const double f = std::max(0.0, GetLogFreq() ? Start * std::exp(i * q) : Start + i * q);
      Label = Fixed(f, 0);
    }
    Ticks.push_back({x, Label});
  }
  return Ticks;
}

void TMMSpectrum::PaintFreqScale() {
  HDC DC = Canvas();
  if (!drawFreqScale_ || !DC) return;
  const int e = GetBevelExtent();
  // OX is the outer left edge of the bevel, and OY lies three rows below the bevel's bottom.
  const int OX = drawRect_.left - e, OY = drawRect_.bottom + e + 3;
  FillArea(DC, OX, OY, OX + DrawWidth() + 2 * e, OY + FreqStrip, ParentColor());
  SetTextColor(DC, ColorToRGB(colors_[6]));
  SetBkMode(DC, TRANSPARENT);
  HPEN Pen = CreatePen(0, 1, ColorToRGB(colors_[7]));
  HGDIOBJ OldPen = SelectObject(DC, Pen);
  // The baseline runs from tick to tick. At each tick a 3-pixel mark drops down and the pen
  // returns to the baseline.
  MoveToEx(DC, OX + e, OY, nullptr);
  for (const TMMScaleTick& Tick : FreqScaleTicks()) {
    const int x = OX + e + Tick.Pos;
    LineTo(DC, x, OY);
    LineTo(DC, x, OY + 3);
    MoveToEx(DC, x, OY, nullptr);
    DrawScaleText(DC, x, OY + 6, Tick.Label, "ARIAL", 10, 2);
  }
  // The old pen goes back into the DC before the new one is deleted.
  SelectObject(DC, OldPen);
  DeleteObject(Pen);
}

void TMMSpectrum::PaintAmpScale() {
  HDC DC = Canvas();
  if (!drawAmpScale_ || !DC) return;
  const int Hb = GetHeight() - (drawFreqScale_ ? FreqStrip : 0);
  FillArea(DC, 0, 0, AmpStrip, Hb, ParentColor());
  FillArea(DC, GetWidth() - AmpStrip, 0, GetWidth(), Hb, ParentColor());
  SetTextColor(DC, ColorToRGB(colors_[6]));
  SetBkMode(DC, TRANSPARENT);
  HPEN Pen = CreatePen(0, 1, ColorToRGB(colors_[7]));
  HGDIOBJ OldPen = SelectObject(DC, Pen);
  // The left axis is at x 28, four pixels inside the left strip's edge, and the right axis is 29
  // pixels in from the control's right edge. Ticks reach 4 pixels outward from each axis.
  const int LeftAxis = AmpStrip - 1 - 3, RightAxis = GetWidth() - 29;
  const int LabelX = LeftAxis - (GetLogAmp() ? 4 : 5);
  const auto Ticks = AmpScaleTicks();
  const int Top = drawRect_.top;
  // AmpScaleTicks always returns at least two ticks, so front and back exist; each axis spans from
  // the first tick to the last.
  MoveToEx(DC, LeftAxis, Top + Ticks.front().Pos, nullptr);
  LineTo(DC, LeftAxis, Top + Ticks.back().Pos - 1);
  MoveToEx(DC, RightAxis, Top + Ticks.front().Pos, nullptr);
  LineTo(DC, RightAxis, Top + Ticks.back().Pos - 1);
  for (const TMMScaleTick& Tick : Ticks) {
    const int y = Top + Tick.Pos;
    MoveToEx(DC, LeftAxis, y, nullptr);
    LineTo(DC, LeftAxis - 4, y);
    MoveToEx(DC, RightAxis, y, nullptr);
    LineTo(DC, RightAxis + 4, y);
    DrawScaleText(DC, LabelX, y, Tick.Label, "ARIAL", 10, 1);
    DrawScaleText(DC, RightAxis + 6, y, Tick.Label, "ARIAL", 10, 0);
  }
  SelectObject(DC, OldPen);
  DeleteObject(Pen);
}

void TMMSpectrum::Paint() {
  HDC DC = Canvas();
  if (!DC) return;
  // DataLock is held over both the strips and the frame.
  std::lock_guard Guard(DataLock());
  const int Wc = GetWidth(), Hc = GetHeight();
  // Everything the strips and the bevel are drawn from; the ticks stand for the range.
  scaleLayer_.Key(Wc).Key(Hc).Key(drawRect_).Key(*GetBevel()).Key(drawFreqScale_).Key(drawAmpScale_);
  scaleLayer_.Key(GetLogAmp()).Key(colors_[6]).Key(colors_[7]).Key(ParentColor());
  // Each tick list is keyed by its count and by every position and label, so a change of range,
  // zoom or sample rate changes the key.
  for (const auto& Ticks : {drawFreqScale_ ? FreqScaleTicks() : std::vector<TMMScaleTick>{},
                            drawAmpScale_ ? AmpScaleTicks() : std::vector<TMMScaleTick>{}}) {
    scaleLayer_.Key(Ticks.size());
    for (const TMMScaleTick& Tick : Ticks) scaleLayer_.Key(Tick.Pos).Key(Tick.Label);
  }
  // Strips, unit labels, bevel and scales are drawn through scaleLayer_, with drawRect_ passed as
  // the area it leaves out.
  scaleLayer_.Paint(DC, [&] {
    if (drawFreqScale_) FillArea(DC, 0, Hc - FreqStrip, Wc, Hc, ParentColor());
    if (drawAmpScale_) {
      FillArea(DC, 0, 0, AmpStrip, Hc, ParentColor());
      FillArea(DC, Wc - AmpStrip, 0, Wc, Hc, ParentColor());
    }
    if (drawFreqScale_ && drawAmpScale_) {
      SetTextColor(DC, ColorToRGB(colors_[6]));
      SetBkMode(DC, TRANSPARENT);
      const char* Unit = GetLogAmp() ? "db" : "V";
      DrawScaleText(DC, GetLogAmp() ? 23 : 16, Hc - 32, Unit, "ARIAL", 10, 1);
      DrawScaleText(DC, Wc - 20, Hc - 32, Unit, "ARIAL", 10, 0);
      DrawScaleText(DC, Wc - 30, Hc - 20, "Hz", "ARIAL", 10, 0);
    }
    const RECT Client{drawAmpScale_ ? AmpStrip : 0, 0, drawAmpScale_ ? Wc - AmpStrip : Wc,
                      drawFreqScale_ ? Hc - FreqStrip : Hc};
    RECT Inner;
    GetBevel()->PaintBevel(DC, Client, true, Inner);
    PaintAmpScale();
    PaintFreqScale();
  }, drawRect_);
  // The drawing area is left out of the copy: the spectrum's picture covers all of it, or,
  // should the drawing fail before, the copy's part of it.
  areaCopied_ = false;
  try {
    DrawSpectrum(true);
  } catch (...) {
    // If the frame fails before reaching the screen, the layer fills the hole so the area is not
    // left unpainted, and the error is rethrown.
    if (!areaCopied_) scaleLayer_.PaintHole(DC);
    throw;
  }
}

// --- Loudest frequency ----------------------------------------------------------------

std::string TMMSpectrum::PeakText() const {
  // No text is shown while the loudest bar is 5 pixels or lower.
  if (!displayPeak_ || HasState(csDesigning) || LargestHeight() <= 5) return {};
  double f;
  if (CustomPeakFreq) {
    f = PeakFreq;
  } else {
    const double b = LargestBin(), Fs = GetSampleRate(), N = GetFFTLength();
    // Worked: Fs 44100, N 512 and bin 10 give the bin centre 10.5 * 86.13 = 904.4 Hz on a linear
    // axis. A log axis uses the bin's start, offset by a quarter bin for bins 0 and 1.
    f = GetLogFreq() ? (b > 1 ? b * Fs / N : (b + 0.25) * Fs / N) : (b + 0.5) * Fs / N;
  }
  return Fixed(f, 1) + " Hz";
}

void TMMSpectrum::DrawPeakText() {
  HDC DC = Canvas();
  const std::string Text = PeakText();
  if (!DC || Text.empty()) return;
  SelectedFont Font(DC, KeptFont("MS Sans Serif", FontHeightFromPoints(8), true));
  const SIZE Size = PeakTextExtent(DC, Text);
  const std::int32_t W = DrawWidth(), H = DrawHeight();
  std::int32_t Column = LargestColumn();
  // The text is kept inside the area: W 126, text width 50 and column 100 move it to column 75.
  if (Size.cx + Column >= W) Column = W - Size.cx - 1;
  const int e = GetBevelExtent();
  const int x = e + (drawAmpScale_ ? AmpStrip : 0) + Column;
  // The text sits just above the loudest bar, raised by BaseOffset, and is pinned to the top when
  // there is no room.
  const int y = e + std::max<int>(H - LargestHeight() - BaseOffset() - Size.cy, 0);
  SetTextColor(DC, ColorToRGB(clWhite));
  SetBkMode(DC, TRANSPARENT);
  TextOut(DC, x, y, Text);
}

SIZE TMMSpectrum::PeakTextExtent(HDC DC, const std::string& Text) {
  // Bounds the table should the texts ever be many more than the bins.
  constexpr std::size_t kMostTexts = 8192;
  // The table has its own lock because DrawPeakText runs both from frames and from the read-out.
  std::lock_guard Guard(peakExtentsLock_);
  if (const auto Found = peakExtents_.find(Text); Found != peakExtents_.end()) return Found->second;
  SIZE Size{};
  // A failed measurement returns a zero size and is not cached, so the next call tries again.
  if (!GetTextExtentPoint32(DC, Text, &Size)) return Size;
  // Once the table reaches 8192 texts it is emptied completely rather than trimmed.
  if (peakExtents_.size() >= kMostTexts) peakExtents_.clear();
  peakExtents_.emplace(Text, Size);
  return Size;
}

// --- Read-out -------------------------------------------------------------------------

double TMMSpectrum::XToFreq(int X) const {
  const double x = X - drawRect_.left, W = DrawWidth(), Start = StartFreq(), Zoom = this->Zoom();
  const double Fs = GetSampleRate(), N = GetFFTLength();
  // This inverts FreqScaleTicks over W - 1 pixels: linear with Fs 44100, Start 0, W 126 and Zoom 1
  // maps x 62 to 62 * 22050 / 125, about 10937 Hz.
  const double f = GetLogFreq() ? Start * std::exp(x * std::log(N / 2) / ((W - 1) * Zoom))
                                : Start + x * (Fs / 2 - Start) / ((W - 1) * Zoom);
  return std::max(f, 0.0);
}

double TMMSpectrum::YToLevel(int Y) const {
  const double y = Y - drawRect_.top, H = DrawHeight();
  // Linear example: H 85 and Factor 1 give 0.5 at row 42. On the log scale row 0 is 0 dB and row H
  // - 1 is -60 dB.
  return GetLogAmp() ? -60 * y / (H - 1) : VerticalFactor() * (H - 1 - y) / (H - 1);
}

void TMMSpectrum::DrawInfo(int X, int Y) {
  PaintDirect([&] {
    std::lock_guard Guard(DataLock());
    TMMDIBCanvas* C = DIBCanvas();
    const std::int32_t W = DrawWidth(), H = DrawHeight();
    // The saved picture goes back first, so each call draws on the frame as it stood at
    // mouse-down. A saved copy of another size, as after a resize, is not restored.
    if (readOutSaved_.size() == static_cast<std::size_t>(C->RowBytes() * H)) {
      C->DIB_InitDrawing();
      C->DIB_CopyDIBBits(readOutSaved_.data(), 0, 0, W, H, 0, 0);
      C->DIB_DoneDrawing();
    }
    const bool Inside = X >= drawRect_.left && X < drawRect_.right && Y >= drawRect_.top && Y < drawRect_.bottom;
    // Outside the area, or with nothing saved, only the restore and the copy happen; EndReadOut
    // relies on this by passing (-1, -1).
    if (Inside && !readOutSaved_.empty()) {
      std::string Text = Fixed(XToFreq(X) / 1000, 3) + " KHz";
      if (kind_ != TMMSpectrumKind::skScroll) {
        const double Level = YToLevel(Y);
        Text += GetLogAmp() ? " " + Fixed(Level, 2) + " dB" : " " + Fixed(Level, GetVerticalScale() < 10 ? 3 : 2) + " V";
      }
      HDC DC = C->Handle();
      SelectedFont Font(DC, "MS Sans Serif", FontHeightFromPoints(8), false);
      SIZE Size{};
      GetTextExtentPoint32(DC, Text, &Size);
      const int e = GetBevelExtent();
      // The box is in canvas coordinates, 15 pixels below the pointer. It flips 40 pixels up when
      // it would cross the bottom, slides left at the right edge, and is pinned to row 0 if the
      // flip takes it above the top.
      RECT Box{X - e - (drawAmpScale_ ? AmpStrip : 0), Y - e + 15, 0, 0};
      Box.right = Box.left + Size.cx + 4;
      Box.bottom = Box.top + Size.cy + 2;
      if (Box.bottom > H) OffsetRect(&Box, 0, -40);
      if (Box.right > W) OffsetRect(&Box, -(Box.right - W), 0);
      if (Box.top < 0) {
        Box.top = 0;
        Box.bottom = Size.cy + 2;
      }
      HBRUSH Brush = CreateSolidBrush(ColorToRGB(clWhite));
      HPEN Pen = CreatePen(0, 1, ColorToRGB(clBlack));
      HGDIOBJ OldBrush = SelectObject(DC, Brush);
      HGDIOBJ OldPen = SelectObject(DC, Pen);
      Rectangle(DC, Box.left, Box.top, Box.right, Box.bottom);
      SelectObject(DC, OldBrush);
      SelectObject(DC, OldPen);
      DeleteObject(Brush);
      DeleteObject(Pen);
      SetTextColor(DC, ColorToRGB(InfoTextColor));
      SetBkMode(DC, TRANSPARENT);
      DrawText(DC, Text, &Box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (Canvas()) {
      C->DIB_InitDrawing();
      C->DIB_BitBlt(Canvas(), RECT{drawRect_.left, drawRect_.top, W, H}, 0, 0);
      C->DIB_DoneDrawing();
    }
    DrawPeakText();
  });
}

void TMMSpectrum::UserMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // A read-out starts only on the left button, at run time, while enabled, with ShowInfo set and
  // none already running.
  if (Button == TMouseButton::mbLeft && !HasState(csDesigning) && GetEnabled() && ShowInfo && !InInfoMode()) {
    {
      std::lock_guard Guard(DataLock());
      TMMDIBCanvas* C = DIBCanvas();
      const BYTE* Bits = C->DIBBits();
      // The canvas is saved before info mode starts, so the first DrawInfo already has a picture
      // to restore.
      if (Bits) readOutSaved_.assign(Bits, Bits + C->RowBytes() * DrawHeight());
    }
    SetInfoMode(true);
    DrawInfo(X, Y);
  }
  TMMDIBGraphicControl::UserMouseDown(Button, Shift, X, Y);
}

void TMMSpectrum::UserMouseMove(TShiftState Shift, int X, int Y) {
  if (InInfoMode()) {
    // The pointer cannot be confined to the drawing area here, so the read-out keeps to it.
    lastInfoX_ = std::clamp<int>(X, drawRect_.left, drawRect_.right - 1);
    lastInfoY_ = std::clamp<int>(Y, drawRect_.top, drawRect_.bottom - 1);
    // The clamped point is kept so EndInfoMode can end the read-out where it last stood.
    DrawInfo(lastInfoX_, lastInfoY_);
  }
  TMMDIBGraphicControl::UserMouseMove(Shift, X, Y);
}

void TMMSpectrum::UserMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == TMouseButton::mbLeft && InInfoMode()) EndReadOut(X, Y);
  TMMDIBGraphicControl::UserMouseUp(Button, Shift, X, Y);
}

void TMMSpectrum::EndReadOut(int, int) {
  // A disabled display skips the restoring draw but still drops the saved bits and leaves info
  // mode.
  if (GetEnabled()) DrawInfo(-1, -1);
  readOutSaved_.clear();
  SetInfoMode(false);
}

void TMMSpectrum::EndInfoMode() {
  // EndReadOut runs only while a read-out is active, so calling this when none is running changes
  // nothing.
  if (InInfoMode()) EndReadOut(lastInfoX_, lastInfoY_);
}
