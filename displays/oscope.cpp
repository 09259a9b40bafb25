/*
 * Draws a PCM oscilloscope. BevelChanged sizes the drawing area around the optional scale strips
 * and gives points_ one sample per pixel column. Each refresh fills points_, optionally low-passes
 * it, and paints it onto a DIB canvas. In normal mode the whole trace is redrawn. In scroll mode
 * one column is added per refresh, and once the width is full the canvas is shifted. Paint draws
 * the cached scale layer first and then the trace. Colours are kept per role in colors_. All
 * scopes share one group, so when a scrolling scope restarts it asks the others for a full
 * repaint.
 */
#include "displays/oscope.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "displays/oscope_scroll.h"
#include "displays/scale_text.h"
#include "engine/wave_format.h"
#include "platform/forms/graphics.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_font.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text_out.h"
#include "platform/vcl/property.h"

namespace {

// ValueArray never has fewer entries than this, even for a narrow drawing area.
constexpr std::int32_t ValueArrayMinimum = 601;
// Width of each amplitude scale strip; one strip sits on each side of the trace.
constexpr std::int32_t AmpScaleWidth = 32;
// Height of the time scale strip below the trace.
constexpr std::int32_t TimeScaleHeight = 40;

// Every oscilloscope of the process, so that a full repaint of a scrolling one restarts
// the others.
TMMColumnDisplayGroup& Oscilloscopes() {
  // Built on first use and shared by every oscilloscope.
  static TMMColumnDisplayGroup Group;
  return Group;
}

// printf's "%<Width>.<Decimals>f", whatever the locale.
std::string FormatFixed(double Value, int Width, int Decimals) {
  char Buffer[64];
  // to_chars with a fixed format always writes '.' as the decimal point.
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::fixed, Decimals);
  std::string Text(Buffer, Result.ptr);
  // The text is padded with spaces on the left up to Width, so 1.5 with Width 4 and one decimal
  // becomes " 1.5".
  if (static_cast<int>(Text.size()) < Width) Text.insert(0, static_cast<std::size_t>(Width) - Text.size(), ' ');
  return Text;
}

constexpr char ScaleFont[] = "ARIAL";
constexpr int ScaleTextHeight = 10;

}  // namespace

// The raw canvas values of the colours one paint uses.
struct TMMOscope::TColors {
  // Palette indices from DIB_ColorToIndex, looked up once per paint rather than once per pixel.
  std::uint32_t Foreground, Effect;
};

TMMOscope::TMMOscope(TComponent* AOwner) : TMMColumnDisplay(AOwner, Oscilloscopes()) {
  colors_[crForeground] = 16776960;
  colors_[crInactive] = 8421376;
  colors_[crDisabled] = 8421504;
  colors_[crEffect] = 255;
  colors_[crScaleText] = 0;
  colors_[crScaleLine] = 0;
  colors_[crGrid] = 8421504;
  colors_[crSelection] = 255;
  colors_[crSelectionDot] = 255;
  colors_[crLocator] = 65535;
  colors_[crBar] = 8421504;
  colors_[crBarTick] = 16777215;
  SetColor(clBlack);
  // Setting 8 on points_ directly makes the control's setter below compare 128 against 8.
  points_.SetFFTLength(8);
  SetFFTLength(128);
  SetBounds(0, 0, 194, 90);
}

void TMMOscope::ChangeDesigning(bool Designing) {
  TMMColumnDisplay::ChangeDesigning(Designing);
  // Leaving design mode replaces the demo sine with cleared data.
  if (!Designing) InitScopeData();
}

void TMMOscope::GainOverflow() {
  if (OnGainOverflow) OnGainOverflow(this);
}

void TMMOscope::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- Connector entries ------------------------------------------------------------------

void TMMOscope::AssignWaveFormat(const WAVEFORMATEX* Format) {
  points_.AssignWaveFormat(Format);
  Invalidate();
}

void TMMOscope::RefreshPcmData(const void* Data) { RefreshPcmData(Data, points_.BytesPerRefresh()); }

