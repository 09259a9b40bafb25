/*
 * Drives three coloured lights for bass, middle and treble from the spectrum of the PCM blocks a
 * connector feeds. Format and rate changes run CalcBands, which maps fixed band borders to FFT
 * bins, and Rebuild, which draws every light once as filled circles in palette-animated entries.
 * Each RefreshPcmData windows and transforms a block, and ComputeBins turns it into smoothed bin
 * magnitudes. DrawLights then reduces each band to a brightness and rewrites only the changed
 * palette entries, and Present copies the canvas to the screen. DisplayLock guards the analysis
 * state shared by the feeding thread and the setters.
 */
#include "displays/light.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "displays/block_samples.h"
#include "displays/spectrum_analysis.h"
#include "engine/int_math.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "platform/vcl/property.h"

namespace {

// Band borders: the geometric means of the centre frequencies 150, 750 and 1750 Hz.
const double BandBorders[3] = {0.0, std::sqrt(150.0 * 750.0), std::sqrt(750.0 * 1750.0)};
// The middle light runs at twice, the treble light at four times its gain: the higher
// bands carry less energy.
constexpr double BandBoost[3] = {1.0, 2.0, 4.0};
// 2 + sqrt(3): height of the triangle arrangement's box over a.
constexpr long double TriangleHeight = 3.7320508075688772936L;

TColor LightColor(int j, std::int32_t L) {
  const BYTE v = static_cast<BYTE>(L);
  switch (j) {
    case TMMLight::Bass:
      return static_cast<TColor>(RGB(v, 0, 0));
    case TMMLight::Middle:
      return static_cast<TColor>(RGB(0, v, 0));
    default:
      return static_cast<TColor>(RGB(v, v, 0));
  }
}

}  // namespace

TMMLight::TMMLight(TComponent* AOwner)
    : TMMDIBGraphicControl(AOwner),
      fft_(MaxFFTLength),
      samples_(MaxFFTLength, 0.0f),
      spectrum_(MaxFFTLength, 0),
      values_(MaxFFTLength / 2, 0),
      preview_(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
  // SetBounds comes last: through BevelChanged it runs Rebuild with the FFT length and byte count
  // already set.
  SetPaletteRealize(true);
  TMMDIBGraphicControl::SetColor(clBlack);
  SetFFTLength(128);
  UpdateBytesPerRefresh();
  SetBounds(0, 0, 194, 90);
}

TMMLight::~TMMLight() = default;

void TMMLight::PcmOverflow() {
  if (OnPcmOverflow) OnPcmOverflow(this);
}

// --- Connector entries ----------------------------------------------------------------

void TMMLight::AssignWaveFormat(const WAVEFORMATEX* Format) {
  // Checks the format before taking the lock, so a rejected format changes nothing.
  if (!Format || !IsSupportedPcmFormat(Format)) throw EMMLightError(LoadPackString(TMMMessage::InvalidWaveFormat));
  std::lock_guard Guard(DisplayLock());
  // The format check takes rates below the property's floor; the bands must sit at the
  // stream's real frequencies.
  const std::int32_t Rate = Clamp(static_cast<std::int32_t>(Format->nSamplesPerSec), 4000, 100000);
  // Bands and the picture depend only on the rate, so they are rebuilt just when it changes.
  if (Rate != sampleRate_) {
    sampleRate_ = Rate;
    CalcBands();
    Rebuild();
  }
  bitLength_ = Format->wBitsPerSample == 8 ? TMMBits::b8Bit : TMMBits::b16Bit;
  channels_ = Format->nChannels;
  mode_ = channels_ == 1 ? TMMMode::mMono : channels_ == 2 ? TMMMode::mStereo : TMMMode::mMultiChannel;
  UpdateBytesPerRefresh();
}

// The fixed-size entry assumes exactly one refresh's worth of bytes.
void TMMLight::RefreshPcmData(const void* Data) { RefreshPcmData(Data, bytesPerRefresh_); }

