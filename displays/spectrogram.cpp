/*
 * Draws a spectrogram that scrolls or wraps, one vertical column per PCM block. RefreshPcmData
 * windows the block's samples, runs the FFT and scales the output. ComputeColumn turns the bin
 * magnitudes into palette indices. RenderColumn maps rows onto the bin runs that ComputeBinMap
 * prepared and writes the column into the DIB canvas. PaintSpectrogram advances the write position
 * and copies the changed parts to the screen. Setters change state under the display lock and
 * rebuild the bin map, scale divisions or palette, and the frequency labels are painted through a
 * cached scale layer.
 */
#include "displays/spectrogram.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <mutex>

#include "displays/block_samples.h"
#include "displays/oscope_scroll.h"
#include "displays/scale_text.h"
#include "engine/int_math.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "platform/forms/graphics.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/pens_brushes.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text_out.h"
#include "platform/vcl/property.h"

namespace {

// The sample and bin buffers are sized for this length once, in the constructor.
constexpr std::int32_t MaxFFTLength = 4096;
// Pixels reserved on each side of the drawing area for the frequency labels when the scale is
// drawn.
constexpr std::int32_t ScaleWidth = 32;
constexpr std::int32_t ColorCount = SpectrogramLastColor - SpectrogramFirstColor + 1;
// The middle of the colour map: what a flat embossed picture shows.
constexpr std::int32_t EmbossLevel = ColorCount / 2;
constexpr char ScaleFont[] = "ARIAL";
constexpr int ScaleTextHeight = 10;

// Every spectrogram of the process, so that a full repaint of one restarts the others.
TMMColumnDisplayGroup& Spectrograms() {
  static TMMColumnDisplayGroup Group;
  return Group;
}

// The colour maps are byte ramps: a value past 255 wraps, which the HSV map relies on.
BYTE Byte(double Value) { return static_cast<BYTE>(static_cast<std::int32_t>(Value)); }

PALETTEENTRY Rgb(double R, double G, double B) { return PALETTEENTRY{Byte(R), Byte(G), Byte(B), 0}; }

PALETTEENTRY Hsv(std::int32_t g) {
  // There are four ramps of 64 steps each: blue to cyan, cyan to green, green to yellow and yellow
  // to red. In the third ramp, g 150 gives red 346, which Byte wraps to 90.
  if (g < 64) return Rgb(0, 4 * g, 255);
  if (g < 128) return Rgb(0, 255, 510 - 4 * g);
  if (g < 192) return Rgb(4 * g - 254, 255, 0);
  return Rgb(255, 1020 - 4 * g, 0);
}

std::string FormatFixed(double Value, int Decimals) {
  char Buffer[64];
  // The 64-byte buffer cuts off longer output.
  std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Value);
  return Buffer;
}

}  // namespace

PALETTEENTRY SpectrogramPaletteEntry(TMMSpectrogramPalette Palette, std::int32_t Entry) {
  if (Entry < SpectrogramFirstColor || Entry > SpectrogramLastColor) return PALETTEENTRY{0, 0, 0, 0};
  // Spreads the entries over 0..255: the first entry gives 0 and the last gives just under 256.
  const std::int32_t g = (Entry - SpectrogramFirstColor) * 256 / ColorCount;
  const double d = g;
  switch (Palette) {
    case TMMSpectrogramPalette::spHSV:
      return Hsv(g);
    case TMMSpectrogramPalette::spThreshold:
      // The lowest sixteenth of the map is black, and the rest follows the HSV map.
      return g < 16 ? Rgb(0, 0, 0) : Hsv(g);
    case TMMSpectrogramPalette::spBlackWhite:
      return Rgb(g, g, g);
    case TMMSpectrogramPalette::spWhiteBlack:
      return Rgb(255 - g, 255 - g, 255 - g);
    case TMMSpectrogramPalette::spBone:
      if (g < 96) return Rgb(0.88889 * d, 0.88889 * d, 1.2 * d);
      if (g < 192) return Rgb(0.88889 * d, 1.2 * d - 29, 0.88889 * d + 29);
      return Rgb(1.2 * d - 60, 0.88889 * d + 29, 0.88889 * d + 29);
    case TMMSpectrogramPalette::spCopper:
      // Red rises 1.23 per step up to g 207 (about 254.6), then holds at 255.
      return Rgb(g < 208 ? 1.23 * d : 255, 0.78 * d, 0.5 * d);
    case TMMSpectrogramPalette::spCool:
      return Rgb(g, 255 - g, 255);
    case TMMSpectrogramPalette::spHot:
      // Red rises first, then green, then blue, each over about a third of the range.
      if (g < 96) return Rgb(2.66667 * d + 0.5, 0, 0);
      if (g < 192) return Rgb(255, 2.66667 * d - 254, 0);
      return Rgb(255, 255, 4 * d - 766);
  }
  // Reached only for a palette value that none of the cases name.
  return PALETTEENTRY{0, 0, 0, 0};
}