void TMMOscope::RefreshPcmData(const void* Data, std::int64_t Bytes) {
  // While a read-out is active, incoming data is dropped so the picture stays still.
  if (!GetEnabled() || !GetVisible() || ReadoutActive()) return;
  points_.Fill(Data, Bytes);
  SetScopeData(points_.Points());
}

void TMMOscope::ResetData() {
  if (ReadoutActive()) EndReadout();
  InitScopeData();
  PaintDirect([this] { PaintOscope(true); });
}

void TMMOscope::SetScopeData(const std::int16_t* Points) {
  // The copy is skipped when the caller hands back points_' own buffer. Any other buffer must hold
  // points_.Count() samples.
  if (Points != points_.Points()) std::copy_n(Points, points_.Count(), points_.Points());
  // The filter works in place on the stored points on every refresh.
  if (LowPass) points_.LowPass();
  PaintDirect([this] { PaintOscope(false); });
}

// --- Reading the picture ----------------------------------------------------------------

float TMMOscope::ValueAtRow(std::int32_t Y) const {
  const std::int32_t H = height_;
  // For spikes the value runs from 1 on the top row to 0 on the bottom: with H 50, Y 0 gives 49/49
  // = 1 and Y 49 gives 0.
  if (kind_ == TMMOscopeKind::okSpikes) return static_cast<float>((10.0f / (H - 1)) * (H - Y - 1) * 0.1f);
  float C = H / 2.0f - Y;
  // Rows below the centre shift one step further, so the bottom row reaches -1. With H 50, Y 0
  // gives C 25 and 1.0, Y 25 gives 0, and Y 49 gives C -25 and -1.0.
  if (C < 0) C -= 1;
  return (10.0f / H) * C * 0.2f;
}

float TMMOscope::ValueAtPoint(int X, int Y) const {
  // Points outside the drawing area read as 0.
  if (!InDrawingArea(X, Y)) return 0.0f;
  return ValueAtRow(Y - drawRect_.top);
}

float TMMOscope::TimeAtPoint(int X, int Y) const {
  if (!InDrawingArea(X, Y)) return 0.0f;
  const WAVEFORMATEX F = points_.GetPcmFormat();
  // The time is the column's share of one refresh span. With 100 points and a 10 ms span, the 50th
  // column reads 50 × 10 / 100 = 5 ms.
  return static_cast<float>(X + 1 - drawRect_.left) * WaveBytesToMs(&F, points_.BytesPerRefresh()) / points_.Count();
}

// --- Properties -------------------------------------------------------------------------

void TMMOscope::SetKind(TMMOscopeKind Value) {
  if (StoreChanged(kind_, Value)) Invalidate();
}

void TMMOscope::SetEffect(TMMOscopeEffect Value) {
  effect_ = Value;
  // Only efPeak and efSplit set the band; other effects keep the previous band.
  ComputeEffectBand();
  Invalidate();
}

void TMMOscope::SetRoleColor(TColorRole Role, TColor Value) {
  // A role outside the table, or an unchanged colour, is ignored.
  if (Role < 0 || Role >= crColorRoles || colors_[Role] == Value) return;
  colors_[Role] = Value;
  Invalidate();
}

void TMMOscope::SetBarWidth(std::int32_t Value) {
  Value = std::max(Value, 1);
  if (StoreChanged(barWidth_, Value)) Invalidate();
}

void TMMOscope::SetBitLength(TMMBits Value) {
  if (Value == points_.GetBitLength()) return;
  points_.SetBitLength(Value);
  Invalidate();
}

void TMMOscope::SetChannel(TMMChannel Value) {
  if (Value == points_.GetChannel()) return;
  points_.SetChannel(Value);
  Invalidate();
}

void TMMOscope::SetMode(TMMMode Value) {
  if (Value == points_.GetMode()) return;
  points_.SetMode(Value);
  Invalidate();
}

void TMMOscope::SetSampleRate(std::int32_t Value) {
  points_.SetSampleRate(Value);
  Invalidate();
}

