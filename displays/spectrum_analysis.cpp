/*
 * Turns blocks of PCM into per-bin levels and per-column bar heights for a drawing area of width_
 * by height_ pixels. Format and setters change rate, FFT length, channel layout and scaling under
 * lock_, and every change that alters what the values mean goes through DataChanged, which clears
 * them and asks OnNeedData for fresh data. RefreshPcmData pre-emphasises and windows a block, runs
 * the FFT and fills Values through ComputeValues. CalcXScale maps each column to a bin range in
 * first_ and end_, and CalcScale derives the fixed-point factors in scale_ and scaleShift_.
 * CalcBars packs the kept columns into bars_, and PeakTick counts down peak holds on the tick
 * thread.
 */
#include "displays/spectrum_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "displays/block_samples.h"
#include "engine/int_math.h"
#include "engine/mm_errors.h"
#include "engine/pack_strings.h"
#include "engine/pcm.h"
#include "engine/tick_timer.h"

namespace {

// Log units: 8192 per doubling of power, so one dB of power is 819.2 log2(10).
constexpr double LogUnitsPerDb = 819.2 * 3.32192809488736234787;
// 8192 / ln 2: ln(p) times this is 8192 log2(p).
constexpr float LogFactor = static_cast<float>(8192.0 / std::numbers::ln2);
// 20 log10(32768): the level of a full-scale amplitude.
constexpr double FullScaleDb = 90.309;
// The log scale spans 60 dB over the drawing height.
constexpr double RangeDb = 60.0;

// Only one DataChanged runs at a time in the process: a data request may feed other
// spectra, which must not start resets of their own.
std::atomic<int> dataChanging{0};

}  // namespace

// Sample and bin buffers are sized for MaxFFTLength, so a later length change never reallocates
// them; bars_ has one slot more than the width for the Start -1 terminator that CalcBars writes.
TMMSpectrumAnalysis::TMMSpectrumAnalysis()
    : Values(MaxFFTLength / 2, 0),
      fft_(MaxFFTLength),
      samples_(MaxFFTLength, 0.0f),
      spectrum_(MaxFFTLength, 0),
      offsets_(MaxFFTLength / 2, 0) {
  first_.assign(width_ + 10, 0);
  end_.assign(width_ + 10, 0);
  scale_.assign(width_, 0);
  bars_ = std::make_unique<TMMSpectrumBar[]>(width_ + 1);
  // Runs the full length path (x scale, block size, reset) unless the FFT already has length 128.
  SetFFTLength(128);
  // Registered only once bars_ exists; the destructor unregisters it before the members go.
  tick_ = RegisterTickClient(TickPeriodMs, 0, [this](TTickClient*, void*) { PeakTick(); }, nullptr);
}

TMMSpectrumAnalysis::~TMMSpectrumAnalysis() {
  UnregisterTickClient(tick_);
}

std::int32_t TMMSpectrumAnalysis::Channels() const { return channels_; }

void TMMSpectrumAnalysis::UpdateBytesPerBlock() {
  // The bit length's enum value plus one is used as the byte count per sample, multiplied by
  // channels and FFT length.
  bytesPerBlock_ = (static_cast<std::int32_t>(bitLength_) + 1) * Channels() * fft_.Length();
}

// The tick serves the peaks only while they can change: enabled, with peaks shown and
// outside the read-out. Derived from the state each time, so no order of changes can leave
// the client paused for good.
void TMMSpectrumAnalysis::UpdateTickState() {
  if (!tick_) return;
  const bool Want = GetEnabled() && GetNumPeaks() > 0 && !InInfoMode();
  // tickSuspended_ records what was last done, so Suspend and Resume calls stay paired.
  if (Want && tickSuspended_) {
    ResumeTickClient(tick_);
    tickSuspended_ = false;
  } else if (!Want && !tickSuspended_) {
    SuspendTickClient(tick_);
    tickSuspended_ = true;
  }
}

void TMMSpectrumAnalysis::SetInfoMode(bool Value) {
  infoMode_.store(Value, std::memory_order_relaxed);
  // Re-deriving the tick state here pauses the peak countdown while the read-out is open.
  UpdateTickState();
}

// --- Data entries -------------------------------------------------------------------