TMMSpectrogram::TMMSpectrogram(TComponent* AOwner)
    : TMMColumnDisplay(AOwner, Spectrograms()), fft_(MaxFFTLength) {
  // One float past the FFT length, because RefreshPcmData zeroes buffer_[N] before the FFT.
  buffer_.assign(MaxFFTLength + 1, 0.0f);
  scaled_.assign(MaxFFTLength + 1, 0);
  emboss_.assign(MaxFFTLength / 2, 0);
  binIndex_.assign(MaxFFTLength / 2, SpectrogramFirstColor);
  // Makes sure the SetFFTLength(128) below is not skipped as unchanged, so it builds the bin map
  // and the refresh size.
  fft_.SetLength(8);
  SetPaletteRealize(true);
  SetColor(clBlack);
  SetPaletteTyp(TMMSpectrogramPalette::spThreshold);
  SetBounds(0, 0, 194, 90);
  SetFFTLength(128);
}

TMMSpectrogram::~TMMSpectrogram() = default;

void TMMSpectrogram::Loaded() {
  TMMColumnDisplay::Loaded();
  // ComputeBinMap and SetPaletteTyp do nothing while loading, so both are done here.
  ComputeBinMap();
  SetPaletteTyp(paletteTyp_);
  PaintDirect([this] { PaintSpectrogram(true); });
}

void TMMSpectrogram::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- Connector entries ------------------------------------------------------------------

void TMMSpectrogram::AssignWaveFormat(const WAVEFORMATEX* Format) {
  // Only supported PCM with one or two channels is accepted.
  if (!IsSupportedPcmFormat(Format) || Format->nChannels > 2)
    throw EMMSpectrogramError(LoadPackString(TMMMessage::InvalidWaveFormat));
  SetSampleRate(static_cast<std::int32_t>(Format->nSamplesPerSec));
  // Bytes per sample minus one becomes the TMMBits value, and the channel count minus one becomes
  // the TMMMode.
  SetBitLength(static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1));
  SetMode(static_cast<TMMMode>(Format->nChannels - 1));
}

void TMMSpectrogram::RefreshPcmData(const void* Data) { RefreshPcmData(Data, bytesPerRefresh_); }

void TMMSpectrogram::RefreshPcmData(const void* Data, std::int64_t Bytes) {
  // Returns without taking the lock while disabled, hidden or showing a read-out.
  if (!Data || !GetEnabled() || !GetVisible() || ReadoutActive()) return;
  std::lock_guard Guard(DisplayLock());
  // A block shorter than one FFT length of frames is ignored.
  if (Bytes < bytesPerRefresh_) return;
  const TMMBlockSamples Block(Data, bitLength_, mode_ == TMMMode::mMono ? 1 : 2, channel_);
  const bool Bits16 = Block.Bits16();
  const std::int32_t N = fft_.Length();
  // The spectrogram's own overflow limits: an averaged 16-bit sample counts from 32766 up,
  // or from 32767 under the second difference.
  const std::int32_t Limit16 = Block.Both() && gain_ != TMMSpectrogramGain::sgr12db ? 32765 : 32766;
  // Pre-emphasis follows the gain setting and is seeded with the block's first sample.
  TMMPreEmphasis Tilt(static_cast<std::int32_t>(gain_), Bits16, Block[0]);
  for (std::int32_t i = 0; i < N; ++i) {
    const std::int32_t s = Block[i];
    // Each sample over the limit calls PcmOverflow, so one block can report several times.
    if (s > (Bits16 ? Limit16 : 254)) PcmOverflow();
    buffer_[i] = fft_.Windowed(Tilt.Next(s), i, Bits16);
  }
  buffer_[N] = 0.0f;
  fft_.Run(buffer_.data());
  // Saturated rather than wrapped: a loud low bin must not come out small or negative.
  const float Half = static_cast<float>(N / 2);
  for (std::int32_t i = 0; i <= N; ++i)
    scaled_[i] = static_cast<std::int16_t>(std::clamp(TruncToInt32(buffer_[i] / Half), -32768, 32767));
  ComputeColumn();
  PaintDirect([this] { PaintSpectrogram(false); });
}