void TMMOscope::SetSteps(std::int32_t Value) {
  // Only every steps_-th sample is drawn in normal mode.
  Value = std::clamp(Value, 1, 9);
  if (StoreChanged(steps_, Value)) Invalidate();
}

void TMMOscope::SetZoom(std::int32_t Value) {
  points_.SetZoom(Value);
  Invalidate();
}

void TMMOscope::SetGain(std::int32_t Value) {
  // Gain -8..32 is stored as gain8_ 0..40; values outside that range, or an unchanged gain, are
  // ignored.
  if (Value < -8 || Value > 32 || Value + 8 == gain8_) return;
  gain8_ = Value + 8;
  Invalidate();
}

void TMMOscope::SetDrawGrid(bool Value) {
  if (StoreChanged(drawGrid_, Value)) Invalidate();
}

void TMMOscope::SetDrawMidLine(bool Value) {
  if (StoreChanged(drawMidLine_, Value)) Invalidate();
}

void TMMOscope::SetDrawAmpScale(bool Value) { ChangeScaleSwitch(drawAmpScale_, Value); }

void TMMOscope::SetDrawTimeScale(bool Value) { ChangeScaleSwitch(drawTimeScale_, Value); }

void TMMOscope::SetAccelerate(bool Value) {
  if (!StoreChanged(accelerate_, Value)) return;
  // Only turning acceleration off while scrolling forces a repaint.
  if (!accelerate_ && points_.GetScroll()) Invalidate();
}

void TMMOscope::SetScroll(bool Value) {
  if (Value == points_.GetScroll()) return;
  points_.SetScroll(Value);
  // Scrolling changes the layout, and BevelChanged also resets the data.
  BevelChanged();
}

void TMMOscope::SetFFTLength(std::int32_t Value) {
  const std::int32_t Before = points_.GetFFTLength();
  points_.SetFFTLength(Value);
  // The setter may adjust or reject the value, so only a real change of length repaints, and only
  // while scrolling.
  if (points_.GetFFTLength() != Before && points_.GetScroll()) Invalidate();
}

// --- Layout -----------------------------------------------------------------------------

void TMMOscope::ApplyMinimumSize(int& Width, int& Height) const {
  const std::int32_t B = GetBevelExtent();
  // Two pixels of trace remain inside the bevel on each axis.
  Width = std::max(Width, 2 * B + 2);
  Height = std::max(Height, 2 * B + 2);
  // 66 is two 32-pixel scale strips plus the 2 trace pixels; 42 is the 40-pixel time strip plus 2.
  if (drawAmpScale_) Width = std::max(Width, 2 * B + 66);
  if (drawTimeScale_) Height = std::max(Height, 2 * B + 42);
}

void TMMOscope::BevelChanged() {
  RECT R{0, 0, FrameWidth(), FrameHeight()};
  if (drawAmpScale_) {
    R.left += AmpScaleWidth;
    R.right -= AmpScaleWidth;
  }
  if (drawTimeScale_) R.bottom -= TimeScaleHeight;
  SetDrawingArea(R);
  const std::int32_t N = AreaWidth();
  // centre_ is half of height_ once the drawing area is set.
  centre_ = height_ / 2;
  points_.SetCount(N);
  // ValueArray is resized and zeroed to at least ValueArrayMinimum entries.
  ValueArray.assign(static_cast<std::size_t>(std::max(N, ValueArrayMinimum)), 0.0L);
  // InitScopeData runs after SetCount so it fills the new count. ComputeEffectBand runs after
  // centre_ is set because efSplit reads it.
  InitScopeData();
  ComputeEffectBand();
  ComputeGridDivisions();
  TMMColumnDisplay::BevelChanged();
}