void TMMSpectrumAnalysis::AssignWaveFormat(const WAVEFORMATEX* Format) {
  // Checked before the lock; a null or unsupported format throws and changes nothing.
  if (!Format || !IsSupportedPcmFormat(Format)) throw EMMSpectrumError(LoadPackString(TMMMessage::InvalidWaveFormat));
  std::lock_guard Guard(lock_);
  // A rate below the property's floor is still a rate the format check takes; the axis
  // must be labelled for the real rate.
  const std::int32_t Rate = static_cast<std::int32_t>(Format->nSamplesPerSec);
  if (Rate != sampleRate_) {
    // The stored rate can differ from Rate: a 2000 Hz format is kept as 4000.
    sampleRate_ = Clamp(Rate, 4000, 100000);
    CalcXScale();
    DataChanged();
    SpectrumInvalidate();
  }
  // Runs with lock_ held; SetBitLength and CalcXScale take it again, so lock_ is re-entered here.
  SetBitLength(Format->wBitsPerSample == 8 ? TMMBits::b8Bit : TMMBits::b16Bit);
  // channels_ keeps the format's real count; SetMode would force 1, 2 or 4.
  channels_ = Format->nChannels;
  const TMMMode NewMode = Format->nChannels == 1   ? TMMMode::mMono
                          : Format->nChannels == 2 ? TMMMode::mStereo
                                                   : TMMMode::mMultiChannel;
  if (NewMode != mode_) {
    mode_ = NewMode;
    SpectrumInvalidate();
  }
  // Recomputed last because both bit length and channel count may have changed above.
  UpdateBytesPerBlock();
}

void TMMSpectrumAnalysis::RefreshPcmData(const void* Data, std::int64_t Bytes) {
  // These exits come before the lock: a hidden display, an open read-out or a disabled analysis
  // drops the block.
  if (!Data || !GetEnabled() || !AcceptsData() || InInfoMode()) return;
  std::lock_guard Guard(lock_);
  // A block shorter than one full FFT frame is dropped whole.
  if (Bytes < bytesPerBlock_) return;
  const TMMBlockSamples Block(Data, bitLength_, Channels(), channel_);
  const std::int32_t N = fft_.Length();
  TMMPreEmphasis Tilt(SixDbCount(), Block.Bits16(), Block[0]);
  for (std::int32_t i = 0; i < N; ++i) {
    const std::int32_t s = Block[i];
    // The event fires once for each sample AtTop reports, so a clipped block may raise it many
    // times.
    if (Block.AtTop(s) && OnPcmOverflow) OnPcmOverflow(SpectrumSender());
    samples_[i] = fft_.Windowed(Tilt.Next(s), i, Block.Bits16());
  }
  fft_.Run(samples_.data());
  // Kept as 32-bit values: loud low bins and the differenced (tilted) data pass 16 bits.
  const float Half = static_cast<float>(N / 2);
  // Dividing by N/2 normalises the transform: with N 256 every value is divided by 128, then
  // truncated toward zero.
  for (std::int32_t i = 0; i < N; ++i) spectrum_[i] = TruncToInt32(samples_[i] / Half);
  ComputeValues();
  SpectrumRedraw();
}

void TMMSpectrumAnalysis::ComputeValues() {
  const std::int32_t Bins = fft_.Length() / 2;
  // spectrum_ is read as interleaved real and imaginary pairs; the power is summed in 64 bits
  // because squares of 32-bit parts overflow 32 bits.
  auto Power = [&](std::int32_t j) {
    const std::int64_t Re = spectrum_[2 * j];
    const std::int64_t Im = spectrum_[2 * j + 1];
    return Re * Re + Im * Im;
  };
  if (decay_.GetMode() == TMMDecayMode::dmNone && logAmp_) {
    for (std::int32_t j = 0; j < Bins; ++j) {
      const std::int64_t p = Power(j);
      // Power p becomes 8192 log2(p) minus the bin's offset, floored at 0; p below 1 gives 0
      // instead of taking log of zero. Example: p of 2^20 gives 163840 before the offset.
      Values[j] = p < 1 ? 0 : Max(0, TruncToInt32(std::log(static_cast<double>(p)) * LogFactor - offsets_[j]));
    }
    return;
  }
  // Otherwise the magnitude times 16 goes through the decay; NextFrame advances it once per frame
  // before each bin is smoothed. Example: power 100 gives 160.
  decay_.NextFrame();
  for (std::int32_t j = 0; j < Bins; ++j) {
    const std::int32_t m = TruncToInt32(std::sqrt(static_cast<double>(Power(j))) * 16);
    Values[j] = decay_.Smooth(j, m);
  }
}