void TMMSpectrogram::ComputeColumn() {
  // Sensitivy -90 gives an offset of 0, and -9 gives -81, which pushes quiet bins below the first
  // colour.
  const std::int32_t Offset = -90 - sensitivy_;
  for (std::int32_t k = 0; k < fft_.Length() / 2; ++k) {
    // 64-bit: two full-scale parts square to more than 32 bits hold.
    const std::int64_t Re = scaled_[2 * k], Im = scaled_[2 * k + 1];
    const double Power = static_cast<double>(Re * Re + Im * Im);
    std::int32_t v;
    if (logAmp_)
      v = TruncToInt32(std::log(std::max(Power, 1.0)) * 20.0 * ampFactor_ + 2 * Offset);
    else
      v = TruncToInt32(std::sqrt(Power) * ampFactor_ + Offset);
    // Capped so that adding the first colour cannot overflow. RenderColumn clamps the result into
    // the colour range.
    binIndex_[k] = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{v} + SpectrogramFirstColor, INT32_MAX));
  }
}

void TMMSpectrogram::ResetData() {
  RestartPicture();
  PaintDirect([this] { PaintSpectrogram(true); });
}

void TMMSpectrogram::RestartPicture() {
  // The read-out is ended first, because RefreshPcmData ignores blocks while one is active.
  if (ReadoutActive()) EndReadout();
  std::lock_guard Guard(DisplayLock());
  fullRepaint_ = true;
  selStart_ = selEnd_ = -1;
  columnX_ = -barWidth_;
  columnCount_ = 0;
}

float TMMSpectrogram::FrequencyAtPoint(int X, int Y) const {
  if (!InDrawingArea(X, Y)) return 0.0f;
  const float R = static_cast<float>(sampleRate_), S = freqScale_, F0 = freqBase_;
  // Frequency is linear in Y, from the base at the bottom row to the top frequency. With R 44100,
  // S 1, F0 0 and height 101, the row 50 below the top gives 22050 * 50 / 100 = 11025 Hz.
  return F0 + (R / 2 - S * F0) * static_cast<float>(height_ + drawRect_.top - Y - 1) / static_cast<float>(height_ - 1) / S;
}

// --- Properties -------------------------------------------------------------------------

void TMMSpectrogram::SetFFTLength(std::int32_t Value) {
  // A request that LengthFor turns into the current length changes nothing.
  if (fft_.LengthFor(Value) == fft_.Length()) return;
  {
    std::lock_guard Guard(DisplayLock());
    fft_.SetLength(Value);
    ComputeBinMap();
    // Both are rebuilt under the lock that RefreshPcmData holds while it reads them.
    RecomputeBytesPerRefresh();
  }
  Invalidate();
}

void TMMSpectrogram::SetWindow(TMMFFTWindow Value) {
  if (Value == fft_.GetWindow()) return;
  std::lock_guard Guard(DisplayLock());
  fft_.SetWindow(Value);
}

template <class T>
void TMMSpectrogram::ChangeFrequencyAxis(T& Field, std::int32_t Value) {
  {
    std::lock_guard Guard(DisplayLock());
    Field = static_cast<T>(Value);
    ComputeBinMap();
    ComputeScaleDivisions();
  }
  Invalidate();
}

void TMMSpectrogram::SetSampleRate(std::int32_t Value) {
  // Rates are clamped, so 4000 becomes 8000.
  Value = std::clamp(Value, 8000, 100000);
  if (Value != sampleRate_) ChangeFrequencyAxis(sampleRate_, Value);
}

