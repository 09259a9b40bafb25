/*
 * Tests the FFT routines of engine/fft.h against a direct transform computed in double precision.
 * It covers complex plans in every direction, the bit-reversed forward and inverse pair, real
 * plans that give the lower half of the spectrum, invalid orders and null arguments,
 * ComplexMultiply, and the Q15 window tables and window values. Each signal is generated
 * deterministically from its kind and length. Results are judged by their largest error relative
 * to the peak bin, with a tolerance that grows with the order. Each test creates its own plans,
 * and the free functions are expected to null the pointer they are given.
 */
#include "engine/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using cd = std::complex<double>;

// Signal kinds used as a test parameter; SignalName turns them into the parameterised test names.
enum class Signal { Impulse, Sine, Noise };

std::string SignalName(Signal S) {
  switch (S) {
    case Signal::Impulse: return "Impulse";
    case Signal::Sine: return "Sine";
    case Signal::Noise: return "Noise";
  }
  // Reached only for a value outside the enum; it keeps every path returning a string.
  return "?";
}

// Count values of the signal; for complex data they are taken as (re, im) pairs.
std::vector<float> MakeSignal(Signal S, std::size_t Count) {
  std::vector<float> V(Count, 0.0f);
  // The seed depends on Count, so each length gets different but repeatable noise.
  std::mt19937 Rng(1234 + static_cast<unsigned>(Count));
  std::uniform_real_distribution<float> U(-1.0f, 1.0f);
  for (std::size_t I = 0; I < Count; ++I) {
    switch (S) {
      // The impulse sits at index 3 modulo Count. For Count 2 it lands at index 1, so it is not
      // always at frame 3 of a real signal.
      case Signal::Impulse: V[I] = I == 3 % Count ? 1.0f : 0.0f; break;
      case Signal::Sine:
        // The sine runs 3.3 cycles over Count values, not a whole number, so its energy spreads
        // over many bins. The 0.1 offset makes bin 0 nonzero.
        V[I] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 3.3 * static_cast<double>(I) /
                                                 static_cast<double>(Count)) + 0.1);
        break;
      case Signal::Noise: V[I] = U(Rng); break;
    }
  }
  return V;
}

// The direct transform in double precision: sum x[n] e^(Sign 2 pi i n k / N).
std::vector<cd> Dft(const std::vector<cd>& X, int Sign) {
  const std::size_t N = X.size();
  std::vector<cd> W(N);
  // The twiddles are computed once. Index (I*K) % N picks the same power because the exponential
  // repeats every N; for N 8, I 3, K 5 it uses W[7].
  for (std::size_t M = 0; M < N; ++M)
    W[M] = std::polar(1.0, Sign * 2.0 * std::numbers::pi * static_cast<double>(M) / static_cast<double>(N));
  std::vector<cd> Y(N);
  for (std::size_t K = 0; K < N; ++K) {
    cd Sum = 0;
    for (std::size_t I = 0; I < N; ++I) Sum += X[I] * W[(I * K) % N];
    Y[K] = Sum;
  }
  return Y;
}

std::vector<cd> AsComplex(const std::vector<float>& V) {
  // Values are read as (re, im) pairs, so a trailing odd value would be dropped; callers always
  // pass even counts.
  std::vector<cd> C(V.size() / 2);
  for (std::size_t I = 0; I < C.size(); ++I) C[I] = cd(V[2 * I], V[2 * I + 1]);
  return C;
}

// Largest deviation of Got (pairs) from Want, relative to the largest value of Want.
double RelativeError(const float* Got, const std::vector<cd>& Want) {
  // Peak starts at a tiny value instead of zero, so an all-zero Want cannot divide by zero.
  double Peak = 1e-30, Err = 0;
  for (std::size_t K = 0; K < Want.size(); ++K) {
    Peak = std::max(Peak, std::abs(Want[K]));
    Err = std::max(Err, std::abs(cd(Got[2 * K], Got[2 * K + 1]) - Want[K]));
  }
  return Err / Peak;
}

// Mirrors the low Bits bits. With Bits 3, index 1 (001) becomes 4 (100) and 6 (110) becomes 3
// (011).
std::uint32_t Reverse(std::uint32_t I, int Bits) {
  std::uint32_t R = 0;
  for (int B = 0; B < Bits; ++B)
    if (I & (1u << B)) R |= 1u << (Bits - 1 - B);
  return R;
}