void TMMSpectrumAnalysis::ResetData() {
  // The read-out is ended before lock_ is taken.
  EndInfoMode();
  std::lock_guard Guard(lock_);
  ResetValues();
  SpectrumRepaint();
}

// --- Setters ------------------------------------------------------------------------

template <class T, class Steps>
void TMMSpectrumAnalysis::ChangeLocked(T& Field, T Value, Steps Recompute) {
  // An unchanged value is rejected without locking; Recompute and the invalidate run only on a
  // real change.
  if (Value == Field) return;
  std::lock_guard Guard(lock_);
  Field = Value;
  Recompute();
  SpectrumInvalidate();
}

void TMMSpectrumAnalysis::SetFFTLength(std::int32_t Value) {
  // Compares the length the FFT would choose for Value, so a value that rounds to the current
  // length is no change.
  if (fft_.LengthFor(Value) == fft_.Length()) return;
  std::lock_guard Guard(lock_);
  fft_.SetLength(Value);
  CalcXScale();
  UpdateBytesPerBlock();
  DataChanged();
  SpectrumInvalidate();
}

void TMMSpectrumAnalysis::SetWindow(TMMFFTWindow Value) {
  if (Value == fft_.GetWindow()) return;
  std::lock_guard Guard(lock_);
  // Neither resets the data nor invalidates; the next block simply uses the new window.
  fft_.SetWindow(Value);
}

void TMMSpectrumAnalysis::SetSampleRate(std::int32_t Value) {
  if (Value == sampleRate_) return;
  std::lock_guard Guard(lock_);
  sampleRate_ = Clamp(Value, 8000, 100000);
  CalcXScale();
  DataChanged();
  SpectrumInvalidate();
}

void TMMSpectrumAnalysis::SetLogFreq(bool Value) {
  ChangeLocked(logFreq_, Value, [this] {
    CalcXScale();
    DataChanged();
  });
}

void TMMSpectrumAnalysis::SetLogAmp(bool Value) {
  ChangeLocked(logAmp_, Value, [this] {
    CalcScale();
    DataChanged();
  });
}

void TMMSpectrumAnalysis::SetDecayMode(TMMDecayMode Value) {
  if (Value == decay_.GetMode()) return;
  std::lock_guard Guard(lock_);
  decay_.SetMode(Value);
}

void TMMSpectrumAnalysis::SetDecay(std::int32_t Value) {
  // The clamped value is compared so a value clamped to the current decay takes no lock.
  if (Clamp(Value, 1, 16) == decay_.GetDecay()) return;
  std::lock_guard Guard(lock_);
  decay_.SetDecay(Value);
}

void TMMSpectrumAnalysis::SetBitLength(TMMBits Value) {
  ChangeLocked(bitLength_, Value, [this] { UpdateBytesPerBlock(); });
}

void TMMSpectrumAnalysis::SetChannel(TMMChannel Value) {
  ChangeLocked(channel_, Value, [this] { UpdateBytesPerBlock(); });
}

void TMMSpectrumAnalysis::SetMode(TMMMode Value) {
  ChangeLocked(mode_, Value, [this, Value] {
    // Three or more channels arrive as the four-channel frames the format check takes.
    channels_ = Value == TMMMode::mMono ? 1 : Value == TMMMode::mStereo ? 2 : 4;
    UpdateBytesPerBlock();
  });
}

void TMMSpectrumAnalysis::SetRefFreq(std::int32_t Value) {
  // Clamped before ChangeLocked compares it; peaks are cleared because they were measured on the
  // old scale.
  ChangeLocked(refFreq_, Clamp(Value, 1, 44100), [this] {
    CalcScale();
    ResetPeaks();
  });
}

void TMMSpectrumAnalysis::SetGain(TMMSpectrumGain Value) {
  ChangeLocked(gain_, Value, [this] {
    CalcScale();
    ResetPeaks();
  });
}