template <class T>
void TMMSpectrogram::ChangeFormat(T& Field, T Value) {
  // Nothing is recomputed when StoreChanged reports no change.
  if (!StoreChanged(Field, Value)) return;
  RecomputeBytesPerRefresh();
  Invalidate();
}

void TMMSpectrogram::SetBitLength(TMMBits Value) { ChangeFormat(bitLength_, Value); }

void TMMSpectrogram::SetChannel(TMMChannel Value) { ChangeFormat(channel_, Value); }

void TMMSpectrogram::SetMode(TMMMode Value) {
  // Frames are read as one or two channels.
  if (Value != TMMMode::mMultiChannel) ChangeFormat(mode_, Value);
}

void TMMSpectrogram::RecomputeBytesPerRefresh() {
  // Sample bytes times channels times FFT length. With both enum values at 1 and N 512, that is 2
  // * 2 * 512 = 2048 bytes.
  bytesPerRefresh_ = (static_cast<std::int32_t>(bitLength_) + 1) * (static_cast<std::int32_t>(mode_) + 1) * fft_.Length();
}

void TMMSpectrogram::SetSensitivy(std::int32_t Value) { sensitivy_ = std::clamp(Value, -90, -9); }

std::int32_t TMMSpectrogram::GetAmplitudeScale() const {
  // The factor is read in hundredths and rounded, so 1.5 reads as 150.
  return RoundToInt32(static_cast<long double>(ampFactor_) / 0.01L);
}

void TMMSpectrogram::SetAmplitudeScale(std::int32_t Value) {
  Value = std::clamp(Value, 0, 1000);
  // Stored as hundredths, so 150 becomes 1.5 and 1000 gives the largest factor, 10.
  if (Value != GetAmplitudeScale()) ampFactor_ = static_cast<float>(Value * 0.01);
}

void TMMSpectrogram::SetFrequencyScale(std::int32_t Value) {
  Value = std::clamp(Value, 1, 16);
  if (Value != GetFrequencyScale()) ChangeFrequencyAxis(freqScale_, Value);
}

void TMMSpectrogram::SetFrequencyBase(std::int32_t Value) {
  Value = std::max(Value, 0);
  if (Value != GetFrequencyBase()) ChangeFrequencyAxis(freqBase_, Value);
}

void TMMSpectrogram::SetPaletteTyp(TMMSpectrogramPalette Value) {
  paletteTyp_ = Value;
  // While loading or reading, the palette waits for Loaded.
  if (!HasState(csLoading | csReading)) BuildPalette();
}

void TMMSpectrogram::BuildPalette() {
  LOGPALETTE P{};
  // All 256 entries are declared, and those outside the spectrogram's range stay zero.
  P.palVersion = 0x300;
  P.palNumEntries = 256;
  for (std::int32_t e = SpectrogramFirstColor; e <= SpectrogramLastColor; ++e)
    P.palPalEntry[e] = SpectrogramPaletteEntry(paletteTyp_, e);
  {
    std::lock_guard Guard(DisplayLock());
    DIBCanvas()->SetLogPalette(&P);
  }
  Invalidate();
}

void TMMSpectrogram::SetEmbossed(bool Value) {
  if (StoreChanged(embossed_, Value)) Invalidate();
}

void TMMSpectrogram::SetDrawScale(bool Value) { ChangeScaleSwitch(drawScale_, Value); }

void TMMSpectrogram::SetAccelerate(bool Value) {
  if (!StoreChanged(accelerate_, Value)) return;
  // Turning acceleration off while scrolling forces a full repaint.
  if (!accelerate_ && scroll_) Invalidate();
}

void TMMSpectrogram::SetScroll(bool Value) {
  if (StoreChanged(scroll_, Value)) Invalidate();
}

void TMMSpectrogram::SetBarWidth(std::int32_t Value) {
  // A negative width is stored as 0, which turns the bar off in DrawScrollBar.
  Value = std::max(Value, 0);
  if (StoreChanged(barWidth_, Value)) Invalidate();
}

