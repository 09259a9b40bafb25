#pragma once
// The engine's filter sections. Each holds its coefficients and its own history; designing
// a section keeps the history, so a redesign in the middle of a stream runs on smoothly.
// Used only by the audio thread that owns the engine.
//
// A section's history is a double, or a ChannelPair: two channels side by side, run through
// the same coefficients by one instruction per step, with the same rounding as two doubles.

// The block loops of the chain are built twice: for any x86-64 processor, and for those of
// the x86-64-v3 level (AVX2 and its kin), whose three-operand encoding drops most of the
// register copies the pair arithmetic needs otherwise (about a tenth of the chain's time).
// The loader picks one when the module loads. The plug-in is compiled without contracting
// products and sums into fused multiply-adds, so both round exactly alike.
#if defined(__x86_64__) && !defined(__AVX2__)
#define VIVIFIER_BLOCK_LOOP [[gnu::target_clones("arch=x86-64-v3", "default")]]
#else
#define VIVIFIER_BLOCK_LOOP
#endif

namespace vivifier {

using ChannelPair = double __attribute__((vector_size(16)));

// The 5 Hz DC blocker: h := a·(x − x_prev + h_prev).
struct DcCoefficients {
  double a = 0.0;
  void Design(double Rate);
};

template <class T>
struct DcBlockerOf : DcCoefficients {
  T xPrev{};
  T hPrev{};

  T Step(T X) {
    const T h = a * (X - xPrev + hPrev);
    xPrev = X;
    hPrev = h;
    return h;
  }
  void ClearHistory() { xPrev = hPrev = T{}; }
};
using DcBlocker = DcBlockerOf<double>;

// Backward-Euler model of a series 20 Ω resistor and inductor feeding a capacitor C shunted
// by a load R; the output is the capacitor voltage and L tunes the resonance to F0.
struct RlcCoefficients {
  double b = 0.0;
  double a = 0.0;
  double e = 0.0;
  void Design(double F0, double C, double R, double Rate);
};

template <class T>
struct RlcLowPassOf : RlcCoefficients {
  T y1{};
  T y2{};

  T Step(T X) {
    const T y = b * X + a * y1 - e * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
  void ClearHistory() { y1 = y2 = T{}; }
};
using RlcLowPass = RlcLowPassOf<double>;

// The 60 Hz high-pass of the dry path, with 1 dB of gain in its pass band.
struct HighPassCoefficients {
  double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  void Design(double Rate);
};

template <class T>
struct DryHighPassOf : HighPassCoefficients {
  T x1{}, x2{}, y1{}, y2{};

  T Step(T X) {
    const T y = b0 * X + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = X;
    y2 = y1;
    y1 = y;
    return y;
  }
  void ClearHistory() { x1 = x2 = y1 = y2 = T{}; }
};
using DryHighPass = DryHighPassOf<double>;

}  // namespace vivifier
