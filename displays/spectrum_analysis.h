#pragma once
// The analysis half of the spectrum analyzer: from blocks of PCM to one display value per
// FFT bin, the frequency axis (which bins each pixel column shows), the amplitude scaling
// from values to bar heights in pixels, and the peak hold on the shared tick. It draws
// nothing: TMMSpectrum (displays/spectrum.h) puts it on a canvas through the hooks below.
//
// Units: N = FFTLength, bins 0 .. N/2 - 1; W x H is the drawing area in pixels. In log
// units 8192 stand for one doubling of power; full scale is an amplitude of 32768.
//
// Threads: the setters run on the windowing thread. AssignWaveFormat, RefreshPcmData and
// ResetData run on the thread that feeds the display (the windowing thread, or a
// connector's streaming thread); the setters and the feeding entries serialise on
// DataLock(). The peak tick runs on the shared tick's thread and touches only the atomic
// peak fields of the bar records; the records are reallocated with the tick client
// suspended.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "displays/bin_decay.h"
#include "displays/windowed_fft.h"
#include "engine/fft.h"
#include "engine/mm_types.h"
#include "platform/vcl/component.h"
#include "platform/win/types.h"

struct TTickClient;

// A tilt of 3 dB per octave per step, unity at RefFreq.
enum class TMMSpectrumGain { sgNone, sg3db, sg6db, sg9db, sg12db };

// One bar: columns Start .. End - 1 (Start -1 ends the list), its Height in pixels and the
// peak with its hold counter (pixels or spots, as the drawing decides).
struct TMMSpectrumBar {
  std::atomic<std::int32_t> Start{0};
  std::atomic<std::int32_t> End{0};
  std::atomic<std::int32_t> Height{0};
  std::atomic<std::int32_t> Peak{0};
  std::atomic<std::int32_t> PeakHold{0};
};

// The owner fills First (first bin) and Last (end bin) of the W columns; both spans hold W
// entries. First -1 means "no bin of its own", End 0 "only the first bin".
using TMMSpectrumGetXScale = std::function<void(TObject* Sender, std::span<std::int32_t> First,
                                                std::span<std::int32_t> Last)>;

class TMMSpectrumAnalysis {
 public:
  static constexpr std::int32_t MaxFFTLength = 4096;
  static constexpr std::int32_t MaxHistory = BinDecay::HistorySize;

  TMMSpectrumAnalysis();
  virtual ~TMMSpectrumAnalysis();
  TMMSpectrumAnalysis(const TMMSpectrumAnalysis&) = delete;
  TMMSpectrumAnalysis& operator=(const TMMSpectrumAnalysis&) = delete;

  // --- Data entries ---
  // The PCM format of the blocks that follow. Raises EMMSpectrumError "Invalid WaveFormat"
  // for a format IsSupportedPcmFormat refuses; the settings stay then.
  void AssignWaveFormat(const WAVEFORMATEX* Format);
  // One block of BytesPerBlock() bytes: analysed and drawn at once. Nothing while not
  // enabled, not visible or in the read-out. Bytes shorter than a block is ignored.
  void RefreshPcmData(const void* Data, std::int64_t Bytes);
  // Forgets the history and the peaks, asks for data and redraws.
  void ResetData();
  // (BitLength + 1) x channels x N: the PCM bytes one analysis reads.
  std::int32_t BytesPerBlock() const { return bytesPerBlock_; }