#define SPECTROGRAM_COLOR_SETTER(Name, Field)         \
  void TMMSpectrogram::Set##Name(TColor Value) {      \
    if (Value == Field) return;                       \
    Field = Value;                                    \
    Invalidate();                                     \
  }
SPECTROGRAM_COLOR_SETTER(ScaleTextColor, scaleTextColor_)
SPECTROGRAM_COLOR_SETTER(ScaleLineColor, scaleLineColor_)
SPECTROGRAM_COLOR_SETTER(BarColor, barColor_)
SPECTROGRAM_COLOR_SETTER(BarTickColor, barTickColor_)
SPECTROGRAM_COLOR_SETTER(SelectionColor, selectionColor_)
SPECTROGRAM_COLOR_SETTER(SelectionDotColor, selectionDotColor_)
SPECTROGRAM_COLOR_SETTER(LocatorColor, locatorColor_)
#undef SPECTROGRAM_COLOR_SETTER

// --- Layout -----------------------------------------------------------------------------

void TMMSpectrogram::ApplyMinimumSize(int& Width, int& Height) const {
  const std::int32_t B = GetBevelExtent();
  // With the scale, the minimum is two 32-pixel strips plus 5 pixels; without it, 5 pixels beyond
  // the bevel on each side.
  Width = std::max(Width, 2 * B + (drawScale_ ? 69 : 5));
  Height = std::max(Height, 2 * B + 5);
}

void TMMSpectrogram::BevelChanged() {
  {
    std::lock_guard Guard(DisplayLock());
    RECT R{0, 0, FrameWidth(), FrameHeight()};
    if (drawScale_) {
      R.left += ScaleWidth;
      R.right -= ScaleWidth;
    }
    SetDrawingArea(R);
    // The row tables are resized to the new height, and ComputeBinMap fills the first two.
    rowStart_.assign(static_cast<std::size_t>(height_), 0);
    rowEnd_.assign(static_cast<std::size_t>(height_), 0);
    rowColumn_.assign(static_cast<std::size_t>(height_), static_cast<BYTE>(SpectrogramFirstColor));
    RecomputeBytesPerRefresh();
    ComputeBinMap();
    ComputeScaleDivisions();
  }
  // The repaint that follows draws the whole control, scales included.
  RestartPicture();
  TMMColumnDisplay::BevelChanged();
}

void TMMSpectrogram::ComputeBinMap() {
  // Nothing is mapped while loading or before BevelChanged has sized the row tables.
  if (HasState(csLoading) || rowStart_.empty()) return;
  const float R = static_cast<float>(sampleRate_), N = static_cast<float>(fft_.Length()), S = freqScale_;
  const std::int32_t H = height_, Bins = fft_.Length() / 2;
  // Below R/2 - 1000 Hz, and at least one bin below the top row's frequency: a higher
  // base would turn the rows round and count bins downwards.
  float F0 = std::clamp(freqBase_, 0.0f, R / 2 - 1000);
  // With R 44100, N 512 and S 4, the base is capped at 5512.5 - 86.1, about 5426.4 Hz.
  F0 = std::min(F0, std::max(R / (2 * S) - R / N, 0.0f));
  // The capped base is written back, so the labels and read-outs use it too.
  freqBase_ = F0;
  const float f = F0 / R * N;
  for (std::int32_t i = 0; i < H; ++i) {
    const float Position = static_cast<float>(i) / static_cast<float>(H);
    const std::int32_t b =
        std::clamp(static_cast<std::int32_t>(std::floor(0.01f + f + Position * (N / 2 - S * f) / S)), 0, Bins - 1);
    rowStart_[i] = b;
    // Each row's run ends where the next row starts.
    if (i > 0) rowEnd_[i - 1] = b;
  }
  // The top row has no next row, so it reads only its start bin.
  rowEnd_[H - 1] = 0;
  for (std::int32_t i = 0; i < H; ++i)
    if (rowEnd_[i] <= rowStart_[i] + 1) rowEnd_[i] = 0;
  for (std::int32_t i = H - 1; i >= 1; --i)
    if (rowStart_[i] == rowStart_[i - 1]) {
      rowStart_[i] = -1;
      rowEnd_[i] = 0;
    }
}