void TMMLight::RefreshPcmData(const void* Data, std::int64_t Bytes) {
  // A disabled or hidden control returns before taking the lock.
  if (!Data || !GetEnabled() || !GetVisible()) return;
  std::int32_t Overflows = 0;
  {
    std::lock_guard Guard(DisplayLock());
    // A block shorter than one refresh is ignored as a whole.
    if (Bytes < bytesPerRefresh_) return;
    const TMMBlockSamples Block(Data, bitLength_, Channels(), channel_);
    const std::int32_t N = fft_.Length();
    TMMPreEmphasis Centred(0, Block.Bits16(), 0);
    for (std::int32_t i = 0; i < N; ++i) {
      const std::int32_t s = Block[i];
      // Clipped samples are only counted here; the events fire after the lock is released.
      if (Block.AtTop(s)) ++Overflows;
      samples_[i] = fft_.Windowed(Centred.Next(s), i, Block.Bits16());
    }
    fft_.Run(samples_.data());
    // Saturated: a loud low tone passes 16 bits and must not wrap to a small value.
    const float Half = static_cast<float>(N / 2);
    for (std::int32_t i = 0; i < N; ++i)
      spectrum_[i] = static_cast<std::int16_t>(Clamp(RoundToInt32(samples_[i] / Half), -32768, 32767));
    ComputeBins();
    DrawLights();
    Present();
  }
  // One OnPcmOverflow per clipped sample, fired outside DisplayLock.
  for (std::int32_t i = 0; i < Overflows; ++i) PcmOverflow();
}

void TMMLight::ResetData() {
  std::lock_guard Guard(DisplayLock());
  ClearAnalysis();
  DrawLights();
  Present();
}

// --- Analysis -------------------------------------------------------------------------

void TMMLight::UpdateBytesPerRefresh() {
  // Bytes per refresh are the bit-length ordinal plus one, times channels, times points. If b16Bit
  // has ordinal 1, 16-bit stereo at 128 points needs 2 * 2 * 128 = 512 bytes.
  bytesPerRefresh_ = (static_cast<std::int32_t>(bitLength_) + 1) * Channels() * fft_.Length();
}

// Take 44100 Hz and 128 points, so Bins is 64 and the borders are 0, 335.4 and 1145.6 Hz. The
// first bins are then 0, round(0.97) = 1 and round(3.33) = 3. The bands become [0,1), [1,3) and
// [3,63), and bass, holding only one bin, gets End 0.
void TMMLight::CalcBands() {
  const std::int32_t Bins = fft_.Length() / 2;
  for (int j = 0; j < 3; ++j) {
    // The last bin is Bins - 1: a first bin of Bins would lie past the bin values.
    bands_[j].First = Clamp(RoundToInt32(BandBorders[j] / sampleRate_ * fft_.Length()), 0, Bins - 1);
  }
  bands_[0].End = bands_[1].First;
  bands_[1].End = bands_[2].First;
  bands_[2].End = Bins - 1;
  for (TBand& Band : bands_)
    if (Band.First + 1 >= Band.End) Band.End = 0;
  for (int j = 2; j >= 1; --j) {
    // A band starting at the same bin as the one below it is reset to TBand defaults. DrawLights
    // shows a band with a negative First as dark.
    if (bands_[j].First == bands_[j - 1].First) bands_[j] = TBand{};
  }
}

void TMMLight::ClearAnalysis() {
  // At design time, while enabled, random bin values give a preview. Otherwise all values, the
  // spectrum and the decay are cleared.
  if (HasState(csDesigning) && GetEnabled()) {
    std::uniform_int_distribution<std::int32_t> Random(0, 32766);
    for (std::int32_t& v : values_) v = Random(preview_);
  } else {
    std::fill(values_.begin(), values_.end(), 0);
    std::fill(spectrum_.begin(), spectrum_.end(), 0);
    decay_.Reset();
  }
  // The light state is cleared as well, so the next DrawLights compares against fresh values.
  for (TLightState& L : lights_) L = TLightState{};
}