void TMMOscope::InitScopeData() {
  const std::int32_t N = points_.Count();
  std::int16_t* P = points_.Points();
  if (HasState(csDesigning)) {
    // A damped sine, eight periods across the width.
    double A = 1.0;
    for (std::int32_t i = 0; i < N; ++i) {
      // The period is (N-1)/8 samples, so sample (N-1)/8 reaches 2π. The amplitude starts at 30719
      // and falls by 1/N of that per sample.
      P[i] = static_cast<std::int16_t>(std::nearbyint(std::sin(2.0 * i * std::numbers::pi / ((N - 1) * 0.125)) * A * 30719));
      A -= 1.0 / N;
    }
  } else {
    points_.Clear();
  }
  // A selection of -1 marks that nothing is selected.
  selStart_ = selEnd_ = -1;
}

void TMMOscope::ComputeEffectBand() {
  if (effect_ == TMMOscopeEffect::efPeak) {
    // efPeak marks the middle third of the height: with height_ 90 the band is rows 30..60.
    bandLow_ = height_ / 3;
    bandHigh_ = height_ - height_ / 3;
  } else if (effect_ == TMMOscopeEffect::efSplit) {
    bandLow_ = 0;
    bandHigh_ = centre_;
  }
}

void TMMOscope::ComputeGridDivisions() {
  gridDivisions_ = 10;
  while (height_ / gridDivisions_ < 10 && gridDivisions_ > 2) gridDivisions_ -= 2;
}

std::int32_t TMMOscope::TimeDivisions() const {
  std::int32_t T = 32;
  while (T > 1 && points_.Count() / T < 10) T /= 2;
  return T;
}

// --- Drawing ----------------------------------------------------------------------------

TMMOscopeRow TMMOscope::Row(std::int32_t Value, bool Events, bool MagnitudeClip) {
  const TMMOscopeRow R = OscopeRow(Value, gain8_, height_, kind_ == TMMOscopeKind::okSpikes);
  if (Events) {
    // With MagnitudeClip set, the PCM overflow test is the raw sample's magnitude above 32766
    // instead of the row's own flag.
    if (MagnitudeClip ? std::abs(Value) > 32766 : R.PcmOverflow) PcmOverflow();
    if (R.GainOverflow) GainOverflow();
  }
  return R;
}

void TMMOscope::DrawCentreLine(TMMDIBCanvas* C, const TColors& K) {
  const std::int32_t N = points_.Count();
  C->DIB_SetColor(effect_ == TMMOscopeEffect::efSplit ? K.Effect : K.Foreground);
  // With efSplit the row just above the centre takes the effect colour.
  C->DIB_HLine(0, N, centre_ - 1);
  C->DIB_SetColor(K.Foreground);
  C->DIB_HLine(0, N, centre_);
}

// The marks of efPeak for the line kinds, shared by both modes.
void TMMOscope::DrawMark(TMMDIBCanvas* C, const TColors& K, std::int32_t X, const TMMOscopeRow& R) {
  // Each mark is a 5-pixel tick drawn from the trace toward the centre, and only where the trace
  // leaves the band.
  const std::int32_t H = height_, Y = R.Y, M = R.M;
  C->DIB_SetColor(K.Effect);
  switch (kind_) {
    case TMMOscopeKind::okVertLines:
      if (Y < bandLow_)
        C->DIB_VLine(X, Y, Y + 5);
      else if (Y > bandHigh_)
        C->DIB_VLine(X, Y, Y - 5);
      break;
    case TMMOscopeKind::okMirLines:
      if (M < bandLow_) {
        C->DIB_VLine(X, M, M + 5);
        // The mirrored half gets the same tick at row H - M - 1.
        C->DIB_VLine(X, H - M - 1, H - M - 6);
      } else if (M > bandHigh_) {
        C->DIB_VLine(X, M, M - 5);
        C->DIB_VLine(X, H - M - 1, H - M + 4);
      }
      break;
    case TMMOscopeKind::okSpikes:
      // Spikes rise from the bottom, so the threshold is twice bandLow_.
      if (Y < 2 * bandLow_) C->DIB_VLine(X, Y, Y + 5);
      break;
    default:
      break;
  }
}

