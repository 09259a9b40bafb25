// Transform throughput: items are input samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/fft.h"

namespace {

void BM_RealFFT(benchmark::State& State) {
  const int Length = static_cast<int>(State.range(0));
  const int Order = static_cast<int>(std::log2(Length));
  TFFTRealPlan* Plan = CreateRealFft(Order);
  std::vector<float> Input(static_cast<std::size_t>(Length));
  for (int I = 0; I < Length; ++I) Input[static_cast<std::size_t>(I)] = std::sin(0.01f * static_cast<float>(I));
  std::vector<float> Data = Input;
  for (auto _ : State) {
    Data = Input;
    RunRealFft(Plan, Data.data(), 1);
    benchmark::DoNotOptimize(Data.data());
  }
  State.SetItemsProcessed(State.iterations() * Length);
  FreeRealFft(Plan);
}
BENCHMARK(BM_RealFFT)->RangeMultiplier(2)->Range(256, 32768);

void BM_ComplexFFT(benchmark::State& State) {
  const int Length = static_cast<int>(State.range(0));
  const int Order = static_cast<int>(std::log2(Length));
  TFFTComplexPlan* Plan = CreateComplexFft(Order);
  std::vector<float> Input(2 * static_cast<std::size_t>(Length));
  for (std::size_t I = 0; I < Input.size(); ++I) Input[I] = std::sin(0.01f * static_cast<float>(I));
  std::vector<float> Data = Input;
  for (auto _ : State) {
    Data = Input;
    RunComplexFft(Plan, Data.data(), 1);
    benchmark::DoNotOptimize(Data.data());
  }
  State.SetItemsProcessed(State.iterations() * Length);
  FreeComplexFft(Plan);
}
BENCHMARK(BM_ComplexFFT)->RangeMultiplier(4)->Range(256, 4096);

}  // namespace
