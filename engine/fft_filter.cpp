#include "engine/fft_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/allocator.h"
#include "engine/global_mem.h"
#include "platform/win/sync.h"

namespace {

typedef float v4sf __attribute__((vector_size(16)));
typedef int v4si __attribute__((vector_size(16)));

constexpr std::size_t kAlign = 64;
constexpr float kMaxGainDb = 200.0f;  // beyond this the float kernel would overflow

std::size_t AlignUp(std::size_t Bytes) { return (Bytes + kAlign - 1) / kAlign * kAlign; }

// Filters live as long as their equalizers, which may outlast static destruction; the
// allocator therefore stays until the process ends.
TMMAllocator& FilterAllocator() {
  static TMMAllocator* Allocator = new TMMAllocator();
  return *Allocator;
}

}  // namespace

// One block from the allocator: this record followed by its arrays.
struct TFftFilter {
  std::int32_t SampleRate;
  std::int32_t Channels;
  std::int32_t N;
  std::int32_t Half;
  TFFTComplexPlan* Plan;
  TMMFFTWindow Window;
  std::int32_t BlockBytes;  // one half-block: Half frames
  std::int32_t Pos;         // bytes of the current half-block already staged
  std::int32_t UpdateDepth;  // BeginFftFilterUpdate pairs open
  bool DesignPending;        // a design was deferred by an open update
  std::uint64_t Designs;     // kernels designed so far

  float* Kernel;       // N complex: the response, bit-reversed, scaled by 1/N^2
  float* Work;         // N complex: the block being filtered
  float* Design;       // N complex: the design work area
  float* Tail;         // Half complex: the overlap of the last block (re left, im right)
  float* Gains;        // Half + 1 linear gains, one per bin
  float* WindowTable;  // Half + 1 window values
  std::int16_t* In;    // the half-block being staged, as the caller's samples
  std::int16_t* Out;   // the filtered half-block being handed out

  TCriticalSection Lock;
};

