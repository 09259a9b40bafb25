#include "engine/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "engine/global_mem.h"
#include "engine/int_math.h"

namespace {

// Four floats: two complex points (re0, im0, re1, im1). The vector extension keeps the
// kernel portable while every pass still compiles to packed instructions.
typedef float v4sf __attribute__((vector_size(16)));
typedef int v4si __attribute__((vector_size(16)));

inline v4sf Load(const float* P) {
  v4sf V;
  std::memcpy(&V, P, sizeof V);
  return V;
}
inline void Store(float* P, v4sf V) { std::memcpy(P, &V, sizeof V); }
// (im, re) of each point.
inline v4sf SwapReIm(v4sf A) { return __builtin_shuffle(A, v4si{1, 0, 3, 2}); }
// i * A.
inline v4sf MulI(v4sf A) { return SwapReIm(A) * v4sf{-1.0f, 1.0f, -1.0f, 1.0f}; }
// The first / second point of A in both halves.
inline v4sf DupLow(v4sf A) { return __builtin_shuffle(A, v4si{0, 1, 0, 1}); }
inline v4sf DupHigh(v4sf A) { return __builtin_shuffle(A, v4si{2, 3, 2, 3}); }
// A * w, or A * conj(w), with w given as (re, re, re', re') and (-im, im, -im', im').
inline v4sf CMul(v4sf A, v4sf Wr, v4sf Wi) { return A * Wr + SwapReIm(A) * Wi; }
inline v4sf CMulConj(v4sf A, v4sf Wr, v4sf Wi) { return A * Wr - SwapReIm(A) * Wi; }

constexpr v4sf kPlusMinus = {1.0f, 1.0f, -1.0f, -1.0f};
constexpr std::size_t kTwiddleFloatsPerPair = 24;  // three twiddles, two vectors each

// The quarter lengths of the radix-4 passes of an N-point transform, largest first, and
// the float offset of each pass's twiddles. What is left after them is a 4-point or a
// 2-point pass without twiddles (or nothing for N = 1).
struct TPassList {
  std::size_t Quarter[16];
  std::size_t Offset[16];
  int Count = 0;
  std::size_t Rest = 0;  // length of the last pass: 4, 2 or 1 (none)
  std::size_t TwiddleFloats = 0;
};

TPassList PassesOf(std::size_t N) {
  TPassList L;
  std::size_t Len = N;
  while (Len >= 8) {
    std::size_t Q = Len / 4;
    L.Quarter[L.Count] = Q;
    L.Offset[L.Count] = L.TwiddleFloats;
    L.TwiddleFloats += Q / 2 * kTwiddleFloatsPerPair;
    ++L.Count;
    Len = Q;
  }
  L.Rest = Len;
  return L;
}

// Twiddles computed directly in double precision (no accumulated rotation error).
void FillTwiddles(float* T, std::size_t N) {
  TPassList L = PassesOf(N);
  for (int P = 0; P < L.Count; ++P) {
    std::size_t Q = L.Quarter[P];
    float* Out = T + L.Offset[P];
    double Step = -2.0 * std::numbers::pi / static_cast<double>(4 * Q);
    for (std::size_t J = 0; J < Q; J += 2) {
      for (int M = 1; M <= 3; ++M) {
        for (std::size_t K = 0; K < 2; ++K) {
          double Angle = Step * static_cast<double>(M) * static_cast<double>(J + K);
          float Re = static_cast<float>(std::cos(Angle));
          float Im = static_cast<float>(std::sin(Angle));
          float* Wr = Out + (M - 1) * 8;
          float* Wi = Wr + 4;
          Wr[2 * K] = Re;
          Wr[2 * K + 1] = Re;
          Wi[2 * K] = -Im;
          Wi[2 * K + 1] = Im;
        }
      }
      Out += kTwiddleFloatsPerPair;
    }
  }
}

// Runs Butterfly over every radix-4 butterfly of one pass over groups of 4Q points: it
// gets the two neighbouring points of each quarter of a group (P0 .. P3) and their
// twiddles. Inlined, so each pass keeps its own tight loop.
template <class TButterfly>
__attribute__((always_inline)) inline void ForEachRadix4Butterfly(float* Data, std::size_t N, std::size_t Q,
                                                                   const float* Tw, TButterfly Butterfly) {
  for (std::size_t G = 0; G < N; G += 4 * Q) {
    float* P0 = Data + 2 * G;
    float* P1 = P0 + 2 * Q;
    float* P2 = P0 + 4 * Q;
    float* P3 = P0 + 6 * Q;
    const float* T = Tw;
    for (std::size_t J = 0; J < 2 * Q; J += 4, T += kTwiddleFloatsPerPair)
      Butterfly(P0 + J, P1 + J, P2 + J, P3 + J, T);
  }
}

// One radix-4 decimation-in-frequency pass over groups of 4Q points. Its outputs land
// where two radix-2 passes would put them, so the spectrum ends in bit-reversed order.
template <bool Inverse, bool UpperHalfZero>
void DifPass(float* Data, std::size_t N, std::size_t Q, const float* Tw) {
  ForEachRadix4Butterfly(Data, N, Q, Tw, [](float* P0, float* P1, float* P2, float* P3, const float* T) {
    v4sf X0 = Load(P0);
    v4sf X1 = Load(P1);
    v4sf A, B, C, E;
    if constexpr (UpperHalfZero) {
      A = B = X0;
      C = E = X1;
    } else {
      v4sf X2 = Load(P2);
      v4sf X3 = Load(P3);
      A = X0 + X2;
      B = X0 - X2;
      C = X1 + X3;
      E = X1 - X3;
    }
    v4sf IE = MulI(E);
    Store(P0, A + C);
    if constexpr (Inverse) {
      Store(P1, CMulConj(A - C, Load(T + 8), Load(T + 12)));
      Store(P2, CMulConj(B + IE, Load(T), Load(T + 4)));
      Store(P3, CMulConj(B - IE, Load(T + 16), Load(T + 20)));
    } else {
      Store(P1, CMul(A - C, Load(T + 8), Load(T + 12)));
      Store(P2, CMul(B - IE, Load(T), Load(T + 4)));
      Store(P3, CMul(B + IE, Load(T + 16), Load(T + 20)));
    }
  });
}

// The last pass of a decimation in frequency: 4-point or 2-point butterflies on
// neighbouring points, where every twiddle is 1.
template <bool Inverse>
void DifLastPass(float* Data, std::size_t N, std::size_t Rest) {
  if (Rest == 4) {
    const v4sf Sign = Inverse ? kPlusMinus : -kPlusMinus;
    for (std::size_t G = 0; G < 2 * N; G += 8) {
      v4sf V0 = Load(Data + G);
      v4sf V1 = Load(Data + G + 4);
      v4sf P = V0 + V1;  // (a, c)
      v4sf M = V0 - V1;  // (b, e)
      Store(Data + G, DupLow(P) + DupHigh(P) * kPlusMinus);
      Store(Data + G + 4, DupLow(M) + MulI(DupHigh(M)) * Sign);
    }
  } else if (Rest == 2) {
    for (std::size_t G = 0; G < 2 * N; G += 4) {
      v4sf V = Load(Data + G);
      Store(Data + G, DupLow(V) + DupHigh(V) * kPlusMinus);
    }
  }
}

template <bool Inverse>
void Dif(const TFFTComplexPlan* Plan, float* Data, bool UpperHalfZero) {
  TPassList L = PassesOf(Plan->N);
  for (int P = 0; P < L.Count; ++P) {
    const float* Tw = Plan->Twiddles + L.Offset[P];
    if (P == 0 && UpperHalfZero)
      DifPass<Inverse, true>(Data, Plan->N, L.Quarter[P], Tw);
    else
      DifPass<Inverse, false>(Data, Plan->N, L.Quarter[P], Tw);
  }
  DifLastPass<Inverse>(Data, Plan->N, L.Rest);
}

// The transposes of the passes above with conjugate twiddles, run in reverse order: an
// inverse transform by decimation in time that takes its input in bit-reversed order.
void DitInverseFirstPass(float* Data, std::size_t N, std::size_t Rest) {
  if (Rest == 4) {
    for (std::size_t G = 0; G < 2 * N; G += 8) {
      v4sf V0 = Load(Data + G);
      v4sf V1 = Load(Data + G + 4);
      v4sf SD = DupLow(V0) + DupHigh(V0) * kPlusMinus;  // (s, d)
      v4sf TU = DupLow(V1) + DupHigh(V1) * kPlusMinus;  // (t, u)
      v4sf TIU = __builtin_shuffle(TU, MulI(TU), v4si{0, 1, 6, 7});  // (t, i u)
      Store(Data + G, SD + TIU);
      Store(Data + G + 4, SD - TIU);
    }
  } else if (Rest == 2) {
    for (std::size_t G = 0; G < 2 * N; G += 4) {
      v4sf V = Load(Data + G);
      Store(Data + G, DupLow(V) + DupHigh(V) * kPlusMinus);
    }
  }
}

void DitInversePass(float* Data, std::size_t N, std::size_t Q, const float* Tw) {
  ForEachRadix4Butterfly(Data, N, Q, Tw, [](float* P0, float* P1, float* P2, float* P3, const float* T) {
    v4sf Z0 = Load(P0);
    v4sf Z1 = CMulConj(Load(P1), Load(T + 8), Load(T + 12));
    v4sf Z2 = CMulConj(Load(P2), Load(T), Load(T + 4));
    v4sf Z3 = CMulConj(Load(P3), Load(T + 16), Load(T + 20));
    v4sf S = Z0 + Z1;
    v4sf D = Z0 - Z1;
    v4sf Tt = Z2 + Z3;
    v4sf IU = MulI(Z2 - Z3);
    Store(P0, S + Tt);
    Store(P1, D + IU);
    Store(P2, S - Tt);
    Store(P3, D - IU);
  });
}

void BitReversePermute(const TFFTComplexPlan* Plan, float* Data) {
  const std::uint32_t* Rev = Plan->BitReverse;
  for (std::size_t I = 0; I < Plan->N; ++I) {
    std::size_t R = Rev[I];
    if (R > I) {
      std::uint64_t A, B;
      std::memcpy(&A, Data + 2 * I, 8);
      std::memcpy(&B, Data + 2 * R, 8);
      std::memcpy(Data + 2 * I, &B, 8);
      std::memcpy(Data + 2 * R, &A, 8);
    }
  }
}

void Scale(float* Data, std::size_t Count, float Factor) {
  for (std::size_t I = 0; I < Count; ++I) Data[I] *= Factor;
}

// Plans of order 0 (one point, nothing to do) serve the real transform of order 1.
TFFTComplexPlan* MakeComplexPlan(int Order) {
  std::size_t N = std::size_t{1} << Order;
  TPassList L = PassesOf(N);
  auto* Plan = static_cast<TFFTComplexPlan*>(GlobalAllocMem(sizeof(TFFTComplexPlan)));
  Plan->Order = Order;
  Plan->N = N;
  Plan->InvN = 1.0f / static_cast<float>(N);
  try {
    Plan->BitReverse = static_cast<std::uint32_t*>(GlobalAllocMem(static_cast<std::int64_t>(N * sizeof(std::uint32_t))));
    Plan->Twiddles = static_cast<float*>(GlobalAllocMem(static_cast<std::int64_t>(L.TwiddleFloats * sizeof(float))));
  } catch (...) {
    GlobalFreeMem(Plan->BitReverse);
    GlobalFreeMem(Plan);
    throw;
  }
  for (std::size_t I = 0; I < N; ++I) {
    std::uint32_t R = 0;
    for (int B = 0; B < Order; ++B)
      if (I & (std::size_t{1} << B)) R |= std::uint32_t{1} << (Order - 1 - B);
    Plan->BitReverse[I] = R;
  }
  FillTwiddles(Plan->Twiddles, N);
  return Plan;
}

}  // namespace

