// The plug-in's audio path: one 44.1 kHz stereo buffer through the effect engine, as the
// host's ModifySamples call runs it, at the default settings and with every effect on, on a
// music-like signal and on silence.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "plugin/effect_engine.h"
#include "plugin/settings.h"

namespace {

// Arguments: 0 default settings, 1 every effect on; 0 music-like input, 1 silence.
void BM_PluginModifySamples(benchmark::State& State) {
  constexpr int kFrames = 1024;
  const bool AllEffects = State.range(0) == 1, Silence = State.range(1) == 1;
  auto engine = std::make_unique<EffectEngine>();
  if (AllEffects) {
    ApplySliders(*engine, {72, 60, 50, 60, 50, 100, 60, 50, 60, 50});
    engine->SetBoosted(true);
  } else {
    ApplySliders(*engine, TPluginSettings{}.Sliders);
  }
  // Two tones a channel under a little noise, the channels apart.
  std::vector<std::int16_t> source(kFrames * 2);
  std::uint32_t noise = 1;
  for (int f = 0; f < kFrames && !Silence; ++f) {
    const double t = double(f) / 44100.0;
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 16) - 32768.0) / 16.0;
    source[f * 2] = static_cast<std::int16_t>(9000.0 * std::sin(2.0 * std::numbers::pi * 55.0 * t) +
                                              6000.0 * std::sin(2.0 * std::numbers::pi * 3100.0 * t) + n);
    source[f * 2 + 1] = static_cast<std::int16_t>(7000.0 * std::sin(2.0 * std::numbers::pi * 330.0 * t) +
                                                  4000.0 * std::sin(2.0 * std::numbers::pi * 9000.0 * t) - n);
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

BENCHMARK(BM_PluginModifySamples)->ArgNames({"all_effects", "silence"})->ArgsProduct({{0, 1}, {0, 1}});