namespace {

// The kernel from the band gains: the one-sided cosine series of the gains, shifted to
// N/4 so that it is causal, shaped by a window of length N/2 peaking at N/4, and
// transformed. Called under the lock.
void DesignKernel(TFftFilter* F) {
  const std::int32_t N = F->N;
  const std::int32_t Half = F->Half;
  float* W = F->Design;
  std::memset(W, 0, sizeof(float) * 2 * static_cast<std::size_t>(N));
  for (std::int32_t J = 0; J <= Half; ++J) {
    float A = F->Gains[J];
    if (J == 0 || J == Half) A *= 0.5f;
    // A * e^(i pi J / 2): the phase that puts the impulse response at N/4.
    switch (J & 3) {
      case 0: W[2 * J] = A; break;
      case 1: W[2 * J + 1] = A; break;
      case 2: W[2 * J] = -A; break;
      default: W[2 * J + 1] = -A; break;
    }
  }
  RunComplexFft(F->Plan, W, 1);
  for (std::int32_t I = 0; I <= Half; ++I) {
    W[2 * I] *= F->WindowTable[I];
    W[2 * I + 1] = 0.0f;
  }
  std::memset(W + 2 * (Half + 1), 0, sizeof(float) * 2 * static_cast<std::size_t>(N - Half - 1));
  // Left bit-reversed for the block transforms; one 1/N for the design's scaled
  // transform, one for the unscaled inverse of each block.
  RunComplexFftBitReversed(F->Plan, W, false);
  const float Scale = F->Plan->InvN * F->Plan->InvN;
  for (std::int32_t I = 0; I < 2 * N; ++I) F->Kernel[I] = W[I] * Scale;
  ++F->Designs;
}

// Designs now, or at the end of the open update.
void Redesign(TFftFilter* F) {
  if (F->UpdateDepth > 0)
    F->DesignPending = true;
  else
    DesignKernel(F);
}

void FillWindowTable(TFftFilter* F) {
  for (std::int32_t I = 0; I <= F->Half; ++I) F->WindowTable[I] = FftWindowValue(F->Window, I, F->Half);
}

// Output samples from the filtered block plus the previous tail, truncated and
// saturated. Returns the channels that saturated as bits (1 left or mono, 2 right).
unsigned EmitStereo(TFftFilter* F) {
  const v4sf Hi = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
  const v4sf Lo = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
  // Trunc(v) leaves the 16-bit range exactly when v >= 32768 or v <= -32769.
  const v4sf Over = {32768.0f, 32768.0f, 32768.0f, 32768.0f};
  const v4sf Under = {-32769.0f, -32769.0f, -32769.0f, -32769.0f};
  v4si Clip = {0, 0, 0, 0};
  const std::int32_t Count = 2 * F->Half;
  for (std::int32_t I = 0; I < Count; I += 4) {
    v4sf V, T;
    std::memcpy(&V, F->Work + I, sizeof V);
    std::memcpy(&T, F->Tail + I, sizeof T);
    V += T;
    Clip |= (V >= Over) | (V <= Under);
    V = V < Hi ? V : Hi;
    V = V > Lo ? V : Lo;
    v4si S = __builtin_convertvector(V, v4si);
    for (int K = 0; K < 4; ++K) F->Out[I + K] = static_cast<std::int16_t>(S[K]);
  }
  return ((Clip[0] | Clip[2]) ? 1u : 0u) | ((Clip[1] | Clip[3]) ? 2u : 0u);
}

unsigned EmitMono(TFftFilter* F) {
  bool Clip = false;
  for (std::int32_t K = 0; K < F->Half; ++K) {
    float V = F->Work[2 * K] + F->Tail[2 * K];
    Clip |= V >= 32768.0f || V <= -32769.0f;
    V = V < 32767.0f ? V : 32767.0f;
    V = V > -32768.0f ? V : -32768.0f;
    F->Out[K] = static_cast<std::int16_t>(static_cast<std::int32_t>(V));
  }
  return Clip ? 1u : 0u;
}

// Filters the staged half-block: left (or mono) samples as real parts, right samples as
// imaginary parts, zero-padded to N points. The linear convolution of N/2 samples with
// N/2 + 1 taps fits the N points without wrapping; its first half plus the previous
// block's second half is the output. Called under the lock.
unsigned FilterHalfBlock(TFftFilter* F) {
  const std::int32_t Half = F->Half;
  float* W = F->Work;
  if (F->Channels == 2) {
    for (std::int32_t I = 0; I < 2 * Half; ++I) W[I] = static_cast<float>(F->In[I]);
  } else {
    for (std::int32_t K = 0; K < Half; ++K) {
      W[2 * K] = static_cast<float>(F->In[K]);
      W[2 * K + 1] = 0.0f;
    }
  }
  std::memset(W + 2 * Half, 0, sizeof(float) * 2 * static_cast<std::size_t>(Half));
  RunComplexFftBitReversed(F->Plan, W, true);
  ComplexMultiply(static_cast<std::size_t>(F->N), W, F->Kernel);
  RunInverseComplexFftFromBitReversed(F->Plan, W);
  unsigned Clipped = F->Channels == 2 ? EmitStereo(F) : EmitMono(F);
  std::memcpy(F->Tail, W + 2 * Half, sizeof(float) * 2 * static_cast<std::size_t>(Half));
  return Clipped;
}

void ClearLocked(TFftFilter* F) {
  F->Pos = 0;
  std::memset(F->In, 0, static_cast<std::size_t>(F->BlockBytes));
  std::memset(F->Out, 0, static_cast<std::size_t>(F->BlockBytes));
  std::memset(F->Tail, 0, sizeof(float) * static_cast<std::size_t>(F->N));
}

}  // namespace

