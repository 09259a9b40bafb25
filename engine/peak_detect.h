#pragma once
// A pass-through node that measures every buffer passing it: the peak sample of the left
// and right channel, and a magnitude spectrum per FFT bin taken with a windowed real FFT
// over the buffer in blocks of FFTLength frames (the last block padded with silence),
// keeping for each bin the largest magnitude of the buffer, on the 16-bit sample scale.
// The audio passes unchanged.
//
// Threads: the settings change on the main thread; buffers are analysed on the thread
// that moves them, which also runs OnPeakReady. The main thread may read the results at
// any time: they are published when a buffer's analysis ends, so a reader sees the whole
// of one buffer's results, never part of them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/dsp_component.h"
#include "engine/equalizer.h"
#include "engine/fft.h"
#include "platform/win/sync.h"

// Sender, bin index, magnitude.
using TMMPeakEvent = std::function<void(TObject* Sender, std::int32_t Index, std::int32_t Value)>;

class TMMPeakDetect : public TMMDSPComponent {
 public:
  static constexpr std::int32_t MaxFFTLength = 32768;

  explicit TMMPeakDetect(TComponent* AOwner);
  ~TMMPeakDetect() override;
  std::string ClassName() const override { return "TMMPeakDetect"; }
  bool PublishesLink(std::string_view Name) const override;

  // --- Properties (main thread) ------------------------------------------------------
  bool GetEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  // While disabled, buffers pass without analysis and the results stay as they were.
  void SetEnabled(bool Value) { enabled_.store(Value, std::memory_order_relaxed); }
  std::int32_t GetFFTLength() const { return fftLength_; }
  // Limited to 8 .. 32768 and rounded down to a power of two; a new length makes a new
  // transform plan and window table and resets the results.
  void SetFFTLength(std::int32_t Value);
  TMMFFTWindow GetWindow() const { return window_; }
  // A new window refills the window table and resets the results.
  void SetWindow(TMMFFTWindow Value);
  TMMChannel GetChannel() const { return channel_; }
  // Which samples of stereo data are analysed (chBoth: their mean); resets the results.
  void SetChannel(TMMChannel Value);
  bool GetDetectPeaks() const { return detectPeaks_.load(std::memory_order_relaxed); }
  // Without peak detection the left and right peaks read 0 after each buffer.
  void SetDetectPeaks(bool Value) { detectPeaks_.store(Value, std::memory_order_relaxed); }

  // Buffer thread, for every bin of every analysed block. It must not change the
  // detector's settings.
  TMMPeakEvent OnPeakReady;

  // --- Results (any thread) ----------------------------------------------------------
  // Peaks to the silence value (128 for 8-bit audio, else 0), every bin maximum to 0.
  void ResetPeaks();
  // The bin maximum of Index; 0 outside 0 .. FFTLength div 2 - 1.
  std::int32_t GetBinPeak(std::int32_t Index) const;
  // Min(Trunc(Frequency / GetBinWidth), FFTLength div 2); 0 without a format.
  std::int32_t FrequencyToBin(float Frequency) const;
  // nSamplesPerSec / FFTLength of the node's format; 0 without a format.
  float GetBinWidth() const;
  // The magnitude of the largest sample of each channel in the last buffer.
  std::int32_t GetLeftPeak() const { return leftPeak_.load(std::memory_order_relaxed); }
  std::int32_t GetRightPeak() const { return rightPeak_.load(std::memory_order_relaxed); }

  // Active when not yet active and the node's format is supported PCM; the main program
  // pauses and resumes the detector with these while it rewires.
  void OpenDetector();
  void CloseDetector();
  bool GetActive() const { return active_.load(std::memory_order_relaxed); }

  // --- Chain ---------------------------------------------------------------------------
  // Outside design state a format that is not supported PCM raises EMMPeakError
  // "Invalid WaveFormat" and the node keeps its format. The silence value follows the
  // format, and the results are reset.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  void Open() override;
  void Close() override;
  // The first start after opening resets the results.
  void Start() override;
  void Stop() override;
  // Push: analyses the buffer, then passes it on. Buffer thread.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  // Pull: pulls the buffer, then analyses it. Buffer thread.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 protected:
  void BeforeDestruction() override;

 private:
  void Analyse(const void* Data, std::int64_t Bytes);
  void AnalyseBlock(const std::uint8_t* Frames, std::int32_t FrameBytes, bool Bits8, int Channels);
  // Refills the window table for the current length and window; under lock_.
  void FillWindow();
  // Stores a setting the analysis reads, under lock_ with Refresh (which brings what
  // depends on it up to date), then clears the peaks measured with the old value. Ignored
  // when Value is the one held.
  template <class T, class TRefresh>
  void ChangeAnalysis(T& Field, T Value, TRefresh Refresh);

  std::atomic<bool> enabled_{true};
  std::atomic<bool> active_{false};
  bool started_ = false;
  // Guards the plan, the window table, the work arrays, Channel and the analysis's copy
  // of the format against a change in the middle of an analysis.
  TCriticalSection lock_;
  TFFTRealPlan* plan_ = nullptr;
  std::unique_ptr<std::uint8_t[]> frameBuffer_;  // one padded block of up to 8-byte frames
  std::unique_ptr<std::int32_t[]> windowTable_;  // Q15
  std::unique_ptr<float[]> work_;                // the transform's data
  std::unique_ptr<std::int32_t[]> binScratch_;   // this buffer's maxima so far
  std::unique_ptr<std::atomic<std::int32_t>[]> binMax_;  // the published maxima
  std::atomic<std::int32_t> leftPeak_{0};
  std::atomic<std::int32_t> rightPeak_{0};
  std::int32_t fftLength_ = 0;
  int order_ = 0;
  TMMFFTWindow window_ = TMMFFTWindow::fwHamming;
  TMMChannel channel_ = TMMChannel::chBoth;
  // The node's format as the analysis sees it.
  WAVEFORMATEX format_{};
  bool hasFormat_ = false;
  std::atomic<std::int32_t> silence_{0};
  std::atomic<bool> detectPeaks_{true};
};