// verticalFactor_ holds the percentage as a factor: 150 is stored as 1.5.
std::int32_t TMMSpectrumAnalysis::GetVerticalScale() const { return RoundToInt32(verticalFactor_ * 100.0); }

void TMMSpectrumAnalysis::SetVerticalScale(std::int32_t Value) {
  Value = Clamp(Value, 1, 500);
  if (Value == GetVerticalScale()) return;
  std::lock_guard Guard(lock_);
  verticalFactor_ = Value * 0.01f;
  CalcScale();
  ResetPeaks();
  SpectrumInvalidate();
}

void TMMSpectrumAnalysis::SetFrequencyScale(std::int32_t Value) {
  Value = Clamp(Value, 1, 16);
  while (Value & (Value - 1)) Value &= Value - 1;
  if (Value == GetFrequencyScale()) return;
  std::lock_guard Guard(lock_);
  zoom_ = static_cast<float>(Value);
  CalcXScale();
  DataChanged();
  SpectrumInvalidate();
}

void TMMSpectrumAnalysis::SetNumPeaks(std::int32_t Value) {
  // Values outside 0..5 are ignored without error.
  if (Value < 0 || Value > 5 || Value == GetNumPeaks()) return;
  std::lock_guard Guard(lock_);
  numPeaks_.store(Value, std::memory_order_relaxed);
  ResetPeaks();
  // Must follow the store, since the tick state reads GetNumPeaks.
  UpdateTickState();
  SpectrumInvalidate();
}

void TMMSpectrumAnalysis::SetPeakDelay(std::int32_t Value) { ChangePeakTiming(peakDelay_, Value); }

void TMMSpectrumAnalysis::SetPeakSpeed(std::int32_t Value) { ChangePeakTiming(peakSpeed_, Value); }

void TMMSpectrumAnalysis::ChangePeakTiming(std::atomic<std::int32_t>& Field, std::int32_t Value) {
  // Delay and speed outside 0..50 are ignored.
  if (Value < 0 || Value > 50 || Value == Field.load(std::memory_order_relaxed)) return;
  std::lock_guard Guard(lock_);
  Field.store(Value, std::memory_order_relaxed);
  ResetPeaks();
  SpectrumInvalidate();
}

void TMMSpectrumAnalysis::SetEnabled(bool Value) {
  if (Value == GetEnabled()) return;
  enabled_.store(Value, std::memory_order_relaxed);
  UpdateTickState();
  SpectrumInvalidate();
}

// --- Resets -------------------------------------------------------------------------

void TMMSpectrumAnalysis::ResetPeaks() {
  // Runs to width_ inclusive so the terminator slot is cleared too.
  for (std::int32_t i = 0; i <= width_; ++i) {
    TMMSpectrumBar& Bar = bars_[i];
    Bar.Start.store(0, std::memory_order_relaxed);
    Bar.End.store(0, std::memory_order_relaxed);
    Bar.Height.store(0, std::memory_order_relaxed);
    Bar.Peak.store(0, std::memory_order_relaxed);
    Bar.PeakHold.store(0, std::memory_order_relaxed);
  }
  ClearLargest();
}

void TMMSpectrumAnalysis::ClearLargest() {
  largestHeight_ = 0;
  largestBin_ = 0;
  largestColumn_ = 0;
}

void TMMSpectrumAnalysis::ResetHistory() {
  decay_.Reset();
}

void TMMSpectrumAnalysis::ResetValues() {
  std::fill(Values.begin(), Values.end(), 0);
  std::fill(spectrum_.begin(), spectrum_.end(), 0);
  ResetPeaks();
  ResetHistory();
  // OnNeedData may feed data straight back into this or another spectrum, which is why DataChanged
  // guards against nesting.
  if (GetEnabled() && OnNeedData) OnNeedData(SpectrumSender());
}

void TMMSpectrumAnalysis::DataChanged() {
  // Only the outermost call resets; a nested one from fed data only counts up and back down.
  if (dataChanging.fetch_add(1) == 0) ResetValues();
  dataChanging.fetch_sub(1);
}

// --- Geometry -----------------------------------------------------------------------

