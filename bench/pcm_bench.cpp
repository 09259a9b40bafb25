// Throughput of the PCM routines on the audio path, per byte of sample data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/global_mem.h"
#include "engine/pcm.h"

namespace {

// Rng() % 65536 gives 0..65535, and subtracting 32768 maps that onto the full int16 range
// -32768..32767; for example, 70000 % 65536 = 4464 becomes -28304. The fixed Seed makes the data
// the same on every run.
std::vector<std::int16_t> Noise(std::size_t Samples, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::vector<std::int16_t> V(Samples);
  for (auto& S : V) S = static_cast<std::int16_t>(static_cast<int>(Rng() % 65536) - 32768);
  return V;
}

// F{} zeroes every field before MakePcmFormat fills it in at 44100 Hz.
WAVEFORMATEX Format(WORD Bits, WORD Channels) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, Bits, Channels, 44100);
  return F;
}

void BM_ApplyPcmVolume16Stereo(benchmark::State& State) {
  const auto Bytes = static_cast<std::int64_t>(State.range(0));
  // Each int16 sample is two bytes, so the argument 8192 gives 4096 samples, which is 2048 stereo
  // frames.
  auto Data = Noise(static_cast<std::size_t>(Bytes / 2), 1);
  const WAVEFORMATEX F = Format(16, 2);
  for (auto _ : State) {
    benchmark::DoNotOptimize(ApplyPcmVolume(&F, Data.data(), Bytes, 12000, 20000));
    // ClobberMemory makes the compiler assume all memory may be read, so writes made through
    // Data.data() can't be dropped between iterations.
    benchmark::ClobberMemory();
  }
  // The rate reported is per byte of sample data, the same Bytes that was passed to the routine.
  State.SetBytesProcessed(State.iterations() * Bytes);
}
BENCHMARK(BM_ApplyPcmVolume16Stereo)->Arg(8192)->Arg(65536);

void BM_ApplyPcmVolume8Mono(benchmark::State& State) {
  const auto Bytes = static_cast<std::int64_t>(State.range(0));
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(Bytes));
  std::mt19937 Rng(2);
  // The 8-bit buffer is filled from the low 8 bits of each Rng() value, one byte per sample.
  for (auto& B : Data) B = static_cast<std::uint8_t>(Rng());
  const WAVEFORMATEX F = Format(8, 1);
  for (auto _ : State) {
    benchmark::DoNotOptimize(ApplyPcmVolume(&F, Data.data(), Bytes, 12000, 12000));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * Bytes);
}
BENCHMARK(BM_ApplyPcmVolume8Mono)->Arg(8192);

void BM_FindPcmPeaks16Stereo(benchmark::State& State) {
  const auto Bytes = static_cast<std::int64_t>(State.range(0));
  const auto Data = Noise(static_cast<std::size_t>(Bytes / 2), 3);
  const WAVEFORMATEX F = Format(16, 2);
  for (auto _ : State) {
    // Both results go to DoNotOptimize so the call that produces them can't be dropped.
    std::int32_t L, R;
    FindPcmPeaks(&F, Data.data(), Bytes, L, R);
    benchmark::DoNotOptimize(L);
    benchmark::DoNotOptimize(R);
  }
  State.SetBytesProcessed(State.iterations() * Bytes);
}
BENCHMARK(BM_FindPcmPeaks16Stereo)->Arg(8192)->Arg(65536);

// The minimum and maximum of each channel over a block of 16-bit noise.
template <WORD Channels>
void FindPcmMinMax16(benchmark::State& State, unsigned Seed) {
  const auto Bytes = static_cast<std::int64_t>(State.range(0));
  const auto Data = Noise(static_cast<std::size_t>(Bytes / 2), Seed);
  const WAVEFORMATEX F = Format(16, Channels);
  for (auto _ : State) {
    std::int32_t L1, L2, R1, R2;
    FindPcmMinMax(&F, Data.data(), Bytes, L1, L2, R1, R2);
    // Only L1 and R2 are kept alive here, not all four results.
    benchmark::DoNotOptimize(L1);
    benchmark::DoNotOptimize(R2);
  }
  State.SetBytesProcessed(State.iterations() * Bytes);
}

void BM_FindPcmMinMax16Mono(benchmark::State& State) { FindPcmMinMax16<1>(State, 4); }
// The mono case also runs at 512 bytes, which is 256 samples.
BENCHMARK(BM_FindPcmMinMax16Mono)->Arg(512)->Arg(8192);

void BM_FindPcmMinMax16Stereo(benchmark::State& State) { FindPcmMinMax16<2>(State, 5); }
BENCHMARK(BM_FindPcmMinMax16Stereo)->Arg(8192);

// Four sources into one, as the mixer does; bytes counted per source buffer.
void BM_MixPcmBuffers(benchmark::State& State) {
  const auto Bytes = static_cast<std::int64_t>(State.range(0));
  // range(1) selects the gains: 1 sets both to 16384, and 0 sets 9000 on the left and 7000 on the
  // right.
  const bool Unity = State.range(1) != 0;
  constexpr int kSources = 4;
  std::vector<std::vector<std::int16_t>> Sources;
  // Each source gets its own seed (10 to 13), so the four buffers differ.
  for (int I = 0; I < kSources; ++I) Sources.push_back(Noise(static_cast<std::size_t>(Bytes / 2), 10 + I));
  PMMMixList List = AllocMixList(kSources);
  // List holds raw pointers into Sources, so Sources must stay alive and unresized until the loop
  // ends.
  for (int I = 0; I < kSources; ++I) List->Sources[I] = Sources[I].data();
  List->LeftGain = Unity ? 16384 : 9000;
  List->RightGain = Unity ? 16384 : 7000;
  std::vector<std::int32_t> Acc(static_cast<std::size_t>(Bytes / 2));
  std::vector<std::int16_t> Out(static_cast<std::size_t>(Bytes / 2));
  for (auto _ : State) {
    benchmark::DoNotOptimize(MixPcmBuffers(Bytes, kSources, List, Acc.data(), Out.data()));
    benchmark::ClobberMemory();
  }
  // Bytes are counted once per source, so the argument 8192 reports 32768 bytes per iteration.
  State.SetBytesProcessed(State.iterations() * Bytes * kSources);
  // The list from AllocMixList is released with GlobalFreeMem once timing is done.
  GlobalFreeMem(List);
}
BENCHMARK(BM_MixPcmBuffers)->Args({8192, 1})->Args({8192, 0});

}  // namespace