float FftWindowValue(TMMFFTWindow Window, std::int64_t i, std::int64_t N) {
  if (N <= 0) return 1.0f;
  const double Pi = std::numbers::pi;
  double X = static_cast<double>(i);
  double Len = static_cast<double>(N);
  double C = 2.0 * X - Len;
  double D = C / (Len + 1.0);
  double V;
  switch (Window) {
    case TMMFFTWindow::fwHamming: V = 0.54 - 0.46 * std::cos(2.0 * Pi * X / Len); break;
    case TMMFFTWindow::fwHanning: V = 0.5 - 0.5 * std::cos(2.0 * Pi * X / Len); break;
    case TMMFFTWindow::fwBlackman:
      V = 0.42 - 0.5 * std::cos(2.0 * Pi * X / Len) + 0.08 * std::cos(4.0 * Pi * X / Len);
      break;
    case TMMFFTWindow::fwGaussian: V = std::exp(-5.0 * C * C / (Len * Len)); break;
    case TMMFFTWindow::fwWelch: V = 1.0 - D * D; break;
    case TMMFFTWindow::fwParzen: V = 1.0 - std::fabs(D); break;
    default: V = 1.0; break;
  }
  return static_cast<float>(V);
}

void FillFftWindow(std::span<std::int32_t> Table, TMMFFTWindow Window, int Order) {
  if (Order < 0 || Order > 31) return;
  std::int64_t N = std::int64_t{1} << Order;
  std::int64_t Count = std::min<std::int64_t>(N, static_cast<std::int64_t>(Table.size()));
  for (std::int64_t I = 0; I < Count; ++I)
    Table[static_cast<std::size_t>(I)] =
        FloorToInt(static_cast<long double>(FftWindowValue(Window, I, N)) * 32767.0L + 0.5L);
}