void TMMSpectrumAnalysis::SetDrawSize(std::int32_t W, std::int32_t H) {
  // Sizes below 4 by 4 are raised to 4.
  W = Max(W, 4);
  H = Max(H, 4);
  std::lock_guard Guard(lock_);
  if (W != width_) {
    // The tick is paused while bars_ and the column arrays are replaced, so PeakTick never walks
    // the old array.
    SuspendTickClient(tick_);
    first_.assign(W + 10, 0);
    end_.assign(W + 10, 0);
    scale_.assign(W, 0);
    bars_ = std::make_unique<TMMSpectrumBar[]>(W + 1);
    width_ = W;
    ResumeTickClient(tick_);
  }
  height_ = H;
  UpdateBytesPerBlock();
  CalcXScale();
  DataChanged();
}

void TMMSpectrumAnalysis::NormalizeXScale() {
  zoom_ = std::clamp(zoom_, 1.0f, 16.0f);
  const float Fs = static_cast<float>(sampleRate_);
  const float N = static_cast<float>(fft_.Length());
  if (logFreq_) {
    const float Lo = Fs / N;
    const float Hi = (Fs / 2) / std::exp(std::log(N / 2) / zoom_);
    // Log axis: start lies between one bin and the point where the zoomed span reaches Nyquist.
    // Example: 44100 Hz, N 1024, zoom 2 gives about 43 to 974 Hz.
    start_ = std::max(Lo, std::min(start_, Hi));
  } else {
    start_ = std::max(start_, 0.0f);
    // Linear axis: the view spans Fs/(2 zoom) from start; at 44100 Hz and zoom 4 the span is
    // 5512.5 Hz, so start is at most 16537.5.
    if (start_ + Fs / (2 * zoom_) > Fs / 2) start_ = Fs / 2 - Fs / (2 * zoom_);
  }
}

void TMMSpectrumAnalysis::CalcXScale() {
  std::lock_guard Guard(lock_);
  NormalizeXScale();
  const std::int32_t W = width_;
  const std::int32_t Bins = fft_.Length() / 2;
  const double Fs = sampleRate_;
  const double N = fft_.Length();
  if (OnGetXScale) {
    std::fill(first_.begin(), first_.end(), 0);
    std::fill(end_.begin(), end_.end(), 0);
    // Only W entries are handed over; the arrays are zeroed first so the owner's unwritten entries
    // are defined.
    OnGetXScale(SpectrumSender(), std::span(first_.data(), W), std::span(end_.data(), W));
    // Owner data: keep every bin index inside the values.
    for (std::int32_t i = 0; i < W; ++i) {
      // Owner values are clamped to -1..Bins-1 for first and 0..Bins for end, so later bin reads
      // stay inside Values.
      first_[i] = Clamp(first_[i], -1, Bins - 1);
      end_[i] = Clamp(end_[i], 0, Bins);
    }
  } else {
    auto BinOf = [&](std::int32_t i) {
      double Bin;
      if (logFreq_) {
        Bin = std::floor(std::exp(std::log((N + 1) / 2) * ((i - 0.45) / W) / zoom_) * (N * start_ / Fs) + 0.51) - 1;
      } else {
        // Example: column 128 of 256, N 512, zoom 1, start 0 gives floor(128 + 0.01), bin 128.
        Bin = std::floor(static_cast<double>(i) / W * N / 2 / zoom_ + start_ / Fs * N + 0.01);
      }
      return static_cast<std::int32_t>(std::clamp(Bin, 0.0, static_cast<double>(Bins - 1)));
    };
    for (std::int32_t i = 0; i < W; ++i) {
      first_[i] = BinOf(i);
      // Each column ends where the next one starts.
      if (i > 0) end_[i - 1] = first_[i];
    }
    // The last column reaches to where a column W would start, so the top bins still count.
    end_[W - 1] = Min(BinOf(W) + 1, Bins);
    for (std::int32_t i = 0; i < W; ++i) {
      // A column spanning one bin or none gets end 0, so CalcBars reads only its first bin.
      if (end_[i] <= first_[i] + 1) end_[i] = 0;
    }
  }
  for (std::int32_t i = W - 1; i >= 1; --i) {
    // Walking right to left, a column repeating the previous column's first bin is dropped; only
    // the leftmost of a run keeps the bin, and CalcBars skips columns marked -1.
    if (first_[i] == first_[i - 1]) {
      first_[i] = -1;
      end_[i] = 0;
    }
  }
  // Comes after the mapping because the linear scale reads first_.
  CalcScale();
  XScaleChanged();
}