// Single precision over log2 N passes: a few units of 1e-7 per pass.
double Tolerance(int Order) { return 4e-7 * (Order + 2); }

// The parameter is (Order, Signal), and the transform length is 2^Order complex points.
class ComplexFftTest : public ::testing::TestWithParam<std::tuple<int, Signal>> {};

TEST_P(ComplexFftTest, AgreesWithDirectTransformInEveryDirection) {
  auto [Order, Sig] = GetParam();
  const std::size_t N = std::size_t{1} << Order;
  TFFTComplexPlan* Plan = CreateComplexFft(Order);
  ASSERT_NE(Plan, nullptr);
  const std::vector<float> In = MakeSignal(Sig, 2 * N);
  const std::vector<cd> Forward = Dft(AsComplex(In), -1);
  const std::vector<cd> Backward = Dft(AsComplex(In), +1);

  struct Case {
    int Direction;
    const std::vector<cd>* Want;
    double Scale;
  } Cases[] = {{1, &Forward, 1.0}, {-1, &Backward, 1.0 / N}, {-2, &Forward, 1.0 / N}, {5, &Forward, 1.0}};
  for (const Case& C : Cases) {
    // The transform works in place, so each case starts again from a fresh copy of the input.
    std::vector<float> Data = In;
    RunComplexFft(Plan, Data.data(), C.Direction);
    std::vector<cd> Want = *C.Want;
    for (cd& W : Want) W *= C.Scale;
    EXPECT_LT(RelativeError(Data.data(), Want), Tolerance(Order)) << "direction " << C.Direction;
  }

  // Forward then the scaled inverse gives the input back.
  std::vector<float> Data = In;
  RunComplexFft(Plan, Data.data(), 1);
  RunComplexFft(Plan, Data.data(), -1);
  // Because the inverse already scales by 1/N, the round trip returns the input with no further
  // scaling.
  for (std::size_t I = 0; I < 2 * N; ++I) EXPECT_NEAR(Data[I], In[I], 2e-6 * (Order + 1)) << I;
  FreeComplexFft(Plan);
  // Free takes the pointer by reference and clears it.
  EXPECT_EQ(Plan, nullptr);
}

// The pair the filter runs: the spectrum in bit-reversed order, then the inverse from it.
TEST_P(ComplexFftTest, BitReversedPairAgreesWithDirectTransform) {
  auto [Order, Sig] = GetParam();
  const std::size_t N = std::size_t{1} << Order;
  TFFTComplexPlan* Plan = CreateComplexFft(Order);
  for (bool UpperHalfZero : {false, true}) {
    std::vector<float> In = MakeSignal(Sig, 2 * N);
    // The flag is a promise that the last N/2 complex points are zero. The output must still match
    // the full transform of the zeroed input.
    if (UpperHalfZero) std::fill(In.begin() + N, In.end(), 0.0f);
    const std::vector<cd> Want = Dft(AsComplex(In), -1);
    std::vector<float> Data = In;
    RunComplexFftBitReversed(Plan, Data.data(), UpperHalfZero);
    std::vector<float> Natural(2 * N);
    for (std::size_t K = 0; K < N; ++K) {
      // Output slot K holds bin Reverse(K). Writing it to slot R puts the spectrum back in natural
      // order for comparison.
      std::uint32_t R = Reverse(static_cast<std::uint32_t>(K), Order);
      Natural[2 * R] = Data[2 * K];
      Natural[2 * R + 1] = Data[2 * K + 1];
    }
    EXPECT_LT(RelativeError(Natural.data(), Want), Tolerance(Order)) << "upper half zero " << UpperHalfZero;
    // This inverse gives natural order without the 1/N scaling, which is why the check below
    // divides by N.
    RunInverseComplexFftFromBitReversed(Plan, Data.data());
    for (std::size_t I = 0; I < 2 * N; ++I)
      EXPECT_NEAR(Data[I] / static_cast<float>(N), In[I], 2e-6 * (Order + 1)) << I;
  }
  FreeComplexFft(Plan);
}

