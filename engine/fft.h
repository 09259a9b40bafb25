#pragma once
// Fourier transforms in single precision and the analysis windows that go with them.
//
// Complex data is an array of (re, im) float pairs, real data an array of floats. Every
// transform works in place on a power-of-two length, with the tables it needs computed
// once in a plan. A plan is read-only while transforms run, so one plan may serve
// transforms on several threads at once; the transforms allocate nothing and may run on
// any thread (audio threads included).
//
// The kernel is a radix-4 decimation in frequency (a radix-2 pass finishes odd orders),
// written on 4-float vectors holding two complex points so that every pass runs two
// butterflies per instruction.

#include <cstddef>
#include <cstdint>
#include <span>

enum class TMMFFTWindow { fwRectangular, fwHamming, fwHanning, fwBlackman, fwGaussian, fwWelch, fwParzen };

// The window at position i of N, rounded to single precision, with c = 2i - N and
// d = c / (N + 1): Hamming 0.54 - 0.46 cos(2 pi i / N), Hanning 0.5 - 0.5 cos(2 pi i / N),
// Blackman 0.42 - 0.5 cos(2 pi i / N) + 0.08 cos(4 pi i / N), Gaussian exp(-5 c^2 / N^2),
// Welch 1 - d^2, Parzen 1 - |d|; rectangular and any value outside the enumeration 1.
float FftWindowValue(TMMFFTWindow Window, std::int64_t i, std::int64_t N);

// The window of length N = 2^Order as Q15 integers (32767 is 1.0):
// Table[i] = FloorToInt(FftWindowValue(Window, i, N) * 32767 + 0.5). Fills at most
// Table.size() entries; nothing for an order outside 0 .. 31.
void FillFftWindow(std::span<std::int32_t> Table, TMMFFTWindow Window, int Order);

// The tables of an N-point complex transform, N = 2^Order.
struct TFFTComplexPlan {
  int Order;
  std::size_t N;
  float InvN;
  // Entry i holds i with its Order low bits reversed.
  std::uint32_t* BitReverse;
  // Per radix-4 pass of quarter length q >= 2, for each pair of j below q: w^j, w^2j and
  // w^3j (w = e^(-2 pi i / 4q)) of both j, each as a vector of the real parts doubled
  // and a vector of the imaginary parts with alternating sign.
  float* Twiddles;
};

// The tables of an N-point real transform: the N/2-point complex plan and the split
// factors w^k = e^(-2 pi i k / N) for k = 1 .. N/4 as (re, im) pairs.
struct TFFTRealPlan {
  int Order;
  std::size_t N;
  float InvN;
  TFFTComplexPlan* Half;
  float* Split;
};

// A plan for order 1 .. 31, else nullptr. Raises std::bad_alloc when memory is short.
TFFTComplexPlan* CreateComplexFft(int Order);
// Frees the plan and sets Plan to nullptr; nothing for nullptr.
void FreeComplexFft(TFFTComplexPlan*& Plan);

// Transforms N complex points in place; nothing for a nullptr plan or data.
// Direction -1 is the inverse transform (positive exponent), any other value the forward
// one (negative exponent); a negative Direction then scales the results by 1/N. So 1 is
// the plain forward transform, -1 the inverse scaled by 1/N, -2 the forward scaled by 1/N.
void RunComplexFft(const TFFTComplexPlan* Plan, float* Data, int Direction);

// The forward transform without the final permutation: the spectrum is left in
// bit-reversed order. With UpperHalfZero the caller promises that points N/2 .. N-1 are
// zero (zero-padded blocks), which saves work in the first pass.
void RunComplexFftBitReversed(const TFFTComplexPlan* Plan, float* Data, bool UpperHalfZero);
// The inverse transform (positive exponent, unscaled) of a spectrum in bit-reversed order,
// giving the points in natural order. RunComplexFftBitReversed followed by this returns
// N times the input.
void RunInverseComplexFftFromBitReversed(const TFFTComplexPlan* Plan, float* Data);

// A plan for order 1 .. 31, else nullptr. Raises std::bad_alloc when memory is short.
TFFTRealPlan* CreateRealFft(int Order);
void FreeRealFft(TFFTRealPlan*& Plan);
// The order of the FFT a requested Length gets: Length clamped to 8 .. MaxLength (at least
// 8), rounded down to a power of two.
int RealFftOrderFor(std::int32_t Length, std::int32_t MaxLength);
// Replaces Plan by a new plan of Order; the new one is made first, so when that raises the
// old plan stays.
void RenewRealFft(TFFTRealPlan*& Plan, int Order);

// Transforms N real samples in place into bins 0 .. N/2 - 1 of their discrete Fourier
// transform X[k] = sum x[n] e^(-2 pi i n k / N), unscaled, as (re, im) pairs. Bin 0 holds
// (sum x[n], 0); the Nyquist value is not kept. Direction is limited to -1 .. 1; a
// negative one gives the bins of the positive exponent scaled by 1/N (conj(X[k]) / N).
// Nothing for a nullptr plan or data.
void RunRealFft(const TFFTRealPlan* Plan, float* Data, int Direction);

// A[k] := A[k] * B[k] for Count complex points.
void ComplexMultiply(std::size_t Count, float* A, const float* B);
