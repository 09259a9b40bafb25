/*
 * Computes each filter section's coefficients from the sample rate and leaves the histories
 * untouched, so a redesign in the middle of a stream runs on smoothly.
 */
#include "plugin/filters.h"

#include <cmath>
#include <numbers>

namespace vivifier {

// 10π/Rate is 2π·5 Hz per sample, so at 44100 Hz a ≈ 0.99929.
void DcCoefficients::Design(double Rate) { a = 1.0 / (1.0 + 10.0 * std::numbers::pi / Rate); }

void RlcCoefficients::Design(double F0, double C, double R, double Rate) {
  const double dt = 1.0 / Rate;
  // The inductance comes from F0 = 1/(2π√(LC)).
  const double l = 1.0 / (4.0 * std::numbers::pi * std::numbers::pi * F0 * F0 * C);
  const double g = C / dt + 1.0 / R;
  const double d = (20.0 * dt + l) * g + dt;
  b = dt / d;
  a = (g * l + l * C / dt + 20.0 * C) / d;
  e = l * C / (d * dt);
}

void HighPassCoefficients::Design(double Rate) {
  // w is 2π·60/Rate; the 1 dB gain scales only the numerator.
  const double w = std::numbers::pi * 120.0 / Rate;
  const double alpha = std::sin(w) / 1.9;
  const double gain = std::pow(10.0, 1.0 / 20.0);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  b1 = -(1.0 + c) * gain / a0;
  b0 = -b1 / 2.0;
  b2 = b0;
  a1 = -2.0 * c / a0;
  a2 = (1.0 - alpha) / a0;
}

}  // namespace vivifier