void TMMLight::ComputeBins() {
  // Advances the decay one frame before any bin is smoothed.
  decay_.NextFrame();
  const std::int32_t Bins = fft_.Length() / 2;
  for (std::int32_t i = 0; i < Bins; ++i) {
    const std::int64_t Re = spectrum_[2 * i];
    const std::int64_t Im = spectrum_[2 * i + 1];
    // The bin magnitude is scaled by scale_; Re 300 and Im 400 give 500 * scale_.
    const std::int32_t Level = RoundToInt32(std::sqrt(static_cast<double>(Re * Re + Im * Im)) * scale_);
    values_[i] = decay_.Smooth(i, Level);
  }
}

// The first bin enters twice in the average and the root mean square; the lights were
// tuned with these forms, so they stay.
std::int32_t TMMLight::BandValue(const TBand& Band) const {
  const std::int32_t v = values_[Band.First];
  if (Band.End == 0) return v;
  switch (peakMode_) {
    case TMMLightPeakMode::pmPeak: {
      std::int32_t m = v;
      for (std::int32_t k = Band.First; k < Band.End; ++k) m = Max(m, values_[k]);
      return m;
    }
    case TMMLightPeakMode::pmAverage: {
      std::int64_t Sum = v;
      std::int64_t Count = 1;
      // Count starts at 1 for v. For First 1 and End 3 this gives (2*values[1] + values[2]) / 3.
      for (std::int32_t k = Band.First; k < Band.End; ++k, ++Count) Sum += values_[k];
      return static_cast<std::int32_t>(Sum / Count);
    }
    case TMMLightPeakMode::pmRMS: {
      double Sum = v;
      for (std::int32_t k = Band.First; k < Band.End; ++k) Sum += values_[k] * (values_[k] + 0.1);
      // Unlike the average, this divides by End - First without counting v, and by at least 1.
      return RoundToInt32(std::sqrt(std::max(Sum, 0.0) / Max(Band.End - Band.First, 1)));
    }
  }
  return v;
}

// --- Lights ---------------------------------------------------------------------------

void TMMLight::WriteLight(int j, std::int32_t Brightness) {
  TMMDIBCanvas* C = DIBCanvas();
  // A circle uses one palette entry per light, so only its colour changes.
  if (kind_ == TMMLightKind::lkCircle) {
    C->SetAnimatedColor(j, LightColor(j, Brightness));
    return;
  }
  const std::int32_t Z = zoneCount_;
  const double Horz = sphereHorz_;
  const double Vert = sphereVert_;
  // A sphere has Z entries per light at index j*Z + z. For Z = 4, Horz 0.5 and Vert 1, zone 0 gets
  // h = 0, zone 2 gets h = 191 and zone 3 gets 255, so the inner, smaller circles shine brightest.
  for (std::int32_t z = 0; z < Z; ++z) {
    std::int32_t f = 0;
    // With Horz or Vert at zero every zone stays dark.
    if (Horz != 0 && Vert != 0) {
      const std::int32_t d = Min(Z - z - 1, RoundToInt32(Z * Horz));
      // The rounded limit on d lets d / Horz pass Z for small Horz: such zones are dark.
      const double Radicand = std::max(0.0, double(Z) * Z - (d / Horz) * (d / Horz));
      const std::int32_t g = RoundToInt32(Vert * std::sqrt(Radicand));
      const std::int32_t h = RoundToInt32(g / (Z * Vert) * 255);
      // A small Vert rounds g up past Z Vert, so h may pass 255.
      f = Clamp(RoundToInt32(Brightness / 255.0 * h), 0, 255);
    }
    C->SetAnimatedColor(j * Z + z, LightColor(j, f));
  }
}

