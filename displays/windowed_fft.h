#pragma once
// A real FFT plan with its window table, kept in step, for the displays that turn each
// block into one spectrum (the spectrum analysis, the light and the spectrogram): a new
// length renews the plan and refills the window, a new window refills it for the length.
//
// Threads: none of its own and no lock; the owner serialises the setters with the code
// that windows and transforms a block.

#include <cstdint>
#include <vector>

#include "engine/fft.h"
#include "engine/int_math.h"

class TMMWindowedFft {
 public:
  // Room for MaxLength points; no plan and length 0 until SetLength.
  explicit TMMWindowedFft(std::int32_t MaxLength);
  ~TMMWindowedFft();
  TMMWindowedFft(const TMMWindowedFft&) = delete;
  TMMWindowedFft& operator=(const TMMWindowedFft&) = delete;

  // The length SetLength gives for a requested Value: clamped to 8 .. MaxLength, rounded
  // down to a power of two.
  std::int32_t LengthFor(std::int32_t Value) const { return std::int32_t{1} << RealFftOrderFor(Value, maxLength_); }
  // Renews the plan for the length Value gives and fills the window for it. When the new
  // plan cannot be made this raises and nothing changes.
  void SetLength(std::int32_t Value);
  std::int32_t Length() const { return length_; }
  int Order() const { return order_; }

  TMMFFTWindow GetWindow() const { return window_; }
  // Refills the table for the current length.
  void SetWindow(TMMFFTWindow Value);
  // Q15 weight of point i (0 .. Length - 1).
  std::int32_t Weight(std::int32_t i) const { return table_[static_cast<std::size_t>(i)]; }

  // Point i of the block from sample X (full scale 32768 for 16-bit data, 128 for 8-bit),
  // weighted by the window.
  float Windowed(std::int32_t X, std::int32_t i, bool Bits16) const {
    return static_cast<float>(MulDivTrunc(X, Weight(i), Bits16 ? 32768 : 128));
  }

  // The forward transform of Length points in place (RunRealFft with direction 1).
  void Run(float* Data) const { RunRealFft(plan_, Data, 1); }

 private:
  void FillWindow();

  std::int32_t maxLength_;
  std::int32_t length_ = 0;
  int order_ = 0;
  TMMFFTWindow window_ = TMMFFTWindow::fwHamming;
  TFFTRealPlan* plan_ = nullptr;
  std::vector<std::int32_t> table_;
};