// Orders 1 to 8, 10 and 11 give lengths 2 to 2048. Each test is named after its length and signal,
// for example N8_Sine.
INSTANTIATE_TEST_SUITE_P(Lengths, ComplexFftTest,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 10, 11),
                                            ::testing::Values(Signal::Impulse, Signal::Sine, Signal::Noise)),
                         [](const auto& Info) {
                           return "N" + std::to_string(1 << std::get<0>(Info.param)) + "_" +
                                  SignalName(std::get<1>(Info.param));
                         });

class RealFftTest : public ::testing::TestWithParam<std::tuple<int, Signal>> {};

TEST_P(RealFftTest, GivesTheLowerHalfOfTheDirectTransform) {
  auto [Order, Sig] = GetParam();
  const std::size_t N = std::size_t{1} << Order;
  TFFTRealPlan* Plan = CreateRealFft(Order);
  ASSERT_NE(Plan, nullptr);
  // N real values go in, and N/2 complex bins come out in the same buffer.
  const std::vector<float> In = MakeSignal(Sig, N);
  std::vector<cd> X(N);
  for (std::size_t I = 0; I < N; ++I) X[I] = In[I];
  std::vector<cd> Want = Dft(X, -1);
  Want.resize(N / 2);
  // The test expects the slot after bin 0's real part to be exactly zero, so only the sum is
  // compared there.
  Want[0] = cd(Want[0].real(), 0.0);  // bin 0 holds the sum only

  std::vector<float> Data = In;
  RunRealFft(Plan, Data.data(), 1);
  EXPECT_LT(RelativeError(Data.data(), Want), Tolerance(Order));
  EXPECT_EQ(Data[1], 0.0f);

  // A negative direction gives the bins of the positive exponent scaled by 1/N.
  Data = In;
  // Any negative direction is meant here; -7 checks that the magnitude is ignored.
  RunRealFft(Plan, Data.data(), -7);
  // For real input, the conjugate of the forward bins equals the transform with the positive
  // exponent.
  for (cd& W : Want) W = std::conj(W) / static_cast<double>(N);
  EXPECT_LT(RelativeError(Data.data(), Want), Tolerance(Order));
  FreeRealFft(Plan);
  EXPECT_EQ(Plan, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RealFftTest,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 6, 9, 12),
                                            ::testing::Values(Signal::Impulse, Signal::Sine, Signal::Noise)),
                         [](const auto& Info) {
                           return "N" + std::to_string(1 << std::get<0>(Info.param)) + "_" +
                                  SignalName(std::get<1>(Info.param));
                         });

TEST(RealFft, ConstantSignalHasOnlyTheSumInBinZero) {
  const int Order = 10;
  const std::size_t N = 1024;
  TFFTRealPlan* Plan = CreateRealFft(Order);
  std::vector<float> Data(N, 0.25f);
  RunRealFft(Plan, Data.data(), 1);
  // The sum of 1024 values of 0.25 is 256.
  EXPECT_FLOAT_EQ(Data[0], 256.0f);
  EXPECT_EQ(Data[1], 0.0f);
  for (std::size_t I = 2; I < N; ++I) EXPECT_NEAR(Data[I], 0.0f, 1e-4f) << I;
  FreeRealFft(Plan);
}

TEST(Fft, OrdersOutsideOneToThirtyOneGiveNoPlanAndNilIsHarmless) {
  // Orders -1, 0 and 32 all fall outside 1 to 31, so both plan kinds must refuse them.
  for (int Order : {-1, 0, 32}) {
    EXPECT_EQ(CreateComplexFft(Order), nullptr) << Order;
    EXPECT_EQ(CreateRealFft(Order), nullptr) << Order;
  }
  float Data[4] = {1, 2, 3, 4};
  RunComplexFft(nullptr, Data, 1);
  RunRealFft(nullptr, Data, 1);
  TFFTComplexPlan* Plan = CreateComplexFft(1);
  RunComplexFft(Plan, nullptr, 1);
  FreeComplexFft(Plan);
  // A second free is harmless because the first one already nulled Plan.
  FreeComplexFft(Plan);
  // Neither the null-plan calls nor the null-data call may have touched Data.
  EXPECT_EQ(Data[0], 1.0f);
}