void TMMOscope::DrawNormal(TMMDIBCanvas* C, const TColors& K) {
  const std::int32_t N = points_.Count(), H = height_;
  const std::int16_t* P = points_.Points();
  const bool Peak = effect_ == TMMOscopeEffect::efPeak, Split = effect_ == TMMOscopeEffect::efSplit;
  if (kind_ == TMMOscopeKind::okVertLines || kind_ == TMMOscopeKind::okMirLines) DrawCentreLine(C, K);
  // ValueArray is filled only for connected lines without an effect.
  const bool FillValues = kind_ == TMMOscopeKind::okConLines && effect_ == TMMOscopeEffect::efNone;
  std::int32_t LastX = 0, LastY = 0;
  for (std::int32_t i = 0; i < N; i += steps_) {
    // The first connected-line sample only places the pen and raises no overflow events.
    const bool PenOnly = kind_ == TMMOscopeKind::okConLines && i == 0;
    const TMMOscopeRow R = Row(P[i], !PenOnly, false);
    const std::int32_t X = i, Y = R.Y, M = R.M;
    switch (kind_) {
      case TMMOscopeKind::okDots:
        // A dot takes the effect colour outside the band under efPeak, or below the centre under
        // efSplit.
        C->DIB_SetPixel(X, Y, (Peak && Outside(M)) || (Split && M > centre_) ? K.Effect : K.Foreground);
        break;
      case TMMOscopeKind::okConLines:
        if (PenOnly) {
          C->DIB_MoveTo(0, Y);
          if (FillValues) {
            if (OnArrayNew) OnArrayNew(this);
            ValueArrayFilled = false;
          }
          break;
        }
        C->DIB_SetColor(effect_ != TMMOscopeEffect::efNone && Outside(M) ? K.Effect : K.Foreground);
        if (FillValues) ValueArray[static_cast<std::size_t>(i)] = ValueAtRow(Y);
        C->DIB_LineTo(X, Y);
        if (FillValues) {
          ValueArrayFilled = true;
          if (OnArrayFull) OnArrayFull(this);
        }
        break;
      case TMMOscopeKind::okVertLines:
        C->DIB_SetColor(Split && Y < centre_ ? K.Effect : K.Foreground);
        C->DIB_VLine(X, centre_, Y);
        if (Peak) DrawMark(C, K, X, R);
        break;
      case TMMOscopeKind::okMirLines:
        if (Split) {
          C->DIB_SetColor(M < centre_ ? K.Effect : K.Foreground);
          C->DIB_VLine(X, centre_, M);
          C->DIB_SetColor(M < centre_ ? K.Foreground : K.Effect);
          C->DIB_VLine(X, centre_, H - M - 1);
        } else {
          C->DIB_SetColor(K.Foreground);
          C->DIB_VLine(X, H - M - 1, M);
          if (Peak) DrawMark(C, K, X, R);
        }
        break;
      case TMMOscopeKind::okSpikes:
        if (Split && M > centre_) {
          C->DIB_SetColor(K.Effect);
          C->DIB_VLine(X, centre_, Y);
          C->DIB_SetColor(K.Foreground);
          C->DIB_VLine(X, H, centre_);
        } else {
          C->DIB_SetColor(K.Foreground);
          C->DIB_VLine(X, Y, H);
          if (Peak) DrawMark(C, K, X, R);
        }
        break;
    }
    LastX = X;
    LastY = Y;
  }
  // The last segment runs on by one step at the same height.
  if (kind_ == TMMOscopeKind::okConLines) C->DIB_LineTo(LastX + steps_, LastY);
}

