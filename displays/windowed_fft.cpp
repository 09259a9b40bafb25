/*
 * Keeps a real FFT plan and its Q15 window table in step, refilling the table whenever the length
 * or the window changes.
 */
#include "displays/windowed_fft.h"

#include <span>

TMMWindowedFft::TMMWindowedFft(std::int32_t MaxLength)
    : maxLength_(MaxLength), table_(static_cast<std::size_t>(MaxLength), 0) {}

TMMWindowedFft::~TMMWindowedFft() { FreeRealFft(plan_); }

void TMMWindowedFft::SetLength(std::int32_t Value) {
  // The new length and order are stored only after RenewRealFft returns, so a renewal that raises
  // leaves the length, order and table unchanged.
  const int Order = RealFftOrderFor(Value, maxLength_);
  RenewRealFft(plan_, Order);
  length_ = std::int32_t{1} << Order;
  order_ = Order;
  FillWindow();
}

void TMMWindowedFft::SetWindow(TMMFFTWindow Value) {
  window_ = Value;
  FillWindow();
}

void TMMWindowedFft::FillWindow() {
  FillFftWindow(std::span(table_.data(), static_cast<std::size_t>(length_)), window_, order_);
}