TFFTComplexPlan* CreateComplexFft(int Order) {
  if (Order < 1 || Order > 31) return nullptr;
  return MakeComplexPlan(Order);
}

void FreeComplexFft(TFFTComplexPlan*& Plan) {
  if (!Plan) return;
  GlobalFreeMem(Plan->BitReverse);
  GlobalFreeMem(Plan->Twiddles);
  GlobalFreeMem(Plan);
}

void RunComplexFft(const TFFTComplexPlan* Plan, float* Data, int Direction) {
  if (!Plan || !Data) return;
  if (Direction == -1)
    Dif<true>(Plan, Data, false);
  else
    Dif<false>(Plan, Data, false);
  BitReversePermute(Plan, Data);
  if (Direction < 0) Scale(Data, 2 * Plan->N, Plan->InvN);
}

void RunComplexFftBitReversed(const TFFTComplexPlan* Plan, float* Data, bool UpperHalfZero) {
  if (!Plan || !Data) return;
  Dif<false>(Plan, Data, UpperHalfZero);
}

void RunInverseComplexFftFromBitReversed(const TFFTComplexPlan* Plan, float* Data) {
  if (!Plan || !Data) return;
  TPassList L = PassesOf(Plan->N);
  DitInverseFirstPass(Data, Plan->N, L.Rest);
  for (int P = L.Count - 1; P >= 0; --P)
    DitInversePass(Data, Plan->N, L.Quarter[P], Plan->Twiddles + L.Offset[P]);
}