  // --- Properties ---
  std::int32_t GetFFTLength() const { return fft_.Length(); }
  void SetFFTLength(std::int32_t Value);
  TMMFFTWindow GetWindow() const { return fft_.GetWindow(); }
  void SetWindow(TMMFFTWindow Value);
  std::int32_t GetSampleRate() const { return sampleRate_; }
  void SetSampleRate(std::int32_t Value);
  bool GetLogFreq() const { return logFreq_; }
  void SetLogFreq(bool Value);
  bool GetLogAmp() const { return logAmp_; }
  void SetLogAmp(bool Value);
  TMMDecayMode GetDecayMode() const { return decay_.GetMode(); }
  void SetDecayMode(TMMDecayMode Value);
  std::int32_t GetDecay() const { return decay_.GetDecay(); }
  void SetDecay(std::int32_t Value);
  TMMBits GetBitLength() const { return bitLength_; }
  void SetBitLength(TMMBits Value);
  TMMChannel GetChannel() const { return channel_; }
  void SetChannel(TMMChannel Value);
  TMMMode GetMode() const { return mode_; }
  void SetMode(TMMMode Value);
  std::int32_t GetRefFreq() const { return refFreq_; }
  void SetRefFreq(std::int32_t Value);
  TMMSpectrumGain GetGain() const { return gain_; }
  void SetGain(TMMSpectrumGain Value);
  std::int32_t GetVerticalScale() const;
  void SetVerticalScale(std::int32_t Value);
  std::int32_t GetFrequencyScale() const { return static_cast<std::int32_t>(zoom_); }
  void SetFrequencyScale(std::int32_t Value);
  std::int32_t GetNumPeaks() const { return numPeaks_.load(std::memory_order_relaxed); }
  void SetNumPeaks(std::int32_t Value);
  std::int32_t GetPeakDelay() const { return peakDelay_.load(std::memory_order_relaxed); }
  void SetPeakDelay(std::int32_t Value);
  std::int32_t GetPeakSpeed() const { return peakSpeed_.load(std::memory_order_relaxed); }
  void SetPeakSpeed(std::int32_t Value);
  bool GetEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  virtual void SetEnabled(bool Value);

  // --- Custom band mode: the owner writes one value per band into Values ---
  bool CustomLabels = false;
  bool CustomPeakFreq = false;
  std::int32_t PeakFreq = 0;
  // One display value per bin; room for the largest FFT, so it never moves.
  std::vector<std::int32_t> Values;
  std::array<std::int32_t, 33> LabelFreqs{};

  // --- Events (run on the thread that feeds the display) ---
  TNotifyEvent OnNeedData;      // after each ResetValues; answer with RefreshPcmData
  TNotifyEvent OnPcmOverflow;   // a sample at the top of its range
  TNotifyEvent OnGainOverflow;  // a bar reaches the top
  TMMSpectrumGetXScale OnGetXScale;

  // The drawing area (at least 4 x 4).
  std::int32_t DrawWidth() const { return width_; }
  std::int32_t DrawHeight() const { return height_; }
  // Per column: first bin (-1: none of its own) and end bin (0: only the first bin).
  std::span<const std::int32_t> FirstBins() const { return {first_.data(), static_cast<std::size_t>(width_)}; }
  std::span<const std::int32_t> EndBins() const { return {end_.data(), static_cast<std::size_t>(width_)}; }

 protected:
  // The recursive lock of the analysis state; the drawing takes it before its canvas.
  std::recursive_mutex& DataLock() const { return lock_; }

  // Hooks for the drawing half; the defaults draw nothing.
  virtual void SpectrumInvalidate() {}
  // A block was analysed: draw a frame now.
  virtual void SpectrumRedraw() {}
  // The data was reset: draw the whole display now.
  virtual void SpectrumRepaint() {}
  // The frequency axis changed: unlit spots and frequency scale.
  virtual void XScaleChanged() {}
  // False while the display may not take data (not visible, ...).
  virtual bool AcceptsData() const { return true; }
  // A reset ends the read-out.
  virtual void EndInfoMode() {}
  virtual TObject* SpectrumSender() { return nullptr; }

  // The read-out pauses the analysis and the peak tick.
  bool InInfoMode() const { return infoMode_.load(std::memory_order_relaxed); }
  void SetInfoMode(bool Value);

  // New drawing area: columns and bars reallocated with the tick suspended, then the axis,
  // BytesPerBlock and DataChanged.
  void SetDrawSize(std::int32_t W, std::int32_t H);