PFftFilter CreateFftFilter(const WAVEFORMATEX* Format, std::int32_t FFTLength) {
  if (!Format || Format->nSamplesPerSec == 0 || Format->nChannels < 1 || Format->nChannels > 2) return nullptr;
  const std::int32_t N = FftFilterLengthFor(FFTLength);
  const std::int32_t M = std::countr_zero(static_cast<std::uint32_t>(N));
  const std::int32_t Half = N / 2;
  const std::int32_t Channels = Format->nChannels;
  const std::int32_t BlockBytes = Half * Channels * 2;

  // The record and its arrays, each on its own cache lines.
  const std::size_t Complex = sizeof(float) * 2 * static_cast<std::size_t>(N);
  const std::size_t Bins = sizeof(float) * static_cast<std::size_t>(Half + 1);
  std::size_t Offset = AlignUp(sizeof(TFftFilter));
  const std::size_t KernelAt = Offset;
  Offset += AlignUp(Complex);
  const std::size_t WorkAt = Offset;
  Offset += AlignUp(Complex);
  const std::size_t DesignAt = Offset;
  Offset += AlignUp(Complex);
  const std::size_t TailAt = Offset;
  Offset += AlignUp(Complex / 2);
  const std::size_t GainsAt = Offset;
  Offset += AlignUp(Bins);
  const std::size_t WindowAt = Offset;
  Offset += AlignUp(Bins);
  const std::size_t InAt = Offset;
  Offset += AlignUp(static_cast<std::size_t>(BlockBytes));
  const std::size_t OutAt = Offset;
  Offset += AlignUp(static_cast<std::size_t>(BlockBytes));

  auto* Block = static_cast<std::uint8_t*>(FilterAllocator().AllocExact(GPTR, Offset));
  if (!Block) return nullptr;
  TFFTComplexPlan* Plan;
  try {
    Plan = CreateComplexFft(M);
  } catch (...) {
    FilterAllocator().Release(Block);
    throw;
  }
  auto* F = new (Block) TFftFilter();
  F->SampleRate = static_cast<std::int32_t>(Format->nSamplesPerSec);
  F->Channels = Channels;
  F->N = N;
  F->Half = Half;
  F->Plan = Plan;
  F->Window = TMMFFTWindow::fwHamming;
  F->BlockBytes = BlockBytes;
  F->Kernel = reinterpret_cast<float*>(Block + KernelAt);
  F->Work = reinterpret_cast<float*>(Block + WorkAt);
  F->Design = reinterpret_cast<float*>(Block + DesignAt);
  F->Tail = reinterpret_cast<float*>(Block + TailAt);
  F->Gains = reinterpret_cast<float*>(Block + GainsAt);
  F->WindowTable = reinterpret_cast<float*>(Block + WindowAt);
  F->In = reinterpret_cast<std::int16_t*>(Block + InAt);
  F->Out = reinterpret_cast<std::int16_t*>(Block + OutAt);
  ClearLocked(F);
  FillWindowTable(F);
  // Every bin, the Nyquist bin of odd rates included, at 0 dB.
  SetFftFilterBins(F, 0, Half, 0.0f);
  return F;
}

void FreeFftFilter(PFftFilter& Filter) {
  if (!Filter) return;
  TFftFilter* F = Filter;
  Filter = nullptr;
  FreeComplexFft(F->Plan);
  F->~TFftFilter();
  void* Block = F;
  FilterAllocator().Release(Block);
}

std::int32_t FftFilterLengthFor(std::int32_t FFTLength) {
  std::int32_t M = 3;
  while (M < 10 && (std::int32_t{2} << M) <= FFTLength) ++M;
  return std::int32_t{1} << M;
}

std::int32_t GetFftFilterLength(const TFftFilter* Filter) { return Filter ? Filter->N : 0; }

std::uint64_t GetFftFilterDesignCount(const TFftFilter* Filter) { return Filter ? Filter->Designs : 0; }