void TMMSpectrumAnalysis::CalcScale() {
  if (logAmp_) {
    CalcLogScale();
  } else {
    CalcLinScale();
  }
}

void TMMSpectrumAnalysis::CalcLogScale() {
  const double A = LogUnitsPerDb;
  const double Fs = sampleRate_;
  // Pixels per log unit spread 60 dB over the height: 256 pixels over about 163278 units is about
  // 0.00157.
  pixelsPerLogUnit_ = static_cast<float>(height_ / (RangeDb * A));
  // The offset puts zero height at 30.309 dB, full scale minus the 60 dB range.
  double g = A * (FullScaleDb - RangeDb);
  const double TiltRatio = Fs / (2 * std::numbers::pi * refFreq_);
  if (SixDbCount() == 1) g -= A * 20 * std::log10(TiltRatio);
  // The pre-emphasis raises levels by 20 or 40 dB per decade relative to refFreq; the offset takes
  // that gain back out.
  if (SixDbCount() == 2) g -= A * 40 * std::log10(TiltRatio);
  scaleShift_ = 0;
  double Scaled = pixelsPerLogUnit_;
  // The factor is doubled until it reaches 4096, capped at 30 shifts; 0.00157 needs 22 shifts and
  // becomes about 6577.
  while (Scaled < 4096 && scaleShift_ < 30) {
    Scaled *= 2;
    ++scaleShift_;
  }
  std::fill(scale_.begin(), scale_.end(), FloorToInt(Scaled + 0.5));
  const std::int32_t Bins = fft_.Length() / 2;
  for (std::int32_t j = 0; j < Bins; ++j) {
    if (ThreeDbPart()) {
      // The 3 dB part lowers each bin's offset by 10 log10 of its frequency over refFreq; a bin at
      // refFreq is unchanged.
      offsets_[j] = FloorToInt(g + 0.5 - 10 * A * std::log10((j + 1) * Fs / (fft_.Length() * static_cast<double>(refFreq_))));
    } else {
      offsets_[j] = FloorToInt(g + 0.5);
    }
  }
}

void TMMSpectrumAnalysis::CalcLinScale() {
  const double Fs = sampleRate_;
  const double Ref = refFreq_;
  double e = height_ / (std::sqrt(Ref) * verticalFactor_ * 32768.0);
  // Starting the shift at 4 cancels the times-16 magnitude ComputeValues stores.
  scaleShift_ = 4;
  if (SixDbCount() == 1) e *= Fs / (2 * std::numbers::pi * Ref);
  if (SixDbCount() == 2) e *= Fs * Fs / (4 * std::numbers::pi * std::numbers::pi * Ref * Ref);
  if (ThreeDbPart()) {
    // The shift is chosen so the factor at Nyquist reaches 4096, which keeps every column's
    // sqrt-frequency factor in range.
    while (std::sqrt(Fs / 2) * e < 4096 && scaleShift_ < 40) {
      e *= 2;
      ++scaleShift_;
    }
    for (std::int32_t i = 0; i < width_; ++i) {
      scale_[i] = RoundToInt32(std::sqrt((first_[i] + 1) * Fs / fft_.Length()) * e + 0.5);
    }
  } else {
    // Multiplying by sqrt(Ref) cancels the division above when there is no 3 dB part.
    e *= std::sqrt(Ref);
    while (e < 4096 && scaleShift_ < 40) {
      e *= 2;
      ++scaleShift_;
    }
    std::fill(scale_.begin(), scale_.end(), FloorToInt(e + 0.5));
  }
  for (std::int32_t i = 0; i < width_; ++i) {
    // Dropped columns get factor 0.
    if (first_[i] == -1) scale_[i] = 0;
  }
}

// --- Bars and peaks -----------------------------------------------------------------