void TMMSpectrogram::ComputeScaleDivisions() {
  // One division per kHz, times the scale, halved while a division has fewer than 10 rows. At
  // 44100 Hz, scale 1 and height 100, this goes 22, 11, then 5.
  std::int32_t d = static_cast<std::int32_t>(static_cast<float>(sampleRate_) / 2 / 1000 * freqScale_);
  while (d > 1 && height_ / d < 10) d /= 2;
  freqDivisions_ = std::max(d, 1);
}

// --- Drawing ----------------------------------------------------------------------------

void TMMSpectrogram::RenderColumn(TMMDIBCanvas* C) {
  const std::int32_t H = height_;
  std::int32_t j = 0, Previous = SpectrogramFirstColor;
  // Walks runs of rows from the bottom up. Next skips the rows marked -1, which share the run's
  // colour.
  for (std::int32_t i = 0; i < H;) {
    std::int32_t Next = i + 1;
    while (Next < H && rowStart_[Next] == -1) ++Next;
    const std::int32_t Start = rowStart_[i], End = rowEnd_[i];
    // The loudest bin of the run gives the colour.
    std::int32_t v = binIndex_[Start];
    for (std::int32_t k = Start + 1; k < End; ++k) v = std::max(v, binIndex_[k]);
    std::int32_t Value = v;
    if (embossed_) {
      // Against the run below in the previous column; kept in 32 bits, as loud runs
      // pass 16.
      Value = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{emboss_[j]} - v + EmbossLevel, INT32_MIN, INT32_MAX));
      // The run's level is kept for the next run up. The bottom run compares with the first
      // colour.
      emboss_[j] = Previous;
      Previous = v;
      ++j;
    }
    const BYTE Index = static_cast<BYTE>(std::clamp(Value, SpectrogramFirstColor, SpectrogramLastColor));
    // Row 0 is the bottom row, the canvas column runs from the top.
    for (std::int32_t r = i; r < Next; ++r) rowColumn_[H - 1 - r] = Index;
    i = Next;
  }
  C->DIB_VLineBits(columnX_, 0, rowColumn_.data(), H);
}

void TMMSpectrogram::DrawScrollBar(TMMDIBCanvas* C) {
  if (barWidth_ <= 0) return;
  DrawScrollMarker(C, columnX_, columnCount_, height_, freqDivisions_, barColor_, barTickColor_);
}

void TMMSpectrogram::PaintSpectrogram(bool Full) {
  TMMDIBCanvas* C = DIBCanvas();
  const std::int32_t W = width_, H = height_;
  C->DIB_InitDrawing();
  // Read here, because a full copy to the screen clears fullRepaint_ below.
  const bool Requested = fullRepaint_;
  const bool Restart = Full || Requested;
  if (Restart) {
    // Embossed pictures clear to the middle colour, which is what flat input produces.
    C->DIB_SetColor(embossed_ ? (SpectrogramFirstColor + ColorCount) / 2 : SpectrogramFirstColor);
    C->DIB_Clear();
    columnX_ = -barWidth_;
    columnCount_ = 0;
    // Only a restart of its own makes the others restart. A restart they requested does not pass
    // the request on.
    if (!Requested) RequestFullRepaintOfOthers();
  } else {
    RenderColumn(C);
  }
  // Once a scrolling picture is full, every new column shifts it.
  const bool Shifting = scroll_ && columnCount_ >= W;
  if (!Shifting) DrawScrollBar(C);
  // The screen shows the canvas, so a full strip moves the canvas itself.
  if (Shifting) C->DIB_CopyDIBBits(C->DIBBits(), 0, 0, W - 1, H, 1, 0);
  if (!Restart && accelerate_ && !Shifting) {
    // Only the new column and the bar ahead of it changed.
    const std::int32_t Left = std::max(columnX_, 0);
    // The copy spans from the new column up to columnCount_, wherever the bar runs ahead of the
    // column.
    const std::int32_t Right = std::min(std::max(columnX_, columnCount_) + 1, W);
    if (Canvas() && Right > Left) C->DIB_BitBlt(Canvas(), RECT{drawRect_.left + Left, drawRect_.top, Right - Left, H}, Left, 0);
    // After the bar has wrapped past the right edge, its part at the left is copied too.
    if (Canvas() && columnCount_ < columnX_ && barWidth_ > 0)
      C->DIB_BitBlt(Canvas(), RECT{drawRect_.left, drawRect_.top, columnCount_ + 1, H}, 0, 0);
  } else {
    DrawColumnSelection(C, selStart_, selEnd_, true, selectionColor_);
    DrawColumnSelection(C, selStart_, selEnd_, false, selectionDotColor_);
    if (Canvas()) C->DIB_BitBlt(Canvas(), RECT{drawRect_.left, drawRect_.top, W, H}, 0, 0);
    // Cleared only once the whole area has been copied to the screen.
    fullRepaint_ = false;
  }
  if (scroll_) {
    // Without a bar the write position would pass the right edge; it stays on the last
    // column, which moves left with the rest.
    if (columnCount_ < W) {
      // While scrolling, the position stops at the last column, and the count stops at W, which
      // starts the shifting.
      if (columnX_ < W - 1) ++columnX_;
      ++columnCount_;
    }
  } else {
    // Without scrolling, both wrap to 0, and new columns draw over the oldest ones.
    if (++columnX_ >= W) columnX_ = 0;
    if (++columnCount_ >= W) columnCount_ = 0;
  }
  C->DIB_DoneDrawing();
}