TFFTRealPlan* CreateRealFft(int Order) {
  if (Order < 1 || Order > 31) return nullptr;
  std::size_t N = std::size_t{1} << Order;
  auto* Plan = static_cast<TFFTRealPlan*>(GlobalAllocMem(sizeof(TFFTRealPlan)));
  Plan->Order = Order;
  Plan->N = N;
  Plan->InvN = 1.0f / static_cast<float>(N);
  try {
    Plan->Half = MakeComplexPlan(Order - 1);
    Plan->Split = static_cast<float*>(GlobalAllocMem(static_cast<std::int64_t>(N / 4 * 2 * sizeof(float))));
  } catch (...) {
    FreeComplexFft(Plan->Half);
    GlobalFreeMem(Plan);
    throw;
  }
  for (std::size_t K = 1; K <= N / 4; ++K) {
    double Angle = -2.0 * std::numbers::pi * static_cast<double>(K) / static_cast<double>(N);
    Plan->Split[2 * (K - 1)] = static_cast<float>(std::cos(Angle));
    Plan->Split[2 * (K - 1) + 1] = static_cast<float>(std::sin(Angle));
  }
  return Plan;
}

void FreeRealFft(TFFTRealPlan*& Plan) {
  if (!Plan) return;
  FreeComplexFft(Plan->Half);
  GlobalFreeMem(Plan->Split);
  GlobalFreeMem(Plan);
}