  void ResetValues();
  void ResetHistory();
  void ResetPeaks();
  void DataChanged();
  void CalcXScale();
  void CalcScale();
  // Builds the bar records from Values; run before each frame.
  void CalcBars();
  // Raises a bar's peak to Value when Value reaches it and is above 0, with a fresh hold.
  void HoldPeak(TMMSpectrumBar& Bar, std::int32_t Value);
  void PeakTick();

  // The bar records: W + 1 entries, the list ends at Start -1.
  std::span<TMMSpectrumBar> Bars() { return {bars_.get(), static_cast<std::size_t>(width_ + 1)}; }
  // The largest bar of the last CalcBars: height, first bin, column.
  std::int32_t LargestHeight() const { return largestHeight_; }
  std::int32_t LargestBin() const { return largestBin_; }
  std::int32_t LargestColumn() const { return largestColumn_; }
  void ClearLargest();

  float Zoom() const { return zoom_; }
  float StartFreq() const { return start_; }
  float VerticalFactor() const { return verticalFactor_; }

 private:
  void ComputeValues();
  void NormalizeXScale();
  void CalcLogScale();
  void CalcLinScale();
  void UpdateBytesPerBlock();
  void UpdateTickState();
  // Stores Value when it differs; the store, the Recompute steps and the repaint request
  // run under the data lock, so the analysis never sees half of a change.
  template <class T, class Steps>
  void ChangeLocked(T& Field, T Value, Steps Recompute);
  // Stores a peak delay or speed in 0..50 under the data lock and restarts the peaks.
  void ChangePeakTiming(std::atomic<std::int32_t>& Field, std::int32_t Value);
  std::int32_t ThreeDbPart() const { return static_cast<std::int32_t>(gain_) % 2; }
  std::int32_t SixDbCount() const { return static_cast<std::int32_t>(gain_) / 2; }
  std::int32_t Channels() const;

  mutable std::recursive_mutex lock_;

  std::int32_t sampleRate_ = 11025;
  bool logFreq_ = false;
  bool logAmp_ = false;
  TMMBits bitLength_ = TMMBits::b8Bit;
  TMMChannel channel_ = TMMChannel::chBoth;
  TMMMode mode_ = TMMMode::mMono;
  // 1, 2 or 4: multi-channel formats read channels 0 and 1 of each frame.
  std::int32_t channels_ = 1;
  std::int32_t refFreq_ = 1000;
  TMMSpectrumGain gain_ = TMMSpectrumGain::sgNone;
  float verticalFactor_ = 1.0f;
  float zoom_ = 1.0f;
  float start_ = 1.0f;
  std::atomic<std::int32_t> numPeaks_{1};
  std::atomic<std::int32_t> peakDelay_{20};
  std::atomic<std::int32_t> peakSpeed_{0};
  std::atomic<bool> enabled_{true};
  std::atomic<bool> infoMode_{false};
  std::int32_t bytesPerBlock_ = 0;

  std::int32_t scaleShift_ = 0;
  float pixelsPerLogUnit_ = 0.0f;

  TMMWindowedFft fft_;
  std::vector<float> samples_;             // the windowed block, N floats
  std::vector<std::int32_t> spectrum_;     // N values: N/2 (re, im) pairs after scaling
  std::vector<std::int32_t> offsets_;
  // The decay of each bin; a falling value is shown truncated.
  BinDecay decay_{MaxFFTLength / 2, true, false};

  std::int32_t width_ = 4;
  std::int32_t height_ = 4;
  std::vector<std::int32_t> first_;
  std::vector<std::int32_t> end_;
  std::vector<std::int32_t> scale_;
  std::unique_ptr<TMMSpectrumBar[]> bars_;

  std::int32_t largestHeight_ = 0;
  std::int32_t largestBin_ = 0;
  std::int32_t largestColumn_ = 0;

  TTickClient* tick_ = nullptr;
  bool tickSuspended_ = false;
};