void TMMLight::DrawLights() {
  TMMDIBCanvas* C = DIBCanvas();
  const std::int32_t Entries = kind_ == TMMLightKind::lkSphere ? 3 * zoneCount_ : 3;
  // No picture yet (still loading).
  if (C->GetAnimatedColors() != Entries) return;
  // Bands are evaluated before the animation opens.
  for (int j = 0; j < 3; ++j) lights_[j].Value = bands_[j].First < 0 ? 0 : BandValue(bands_[j]);
  C->Handle();
  C->BeginAnimate();
  try {
    for (int j = 0; j < 3; ++j) {
      // Band value times gain times boost. A value of 1000, gain 0.05 and boost 2 gives 100.
      const std::int32_t b = Clamp(RoundToInt32(lights_[j].Value * static_cast<double>(gains_[j]) * BandBoost[j]), 0, 255);
      // An unchanged brightness skips the palette write.
      if (b == lights_[j].Brightness) continue;
      WriteLight(j, b);
      lights_[j].Brightness = b;
    }
  } catch (...) {
    // Not silent: the palette animation begun above ends, and the error goes on to the caller.
    C->EndAnimate();
    throw;
  }
  C->EndAnimate();
}

void TMMLight::Present() {
  // Runs on the feeding thread. DIB_BitBlt takes width and height in the rect's right and bottom
  // fields.
  PaintDirect([this] {
    DIBCanvas()->DIB_BitBlt(Canvas(),
                            RECT{innerRect_.left, innerRect_.top, innerRect_.right - innerRect_.left,
                                 innerRect_.bottom - innerRect_.top},
                            0, 0);
  });
}

void TMMLight::Paint() {
  // The base paints the bevel first; the lights are copied into the inner rect over it.
  TMMDIBGraphicControl::Paint();
  DIBCanvas()->DIB_BitBlt(Canvas(),
                          RECT{innerRect_.left, innerRect_.top, innerRect_.right - innerRect_.left,
                               innerRect_.bottom - innerRect_.top},
                          0, 0);
}

// --- Picture --------------------------------------------------------------------------

void TMMLight::Layout() {
  TMMDIBCanvas* C = DIBCanvas();
  const std::int32_t W = C->GetWidth();
  const std::int32_t H = C->GetHeight();
  const std::int32_t t = triangleDist_ / 2;
  std::int32_t BoxW, BoxH;
  // In a line, the box is three diameters long and one wide, shrunk to fit the short side.
  if (arrange_ == TMMLightArrange::laLine) {
    const bool Landscape = W >= H;
    const std::int32_t Long = Landscape ? W : H;
    const std::int32_t Short = Landscape ? H : W;
    std::int32_t BoxLong = Long, BoxShort = Long / 3;
    // For example W = 180, H = 40 and t = 2: the short side 40 is under 60, so the box is 120 by
    // 40 and the radius 18. The centres lie at x = 20, 60 and 100, then shift right by X0 = 30.
    if (Short < Long / 3) {
      BoxShort = Short;
      BoxLong = 3 * Short;
    }
    radius_ = (BoxLong / 3) / 2 - t;
    BoxW = Landscape ? BoxLong : BoxShort;
    BoxH = Landscape ? BoxShort : BoxLong;
    for (int i = 0; i < 3; ++i) {
      const std::int32_t Along = i * 2 * radius_ + (2 * i + 1) * t + radius_;
      const std::int32_t Across = t + radius_;
      centers_[i] = Landscape ? POINT{Along, Across} : POINT{Across, Along};
    }
  } else {
    const std::int32_t Side = Min(W, H);
    // In a triangle, bass sits top left, treble top right and middle at the bottom centre, inside
    // a box 4a wide.
    radius_ = (Side - 4 * t) / 4;
    const std::int32_t a = t + radius_;
    BoxW = 4 * a;
    BoxH = RoundToInt32(a * TriangleHeight);
    centers_[Bass] = POINT{BoxW / 2 - radius_ - t, radius_ + t};
    centers_[Middle] = POINT{BoxW / 2, BoxH - t - radius_};
    centers_[Treble] = POINT{BoxW / 2 + radius_ + t, radius_ + t};
  }
  // Centres the box in the canvas.
  const std::int32_t X0 = (W - BoxW) / 2;
  const std::int32_t Y0 = (H - BoxH) / 2;
  for (POINT& P : centers_) {
    P.x += X0;
    P.y += Y0;
  }
  // With a radius below 1, Rebuild draws no circles.
  if (radius_ < 1) radius_ = 0;
}