// --- Scales -----------------------------------------------------------------------------

void TMMSpectrogram::PaintFreqScale(HDC DC) {
  const std::int32_t B = GetBevelExtent(), H = height_, D = freqDivisions_;
  const float R = static_cast<float>(sampleRate_), S = freqScale_, F0 = freqBase_;
  // kHz per division: R 44100, S 1, F0 0 and D 5 give 4.41.
  const double Step = (R / 2 - S * F0) / D / S / 1000;
  // Whole kHz labels appear only when the axis is neither shifted nor scaled. Otherwise labels
  // show two decimals with the base added.
  const bool Plain = F0 <= 0 && S <= 1;
  TMMScaleStrips Strips(DC, scaleLineColor_, scaleTextColor_, FrameWidth(), FrameHeight());
  for (std::int32_t q = 0; q <= D; ++q) {
    // Division q sits q/D of the way up the drawing area, counted from the bottom inside the
    // bevel.
    const std::int32_t Y = FrameHeight() - B - static_cast<std::int32_t>(static_cast<std::int64_t>(H - 1) * q / D) - 1;
    Strips.Tick(Y);
    const std::string Label = Plain ? std::to_string(static_cast<std::int64_t>(std::nearbyint(q * Step - 0.05)))
                                    : FormatFixed(q * Step + F0 / 1000.0, 2);
    DrawScaleText(DC, Strips.LeftAxis - 5, Y, Label, ScaleFont, ScaleTextHeight, 1);
    DrawScaleText(DC, Strips.RightAxis + 6, Y, Label, ScaleFont, ScaleTextHeight, 0);
  }
  if (Plain) {
    DrawScaleText(DC, -1, FrameHeight() - 5, "KHz", ScaleFont, ScaleTextHeight, 0);
    DrawScaleText(DC, FrameWidth() - 16, FrameHeight() - 5, "KHz", ScaleFont, ScaleTextHeight, 0);
  }
}

void TMMSpectrogram::Paint() {
  HDC DC = Canvas();
  if (!drawScale_) {
    TMMColumnDisplay::Paint();
  } else {
    // Everything the scale picture depends on goes into the layer's key, so an unchanged key
    // reuses the kept copy.
    scaleLayer_.Key(scaleLineColor_).Key(scaleTextColor_).Key(height_).Key(freqDivisions_);
    scaleLayer_.Key(sampleRate_).Key(freqScale_).Key(freqBase_);
    PaintScaleLayer(DC, [&] { PaintFreqScale(DC); });
  }
  // Every full paint restarts the picture after the frame and the scales are drawn.
  PaintSpectrogram(true);
}

// --- Mouse read-out ---------------------------------------------------------------------

std::string TMMSpectrogram::ReadoutText(int X, int Y) const {
  // A point outside the drawing area reads 0.000 KHz.
  return FormatFixed(FrequencyAtPoint(X, Y) / 1000.0, 3) + " KHz";
}