int RealFftOrderFor(std::int32_t Length, std::int32_t MaxLength) {
  Length = std::clamp(Length, 8, std::max(MaxLength, 8));
  int Order = 0;
  while ((2 << Order) <= Length) ++Order;
  return Order;
}

void RenewRealFft(TFFTRealPlan*& Plan, int Order) {
  TFFTRealPlan* New = CreateRealFft(Order);
  FreeRealFft(Plan);
  Plan = New;
}

void RunRealFft(const TFFTRealPlan* Plan, float* Data, int Direction) {
  if (!Plan || !Data) return;
  // Even samples as real parts, odd samples as imaginary parts: Z = FFT of N/2 points.
  Dif<false>(Plan->Half, Data, false);
  BitReversePermute(Plan->Half, Data);
  const std::size_t M = Plan->N / 2;
  float R0 = Data[0];
  float I0 = Data[1];
  Data[0] = R0 + I0;
  Data[1] = 0.0f;
  // Bins k and M - k from Z[k] and Z[M - k]: with Fe = (Z[k] + conj Z[M-k]) / 2 and
  // Fo = (Z[k] - conj Z[M-k]) / 2i, X[k] = Fe + w^k Fo and X[M-k] = conj(Fe - w^k Fo).
  for (std::size_t K = 1; K <= M / 2; ++K) {
    float* Zk = Data + 2 * K;
    float* Zm = Data + 2 * (M - K);
    float FeR = 0.5f * (Zk[0] + Zm[0]);
    float FeI = 0.5f * (Zk[1] - Zm[1]);
    float FoR = 0.5f * (Zk[1] + Zm[1]);
    float FoI = -0.5f * (Zk[0] - Zm[0]);
    float Wr = Plan->Split[2 * (K - 1)];
    float Wi = Plan->Split[2 * (K - 1) + 1];
    float TR = Wr * FoR - Wi * FoI;
    float TI = Wr * FoI + Wi * FoR;
    Zm[0] = FeR - TR;
    Zm[1] = -(FeI - TI);
    Zk[0] = FeR + TR;
    Zk[1] = FeI + TI;
  }
  if (Direction < 0) {
    for (std::size_t K = 0; K < M; ++K) {
      Data[2 * K] *= Plan->InvN;
      Data[2 * K + 1] *= -Plan->InvN;
    }
  }
}

void ComplexMultiply(std::size_t Count, float* A, const float* B) {
  std::size_t I = 0;
  for (; I + 2 <= Count; I += 2) {
    v4sf X = Load(A + 2 * I);
    v4sf Y = Load(B + 2 * I);
    v4sf Re = __builtin_shuffle(Y, v4si{0, 0, 2, 2});
    v4sf Im = __builtin_shuffle(Y, v4si{1, 1, 3, 3}) * v4sf{-1.0f, 1.0f, -1.0f, 1.0f};
    Store(A + 2 * I, CMul(X, Re, Im));
  }
  for (; I < Count; ++I) {
    float Ar = A[2 * I], Ai = A[2 * I + 1];
    float Br = B[2 * I], Bi = B[2 * I + 1];
    A[2 * I] = Ar * Br - Ai * Bi;
    A[2 * I + 1] = Ar * Bi + Ai * Br;
  }
}
