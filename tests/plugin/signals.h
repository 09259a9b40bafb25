#pragma once
// Test signals and a single-frequency spectrum probe for the effect tests.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace plugintest {

// Interleaved frames of the sum of sines (frequency, amplitude), the same on every channel.
inline std::vector<std::int16_t> Sines(int Rate, int Channels, int Frames,
                                       std::initializer_list<std::pair<double, double>> Parts,
                                       int StartFrame = 0) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(Frames) * Channels);
  for (int f = 0; f < Frames; ++f) {
    double v = 0.0;
    for (const auto& [freq, amp] : Parts)
      v += amp * std::sin(2.0 * std::numbers::pi * freq * (f + StartFrame) / Rate);
    for (int c = 0; c < Channels; ++c)
      out[static_cast<std::size_t>(f) * Channels + c] = static_cast<std::int16_t>(std::lround(v));
  }
  return out;
}

// Power of one channel at Freq (Goertzel), normalised by the length.
inline double PowerAt(const std::vector<std::int16_t>& Frames, int Channels, int Channel,
                      double Rate, double Freq) {
  const std::size_t n = Frames.size() / Channels;
  const double w = 2.0 * std::numbers::pi * Freq / Rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = Frames[i * Channels + Channel] + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return power / (double(n) * double(n));
}

// Summed power at StepHz multiples from Lo to Hi inclusive.
inline double BandPower(const std::vector<std::int16_t>& Frames, int Channels, int Channel,
                        double Rate, double Lo, double Hi, double StepHz) {
  double sum = 0.0;
  for (double f = Lo; f <= Hi + 1e-9; f += StepHz) sum += PowerAt(Frames, Channels, Channel, Rate, f);
  return sum;
}

inline double Db(double PowerRatio) { return 10.0 * std::log10(PowerRatio); }

}  // namespace plugintest