void TMMLight::Rebuild() {
  // Skipped while loading; Loaded runs it afterwards.
  if (HasState(csLoading)) return;
  std::lock_guard Guard(DisplayLock());
  TMMDIBCanvas* C = DIBCanvas();
  const bool Sphere = kind_ == TMMLightKind::lkSphere;
  // The entry count is set first; DrawLights does nothing while it differs from what the kind
  // needs.
  C->SetAnimatedColors(Sphere ? 3 * zoneCount_ : 3);
  ClearAnalysis();
  Layout();
  C->DIB_InitDrawing();
  ClearBackground();
  if (radius_ > 0) {
    for (int j = 0; j < 3; ++j) {
      const POINT P = centers_[j];
      if (!Sphere) {
        C->DIB_SetColor(static_cast<std::uint32_t>(C->AnimatedColorIndex(j)));
        C->DIB_FillEllipse(P.x, P.y, radius_, radius_);
        continue;
      }
      for (std::int32_t z = 0; z < zoneCount_; ++z) {
        // Zone z shrinks the radius by radius*z/zoneCount, so zone 0 is the outer ring.
        const std::int32_t R = radius_ - RoundToInt32(2.0 * radius_ * z / (2.0 * zoneCount_));
        C->DIB_SetColor(static_cast<std::uint32_t>(C->AnimatedColorIndex(j * zoneCount_ + z)));
        C->DIB_FillEllipse(P.x, P.y, R, R);
      }
    }
  }
  C->DIB_DoneDrawing();
  DrawLights();
  Invalidate();
}

// --- Properties -----------------------------------------------------------------------

void TMMLight::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  TMMDIBGraphicControl::SetEnabled(Value);
  // Rebuilds so ClearAnalysis shows or drops the design-time preview.
  Rebuild();
}

void TMMLight::SetMode(TMMMode Value) {
  std::lock_guard Guard(DisplayLock());
  mode_ = Value;
  // Three or more channels arrive as the four-channel frames the format check takes.
  channels_ = Value == TMMMode::mMono ? 1 : Value == TMMMode::mStereo ? 2 : 4;
  UpdateBytesPerRefresh();
}

void TMMLight::SetBitLength(TMMBits Value) {
  std::lock_guard Guard(DisplayLock());
  bitLength_ = Value;
  UpdateBytesPerRefresh();
}

void TMMLight::SetChannel(TMMChannel Value) {
  std::lock_guard Guard(DisplayLock());
  channel_ = Value;
  UpdateBytesPerRefresh();
}

void TMMLight::SetSampleRate(std::int32_t Value) {
  // The property floor is 8000 Hz; AssignWaveFormat accepts rates down to 4000.
  Value = Clamp(Value, 8000, 100000);
  if (Value == sampleRate_) return;
  std::lock_guard Guard(DisplayLock());
  sampleRate_ = Value;
  CalcBands();
  Rebuild();
}

void TMMLight::SetFFTLength(std::int32_t Value) {
  // Compares the length the fft would actually take, so an equivalent value changes nothing.
  if (fft_.LengthFor(Value) == fft_.Length()) return;
  std::lock_guard Guard(DisplayLock());
  fft_.SetLength(Value);
  CalcBands();
  UpdateBytesPerRefresh();
  Rebuild();
}

void TMMLight::SetWindow(TMMFFTWindow Value) {
  if (Value == fft_.GetWindow()) return;
  std::lock_guard Guard(DisplayLock());
  fft_.SetWindow(Value);
}

void TMMLight::SetDecayMode(TMMDecayMode Value) {
  if (Value == decay_.GetMode()) return;
  std::lock_guard Guard(DisplayLock());
  decay_.SetMode(Value);
}

