// The plug-in's audio path: one 44.1 kHz stereo buffer through the effect engine with every
// effect on, as the host's ModifySamples call runs it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "plugin/effect_engine.h"
#include "plugin/settings.h"

namespace {

void BM_PluginModifySamples(benchmark::State& State) {
  constexpr int kFrames = 1024;
  auto engine = std::make_unique<EffectEngine>();
  ApplySliders(*engine, {72, 60, 50, 60, 50, 100, 60, 50, 60, 50});
  engine->SetBoosted(true);
  std::vector<std::int16_t> source(kFrames * 2);
  for (int f = 0; f < kFrames; ++f) {
    const double t = double(f) / 44100.0;
    const double v = 9000.0 * std::sin(2.0 * std::numbers::pi * 55.0 * t) +
                     6000.0 * std::sin(2.0 * std::numbers::pi * 3100.0 * t);
    source[f * 2] = static_cast<std::int16_t>(v);
    source[f * 2 + 1] = static_cast<std::int16_t>(-v);
  }
  std::vector<std::int16_t> buffer(source.size());
  for (auto _ : State) {
    buffer = source;
    benchmark::DoNotOptimize(engine->Process(buffer.data(), kFrames, 16, 2, 44100));
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(State.iterations() * kFrames);
}

}  // namespace

BENCHMARK(BM_PluginModifySamples);