void SetFftFilterBand(PFftFilter Filter, float LowFreq, float HighFreq, float GainDb) {
  if (!Filter || !std::isfinite(LowFreq) || !std::isfinite(HighFreq) || !std::isfinite(GainDb)) return;
  const float Nyq = static_cast<float>(Filter->SampleRate / 2);
  if (LowFreq >= Nyq) LowFreq = Nyq - 1.0f;
  if (HighFreq > Nyq) HighFreq = Nyq;
  if (LowFreq < 0.0f) LowFreq = 0.0f;
  if (HighFreq < 0.0f) HighFreq = 0.0f;
  if (LowFreq > HighFreq) std::swap(LowFreq, HighFreq);
  if (LowFreq == HighFreq) HighFreq += 1.0f;
  const float Width = static_cast<float>(Filter->SampleRate) / static_cast<float>(Filter->N);
  // Both quotients lie in 0 .. N/2 + 1 here, so the conversions cannot overflow.
  SetFftFilterBins(Filter, static_cast<std::int32_t>(LowFreq / Width), static_cast<std::int32_t>(HighFreq / Width),
                   GainDb);
}

void SetFftFilterBins(PFftFilter Filter, std::int32_t First, std::int32_t Last, float GainDb) {
  if (!Filter || !std::isfinite(GainDb)) return;
  if (GainDb > kMaxGainDb) GainDb = kMaxGainDb;
  if (GainDb < -kMaxGainDb) GainDb = -kMaxGainDb;
  if (First < 0) First = 0;
  if (Last > Filter->Half) Last = Filter->Half;
  const float Gain = static_cast<float>(std::pow(10.0, (static_cast<double>(GainDb) + 6.0) / 20.0));
  std::lock_guard Guard(Filter->Lock);
  for (std::int32_t I = First; I <= Last; ++I) Filter->Gains[I] = Gain;
  Redesign(Filter);
}

void SetFftFilterWindow(PFftFilter Filter, TMMFFTWindow Window) {
  if (!Filter) return;
  std::lock_guard Guard(Filter->Lock);
  Filter->Window = Window;
  FillWindowTable(Filter);
  Redesign(Filter);
}

void BeginFftFilterUpdate(PFftFilter Filter) {
  if (!Filter) return;
  Filter->Lock.lock();
  ++Filter->UpdateDepth;
}

void EndFftFilterUpdate(PFftFilter Filter) {
  if (!Filter || Filter->UpdateDepth == 0) return;
  if (--Filter->UpdateDepth == 0 && Filter->DesignPending) {
    Filter->DesignPending = false;
    DesignKernel(Filter);
  }
  Filter->Lock.unlock();
}

void ClearFftFilter(PFftFilter Filter) {
  if (!Filter) return;
  std::lock_guard Guard(Filter->Lock);
  ClearLocked(Filter);
}

bool ProcessFftFilter(PFftFilter Filter, int Mode, void* Buffer, std::int64_t Bytes) {
  if (!Filter || !Buffer || Bytes <= 0) return false;
  TFftFilter* F = Filter;
  std::lock_guard Guard(F->Lock);
  // The one channel handed back, or -1 for all.
  int Only = -1;
  unsigned Wanted = 3;
  if (F->Channels == 2 && (Mode == 1 || Mode == 2)) {
    Only = Mode - 1;
    Wanted = 1u << Only;
  }
  auto* Data = static_cast<std::uint8_t*>(Buffer);
  auto* InBytes = reinterpret_cast<std::uint8_t*>(F->In);
  auto* OutBytes = reinterpret_cast<const std::uint8_t*>(F->Out);
  unsigned Clipped = 0;
  while (Bytes > 0) {
    const std::int32_t Pos = F->Pos;
    const std::int32_t Count = static_cast<std::int32_t>(std::min<std::int64_t>(Bytes, F->BlockBytes - Pos));
    std::memcpy(InBytes + Pos, Data, static_cast<std::size_t>(Count));
    if (Only < 0) {
      std::memcpy(Data, OutBytes + Pos, static_cast<std::size_t>(Count));
    } else {
      // Byte b of the half-block belongs to channel (b / 2) mod 2.
      for (std::int32_t B = 0; B < Count; ++B)
        if ((((Pos + B) >> 1) & 1) == Only) Data[B] = OutBytes[Pos + B];
    }
    F->Pos = Pos + Count;
    Data += Count;
    Bytes -= Count;
    if (F->Pos == F->BlockBytes) {
      Clipped |= FilterHalfBlock(F);
      F->Pos = 0;
    }
  }
  return (Clipped & Wanted) != 0;
}