void TMMLight::SetDecay(std::int32_t Value) {
  // Compares the clamped value the decay would store.
  if (Clamp(Value, 1, 16) == decay_.GetDecay()) return;
  std::lock_guard Guard(DisplayLock());
  decay_.SetDecay(Value);
}

// scale_ is stored as a factor, so a property value of 100 means 1.0.
std::int32_t TMMLight::GetAmplitudeScale() const { return RoundToInt32(scale_ / 0.01); }

void TMMLight::SetAmplitudeScale(std::int32_t Value) {
  std::lock_guard Guard(DisplayLock());
  scale_ = static_cast<float>(Clamp(Value, 0, 1000) * 0.01);
  ClearAnalysis();
}

// A gain of 100 is stored as 0.05.
std::int32_t TMMLight::GainValue(int j) const { return RoundToInt32(gains_[Index(j)] / 0.0005); }

void TMMLight::SetGain(int j, std::int32_t Value) {
  std::lock_guard Guard(DisplayLock());
  gains_[Index(j)] = static_cast<float>(Clamp(Value, 0, 1000) * 0.0005);
  ClearAnalysis();
}

void TMMLight::SetPeakMode(TMMLightPeakMode Value) {
  if (Value == peakMode_) return;
  std::lock_guard Guard(DisplayLock());
  peakMode_ = Value;
  DrawLights();
  Present();
}

void TMMLight::SetKind(TMMLightKind Value) {
  // StoreChanged reports whether the field changed; only a change rebuilds.
  if (StoreChanged(kind_, Value)) Rebuild();
}

void TMMLight::SetArrange(TMMLightArrange Value) {
  if (StoreChanged(arrange_, Value)) Rebuild();
}

void TMMLight::SetTriangleDist(std::int32_t Value) {
  Value = Max(Value, 2);
  if (StoreChanged(triangleDist_, Value)) Rebuild();
}

void TMMLight::SetSphereHorz(float Value) {
  Value = std::max(Value, 0.0f);  // a NaN becomes 0 as well
  if (StoreChanged(sphereHorz_, Value)) Rebuild();
}

void TMMLight::SetSphereVert(float Value) {
  Value = std::max(Value, 0.0f);
  if (StoreChanged(sphereVert_, Value)) Rebuild();
}

void TMMLight::SetZoneCount(std::int32_t Value) {
  Value = Clamp(Value, 1, MaxZoneCount);
  if (StoreChanged(zoneCount_, Value)) Rebuild();
}

void TMMLight::SetBitsPerPixel(int Value) {
  // Only 8 bits per pixel is accepted; the lights depend on palette entries.
  if (Value != 8) throw EMMDIBError("Bitlength not supported yet");
  TMMDIBGraphicControl::SetBitsPerPixel(Value);
}

void TMMLight::SetColor(TColor Value) {
  const bool Changed = Value != GetColor();
  TMMDIBGraphicControl::SetColor(Value);
  if (Changed) Rebuild();
}

void TMMLight::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The least size is twice the bevel plus 5 pixels on each axis.
  const int Least = 2 * GetBevelExtent() + 5;
  TMMDIBGraphicControl::SetBounds(ALeft, ATop, std::max(AWidth, Least), std::max(AHeight, Least));
  // Recomputes the inner rect and canvas size, and rebuilds the picture.
  BevelChanged();
}

void TMMLight::Loaded() {
  TMMDIBGraphicControl::Loaded();
  // Both steps were held back while loading; they run now with the loaded settings.
  CalcBands();
  Rebuild();
}

void TMMLight::BevelChanged() {
  {
    std::lock_guard Guard(DisplayLock());
    GetInnerRect(innerRect_);
    // The canvas is kept at least 4 by 4 pixels, even for a tiny inner rect.
    DIBCanvas()->SetBounds(0, 0, std::max<std::int32_t>(innerRect_.right - innerRect_.left, 4),
                           std::max<std::int32_t>(innerRect_.bottom - innerRect_.top, 4));
  }
  Rebuild();
}