void TMMOscope::DrawColumn(TMMDIBCanvas* C, const TColors& K, std::int32_t X) {
  const std::int32_t H = height_;
  // A scroll column shows only the first two points; V is the one with the larger magnitude.
  const std::int16_t First = points_.Points()[0], Second = points_.Points()[1];
  const std::int16_t V = std::abs(Second) > std::abs(First) ? Second : First;
  const bool Peak = effect_ == TMMOscopeEffect::efPeak, Split = effect_ == TMMOscopeEffect::efSplit;
  const bool Banded = effect_ != TMMOscopeEffect::efNone;
  C->DIB_SetTColor(GetColor());
  // The column is cleared to the background before drawing.
  C->DIB_VLine(X, 0, H);
  switch (kind_) {
    case TMMOscopeKind::okDots:
      for (const std::int16_t S : {First, Second}) {
        const TMMOscopeRow R = Row(S, true, false);
        C->DIB_SetPixel(X, R.Y, Banded && Outside(R.M) ? K.Effect : K.Foreground);
      }
      break;
    case TMMOscopeKind::okConLines:
      // The line carries on from where the previous column ended.
      C->DIB_MoveTo(lastPoint_.x, lastPoint_.y);
      for (const std::int16_t S : {First, Second}) {
        const TMMOscopeRow R = Row(S, true, false);
        C->DIB_SetColor(Banded && Outside(R.M) ? K.Effect : K.Foreground);
        C->DIB_LineTo(X, R.Y);
        lastPoint_ = POINT{X, R.Y};
      }
      break;
    case TMMOscopeKind::okVertLines:
      if (Split) {
        for (const std::int16_t S : {First, Second}) {
          const TMMOscopeRow R = Row(S, true, false);
          C->DIB_SetColor(R.Y < centre_ ? K.Effect : K.Foreground);
          C->DIB_VLine(X, centre_, R.Y);
        }
      } else {
        const TMMOscopeRow R = Row(V, true, false);
        C->DIB_SetColor(K.Foreground);
        C->DIB_VLine(X, centre_, R.Y);
        if (Peak) DrawMark(C, K, X, R);
      }
      break;
    case TMMOscopeKind::okMirLines: {
      const TMMOscopeRow R = Row(V, true, false);
      if (Split) {
        C->DIB_SetColor(R.M < centre_ ? K.Effect : K.Foreground);
        C->DIB_VLine(X, centre_, R.M);
        C->DIB_SetColor(R.M < centre_ ? K.Foreground : K.Effect);
        C->DIB_VLine(X, centre_, H - R.M - 1);
      } else {
        C->DIB_SetColor(K.Foreground);
        C->DIB_VLine(X, H - R.M - 1, R.M);
        if (Peak) DrawMark(C, K, X, R);
      }
      break;
    }
    case TMMOscopeKind::okSpikes:
      if (Split) {
        for (const std::int16_t S : {First, Second}) {
          const TMMOscopeRow R = Row(S, true, false);
          if (R.M > centre_) {
            C->DIB_SetColor(K.Effect);
            C->DIB_VLine(X, centre_, R.Y);
            C->DIB_SetColor(K.Foreground);
            C->DIB_VLine(X, H, centre_);
          } else {
            C->DIB_SetColor(K.Foreground);
            C->DIB_VLine(X, R.Y, H);
          }
        }
      } else {
        const TMMOscopeRow R = Row(V, true, true);
        C->DIB_SetColor(K.Foreground);
        C->DIB_VLine(X, R.Y, H);
        if (Peak) DrawMark(C, K, X, R);
      }
      break;
  }
}

void TMMOscope::DrawGridLines(TMMDIBCanvas* C) {
  const std::int32_t N = points_.Count(), H = height_;
  // R is the sample units per row.
  const float R = 32768.0f / H;
  C->DIB_SetTColor(colors_[crGrid]);
  for (std::int32_t k = 0; k <= gridDivisions_; ++k)
    C->DIB_HLineDotted(0, N, H - static_cast<std::int32_t>(k * 32760.0f / gridDivisions_ / R) - 1, 1);
  const std::int32_t T = TimeDivisions();
  for (std::int32_t k = 0; k <= T; ++k) C->DIB_VLineDotted((N - 1) * k / T, 0, H, 1);
}

void TMMOscope::DrawSelection(TMMDIBCanvas* C, bool Filled, TColor Color) {
  DrawColumnSelection(C, selStart_, selEnd_, Filled, Color);
}

void TMMOscope::DrawScrollBar(TMMDIBCanvas* C) {
  DrawScrollMarker(C, scrollX_, columnCount_, height_, gridDivisions_, colors_[crBar], colors_[crBarTick]);
}

