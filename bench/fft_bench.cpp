// Transform throughput: items are input samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/fft.h"

namespace {

// Forward transforms of a slow sine, State.range(0) points of FloatsPerPoint floats each;
// the data is refreshed before every run because the transform works in place.
template <class TPlan>
void RunForwardFft(benchmark::State& State, std::size_t FloatsPerPoint, TPlan* (*Create)(int),
                   void (*Run)(const TPlan*, float*, int), void (*Free)(TPlan*&)) {
  const int Length = static_cast<int>(State.range(0));
  TPlan* Plan = Create(static_cast<int>(std::log2(Length)));
  std::vector<float> Input(FloatsPerPoint * static_cast<std::size_t>(Length));
  for (std::size_t I = 0; I < Input.size(); ++I) Input[I] = std::sin(0.01f * static_cast<float>(I));
  std::vector<float> Data = Input;
  for (auto _ : State) {
    Data = Input;
    Run(Plan, Data.data(), 1);
    benchmark::DoNotOptimize(Data.data());
  }
  State.SetItemsProcessed(State.iterations() * Length);
  Free(Plan);
}

void BM_RealFFT(benchmark::State& State) { RunForwardFft(State, 1, CreateRealFft, RunRealFft, FreeRealFft); }
BENCHMARK(BM_RealFFT)->RangeMultiplier(2)->Range(256, 32768);

void BM_ComplexFFT(benchmark::State& State) {
  RunForwardFft(State, 2, CreateComplexFft, RunComplexFft, FreeComplexFft);
}
BENCHMARK(BM_ComplexFFT)->RangeMultiplier(4)->Range(256, 4096);

}  // namespace