void TMMSpectrumAnalysis::CalcBars() {
  std::lock_guard Guard(lock_);
  const std::int32_t W = width_;
  // With decay, Values hold smoothed magnitudes, so the log is taken here instead of in
  // ComputeValues.
  const bool LogDecay = logAmp_ && decay_.GetMode() != TMMDecayMode::dmNone;
  std::int32_t Count = 0;
  for (std::int32_t i = 0; i < W; ++i) {
    const std::int32_t First = first_[i];
    if (First == -1) continue;
    // Each bar ends where the next kept column starts. Example: first_ of 3, -1, 5 with W 3 gives
    // bars 0..2 and 2..3, then Start -1 at slot 2.
    if (Count > 0) bars_[Count - 1].End.store(i, std::memory_order_relaxed);
    // The loudest bin of the column and its value.
    std::int32_t Bin = First;
    std::int32_t v = Values[First];
    for (std::int32_t k = First + 1; k < end_[i]; ++k) {
      if (Values[k] > v) {
        v = Values[k];
        Bin = k;
      }
    }
    std::int32_t Height = 0;
    if (LogDecay) {
      // The 2.5 calibration applies to the loudest bin, whichever bin of the column it is.
      const std::int32_t b = TruncToInt32(v * 2.5);
      if (b >= 1) {
        // Dividing by 16 undoes the magnitude scaling, and twice LogFactor times ln(m) is 8192
        // log2 of m squared, the power in log units.
        Height = TruncToInt32((2.0 * LogFactor * std::log(b / 16.0) - offsets_[Bin]) * pixelsPerLogUnit_);
      }
    } else if (v >= 1) {
      const std::uint64_t Product = static_cast<std::uint64_t>(v) * static_cast<std::uint32_t>(scale_[i]);
      // The product is formed in 64 bits, shifted, then capped at INT32_MAX.
      Height = static_cast<std::int32_t>(std::min<std::uint64_t>(Product >> scaleShift_, INT32_MAX));
    }
    TMMSpectrumBar& Bar = bars_[Count++];
    Bar.Start.store(i, std::memory_order_relaxed);
    Bar.Height.store(Height, std::memory_order_relaxed);
    // The maximum persists across frames until ClearLargest; it records the column's first bin,
    // not the loudest one.
    if (Height > largestHeight_) {
      largestHeight_ = Height;
      largestBin_ = First;
      largestColumn_ = i;
    }
    // Fires for each bar reaching the full height.
    if (Height >= height_ && OnGainOverflow) OnGainOverflow(SpectrumSender());
  }
  if (Count > 0) bars_[Count - 1].End.store(W, std::memory_order_relaxed);
  bars_[Count].Start.store(-1, std::memory_order_relaxed);
}

void TMMSpectrumAnalysis::HoldPeak(TMMSpectrumBar& Bar, std::int32_t Value) {
  if (Value > 0 && Value >= Bar.Peak.load(std::memory_order_relaxed)) {
    Bar.Peak.store(Value, std::memory_order_relaxed);
    // The peak only rises or holds; the hold lasts 2 delay + 1 ticks, 11 for a delay of 5.
    Bar.PeakHold.store(2 * GetPeakDelay() + 1, std::memory_order_relaxed);
  }
}

void TMMSpectrumAnalysis::PeakTick() {
  if (GetNumPeaks() < 1 || InInfoMode() || !bars_) return;
  const std::int32_t Speed = GetPeakSpeed();
  for (std::int32_t i = 0; i < width_; ++i) {
    TMMSpectrumBar& Bar = bars_[i];
    // Stops at the terminator written by CalcBars.
    if (Bar.Start.load(std::memory_order_relaxed) == -1) break;
    if (Bar.Peak.load(std::memory_order_relaxed) <= 0) continue;
    const std::int32_t Hold = Bar.PeakHold.load(std::memory_order_relaxed) - 1;
    if (Hold > 0) {
      Bar.PeakHold.store(Hold, std::memory_order_relaxed);
    } else if (Speed == 0) {
      Bar.Peak.store(0, std::memory_order_relaxed);
      Bar.PeakHold.store(0, std::memory_order_relaxed);
    } else {
      // When a hold expires, Speed 0 clears the peak; otherwise the hold is reloaded with Speed,
      // and the peak itself is never lowered here.
      Bar.PeakHold.store(Speed, std::memory_order_relaxed);
    }
  }
}