void TMMOscope::PaintOscope(bool Full) {
  TMMDIBCanvas* C = DIBCanvas();
  const std::int32_t N = points_.Count();
  const bool Scrolling = points_.GetScroll();
  const RECT Dest{drawRect_.left, drawRect_.top, N, height_};
  C->DIB_InitDrawing();
  // An OnDrawLine handler replaces all the built-in drawing and still gets the blit.
  if (OnDrawLine) {
    OnDrawLine(this, C, RECT{0, 0, N, height_}, points_.Points());
    if (Canvas()) C->DIB_BitBlt(Canvas(), Dest, 0, 0);
  } else {
    const TColors K{C->DIB_ColorToIndex(colors_[crForeground]), C->DIB_ColorToIndex(colors_[crEffect])};
    // Normal mode and full paints always restart. A scrolling scope otherwise keeps its columns.
    const bool Restart = !Scrolling || Full || fullRepaint_;
    if (Restart) {
      ClearBackground();
      // The column position restarts behind the left edge by barWidth_.
      scrollX_ = -barWidth_;
      columnCount_ = 0;
      lastPoint_ = POINT{0, centre_};
      // Others are asked only when this restart was not itself a full-repaint request.
      if (Scrolling && !fullRepaint_) RequestFullRepaintOfOthers();
    }
    if (GetEnabled()) {
      if (!Scrolling) {
        DrawSelection(C, true, colors_[crSelection]);
        if (drawMidLine_) {
          C->DIB_SetTColor(colors_[crDisabled]);
          C->DIB_HLineDashed(0, N, centre_);
        }
        if (drawGrid_) DrawGridLines(C);
        DrawNormal(C, K);
      } else {
        DrawColumn(C, K, scrollX_);
      }
    } else {
      C->DIB_SetTColor(colors_[crDisabled]);
      // A disabled scope shows a flat line inset by 5 pixels.
      C->DIB_HLine(5, N - 5, centre_);
    }
    if (!Scrolling) {
      DrawSelection(C, false, colors_[crSelectionDot]);
      if (Canvas()) C->DIB_BitBlt(Canvas(), Dest, 0, 0);
    } else {
      // The screen shows the canvas, so the canvas itself moves once the width is full.
      if (columnCount_ < N) {
        DrawScrollBar(C);
        ++scrollX_;
        ++columnCount_;
      } else {
        C->DIB_CopyDIBBits(C->DIBBits(), 0, 0, N - 1, height_, 1, 0);
      }
      if (Canvas()) C->DIB_BitBlt(Canvas(), Dest, 0, 0);
      // The pending full-repaint request is used up by this paint.
      fullRepaint_ = false;
    }
  }
  C->DIB_DoneDrawing();
  // OnPostPaint fires after every paint, including one done by an OnDrawLine handler.
  if (OnPostPaint) OnPostPaint(this);
}

// --- Scales -----------------------------------------------------------------------------

void TMMOscope::PaintAmpScale(HDC DC) {
  const std::int32_t B = GetBevelExtent(), H = height_;
  // Bitmap is the frame height above the time strip.
  const std::int32_t Bitmap = FrameHeight() - (drawTimeScale_ ? TimeScaleHeight : 0);
  const float R = 32768.0f / H;
  auto TickRow = [&](std::int32_t k) {
    return Bitmap - B - static_cast<std::int32_t>(k * 32768.0f / gridDivisions_ / R) - 1;
  };
  TMMScaleStrips Strips(DC, colors_[crScaleLine], colors_[crScaleText], FrameWidth(), Bitmap);
  for (std::int32_t k = 0; k <= gridDivisions_; ++k) {
    const std::int32_t Y = TickRow(k);
    Strips.Tick(Y);
    std::string Label;
    if (kind_ == TMMOscopeKind::okSpikes) {
      // Spikes are labelled 0.00 up to 1.00. Other kinds run from -1.00 to +1.00 with the sign put
      // before the first digit. With 10 divisions, k 3 gives i -2 and "-0.40", and k 5 gives
      // "0.00" with no sign.
      Label = FormatFixed(static_cast<double>(k) / gridDivisions_, 4, 2);
    } else {
      const std::int32_t i = k - gridDivisions_ / 2;
      Label = FormatFixed(2.0 * std::abs(i) / gridDivisions_, 4, 2);
      if (i != 0) Label.insert(Label.find_first_not_of(' '), 1, i > 0 ? '+' : '-');
    }
    // The same label is drawn beside the left and the right strip.
    DrawScaleText(DC, Strips.LeftAxis - 5, Y, Label, ScaleFont, ScaleTextHeight, 1);
    DrawScaleText(DC, FrameWidth(), Y, Label, ScaleFont, ScaleTextHeight, 1);
  }
}