TEST(Fft, ComplexMultiplyHandlesEvenAndOddCounts) {
  // Counts 1, 2 and 5 cover both even and odd pair counts.
  for (std::size_t Count : {1u, 2u, 5u}) {
    std::vector<float> A(2 * Count), B(2 * Count);
    for (std::size_t I = 0; I < 2 * Count; ++I) {
      A[I] = static_cast<float>(I) + 1.0f;
      B[I] = 0.5f - static_cast<float>(I);
    }
    std::vector<float> R = A;
    ComplexMultiply(Count, R.data(), B.data());
    for (std::size_t K = 0; K < Count; ++K) {
      // The expected value is computed in float so that EXPECT_FLOAT_EQ compares like with like.
      std::complex<float> Want = std::complex<float>(A[2 * K], A[2 * K + 1]) * std::complex<float>(B[2 * K], B[2 * K + 1]);
      EXPECT_FLOAT_EQ(R[2 * K], Want.real());
      EXPECT_FLOAT_EQ(R[2 * K + 1], Want.imag());
    }
  }
}

TEST(FftWindow, Q15TablesMatchTheirFormulas) {
  std::vector<std::int32_t> T(8, -1);
  // Order 3 means a window of 8 entries, with its centre at index 4.
  FillFftWindow(T, TMMFFTWindow::fwRectangular, 3);
  for (std::int32_t V : T) EXPECT_EQ(V, 32767);

  FillFftWindow(T, TMMFFTWindow::fwHanning, 3);
  EXPECT_EQ(T[0], 0);
  EXPECT_EQ(T[4], 32767);
  EXPECT_EQ(T[2], 16384);  // 0.5 * 32767 + 0.5, floored

  // Welch and Parzen divide by N + 1, so neither reaches 0 at the ends.
  FillFftWindow(T, TMMFFTWindow::fwWelch, 3);
  EXPECT_EQ(T[0], 6877);  // 1 - (8/9)^2
  FillFftWindow(T, TMMFFTWindow::fwParzen, 3);
  EXPECT_EQ(T[0], 3641);  // 1 - 8/9
  EXPECT_EQ(T[4], 32767);

  // A table shorter than the window is filled as far as it goes.
  std::vector<std::int32_t> Short(3, -1);
  // Here Order 10 asks for 1024 entries, but only the 3 the vector holds are written.
  FillFftWindow(Short, TMMFFTWindow::fwRectangular, 10);
  EXPECT_EQ(Short, std::vector<std::int32_t>(3, 32767));
}

TEST(FftWindow, ValuesFollowTheirFormulas) {
  struct Case {
    TMMFFTWindow Window;
    std::int64_t I, N;
    double Want;
  } Cases[] = {
      {TMMFFTWindow::fwHamming, 0, 16, 0.08},
      {TMMFFTWindow::fwHamming, 8, 16, 1.0},
      {TMMFFTWindow::fwBlackman, 0, 16, 0.0},
      {TMMFFTWindow::fwBlackman, 4, 16, 0.42 + 0.08 * -1.0},
      {TMMFFTWindow::fwGaussian, 0, 16, std::exp(-5.0)},
      {TMMFFTWindow::fwGaussian, 8, 16, 1.0},
      {TMMFFTWindow::fwWelch, 8, 16, 1.0},
      {TMMFFTWindow::fwParzen, 12, 16, 1.0 - 8.0 / 17.0},
      {static_cast<TMMFFTWindow>(42), 3, 16, 1.0},
      // Large N: c^2 must not overflow.
      {TMMFFTWindow::fwGaussian, 0, 1 << 20, std::exp(-5.0)},
  };
  for (const Case& C : Cases)
    EXPECT_NEAR(FftWindowValue(C.Window, C.I, C.N), C.Want, 1e-6) << static_cast<int>(C.Window) << " i=" << C.I;
}

TEST(FftWindow, EveryWindowIsSymmetricAboutTheCentre) {
  const int Order = 7;
  const int N = 1 << Order;
  // This loop assumes windows 0 to 6 are the valid enum values. T[0] is skipped because its mirror
  // T[N] lies outside the table, and the tolerance of 1 allows for Q15 rounding.
  for (int W = 0; W <= 6; ++W) {
    std::vector<std::int32_t> T(N);
    FillFftWindow(T, static_cast<TMMFFTWindow>(W), Order);
    for (int I = 1; I < N; ++I) EXPECT_NEAR(T[I], T[N - I], 1) << "window " << W << " i " << I;
  }
}

}  // namespace
