#pragma once
// The engine's filter sections. Each holds its coefficients and its own history; designing
// a section keeps the history, so a redesign in the middle of a stream runs on smoothly.
// Used only by the audio thread that owns the engine.

namespace vivifier {

// The 5 Hz DC blocker: h := a·(x − x_prev + h_prev).
struct DcBlocker {
  double a = 0.0;
  double xPrev = 0.0;
  double hPrev = 0.0;

  void Design(double Rate);
  double Step(double X) {
    const double h = a * (X - xPrev + hPrev);
    xPrev = X;
    hPrev = h;
    return h;
  }
  void ClearHistory() { xPrev = hPrev = 0.0; }
};

// Backward-Euler model of a series 20 Ω resistor and inductor feeding a capacitor C shunted
// by a load R; the output is the capacitor voltage and L tunes the resonance to F0.
struct RlcLowPass {
  double b = 0.0;
  double a = 0.0;
  double e = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;

  void Design(double F0, double C, double R, double Rate);
  double Step(double X) {
    const double y = b * X + a * y1 - e * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
  // The gain the section settles to for a constant input.
  double DcGain() const { return b / (1.0 - a + e); }
  void ClearHistory() { y1 = y2 = 0.0; }
};

// The 60 Hz high-pass of the dry path, with 1 dB of gain in its pass band.
struct DryHighPass {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

  void Design(double Rate);
  double Step(double X) {
    const double y = b0 * X + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = X;
    y2 = y1;
    y1 = y;
    return y;
  }
  void ClearHistory() { x1 = x2 = y1 = y2 = 0.0; }
};

}  // namespace vivifier