void TMMOscope::PaintTimeScale(HDC DC) {
  const std::int32_t B = GetBevelExtent(), N = points_.Count();
  const std::int32_t Left = drawRect_.left - B, Top = B + drawRect_.bottom + 3;
  const WAVEFORMATEX F = points_.GetPcmFormat();
  // Tick n is labelled n/T of the span of one refresh, in ms with one decimal.
  const double Span = WaveBytesToMs(&F, points_.BytesPerRefresh());
  const std::int32_t T = TimeDivisions();
  const TMMScalePen Pen(DC, colors_[crScaleLine], colors_[crScaleText]);
  MoveToEx(DC, Left + B, Top, nullptr);
  LineTo(DC, Left + N + 2 * B, Top);
  for (std::int32_t n = 0; n <= T; ++n) {
    const std::int32_t X = Left + B + (N - 1) * n / T;
    MoveToEx(DC, X, Top, nullptr);
    LineTo(DC, X, Top + 4);
    DrawScaleText(DC, X, Top + 6, FormatFixed(n * Span / T, 4, 1), ScaleFont, ScaleTextHeight, 2);
  }
}

void TMMOscope::Paint() {
  HDC DC = Canvas();
  if (!drawAmpScale_ && !drawTimeScale_) {
    TMMColumnDisplay::Paint();
  } else {
    // The time labels follow from the span one refresh shows.
    const WAVEFORMATEX F = points_.GetPcmFormat();
    // The keys list every input the scale drawing reads.
    scaleLayer_.Key(colors_[crScaleText]).Key(colors_[crScaleLine]).Key(drawAmpScale_).Key(drawTimeScale_);
    scaleLayer_.Key(kind_ == TMMOscopeKind::okSpikes).Key(gridDivisions_).Key(height_).Key(points_.Count());
    scaleLayer_.Key(TimeDivisions()).Key(WaveBytesToMs(&F, points_.BytesPerRefresh()));
    PaintScaleLayer(DC, [&] {
      SetTextColor(DC, ColorToRGB(colors_[crScaleText]));
      SetBkMode(DC, TRANSPARENT);
      if (drawAmpScale_ && drawTimeScale_) {
        DrawScaleText(DC, 16, FrameHeight() - 34, "V", ScaleFont, ScaleTextHeight, 1);
        DrawScaleText(DC, FrameWidth() - 14, FrameHeight() - 34, "V", ScaleFont, ScaleTextHeight, 1);
        DrawScaleText(DC, FrameWidth() - 30, FrameHeight() - 20, "mS", ScaleFont, ScaleTextHeight, 0);
      }
      if (drawAmpScale_) PaintAmpScale(DC);
      if (drawTimeScale_) PaintTimeScale(DC);
    });
  }
  // The trace is always repainted in full after the scales.
  PaintOscope(true);
}

// --- Mouse read-out ---------------------------------------------------------------------

std::string TMMOscope::ReadoutText(int X, int Y) const {
  // A point 12.5 ms in at 0.4 reads "12.5 ms 0.40 V".
  return FormatFixed(TimeAtPoint(X, Y), 4, 1) + " ms" + " " + FormatFixed(ValueAtPoint(X, Y), 4, 2) + " V";
}
