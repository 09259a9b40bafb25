// Each effect's response held to the plain reference model of the chain, on a table of
// signals: sweeps at three levels, a drum-like burst, silence and a full-scale square. The
// outputs may differ by one step where rounding in a different order lands a value on the
// other side of an integer; any change to a curve, a filter, the saturator, the exciter, the
// reverb, the auto gain, the limiter or the Boosted stage moves them much further.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "plugin/effect_engine.h"
#include "plugin/effect_reference.h"

namespace {

using plugintest::ReferenceChain;
using plugintest::SliderSet;

constexpr int kFrames = 12000;

// A logarithmic sweep from 30 Hz to 15 kHz at Level of full scale.
double Sweep(int N, double Rate, double Level) {
  const double lo = 30.0, hi = 15000.0, seconds = kFrames / Rate;
  const double k = std::log(hi / lo) / seconds;
  const double t = N / Rate;
  return Level * 32767.0 * std::sin(2.0 * std::numbers::pi * lo * (std::exp(k * t) - 1.0) / k);
}

// Two kicks: a click, then a 55 Hz body falling in pitch and dying away, after a quiet start.
double Drum(int N, double Rate) {
  const int period = kFrames / 2;
  const int start = 1500;
  const int m = N % period - start;
  if (m < 0) return 0.0;
  const double t = m / Rate;
  const double body = std::sin(2.0 * std::numbers::pi * (55.0 * t + 40.0 * (1.0 - std::exp(-t * 30.0)) / 30.0));
  const double click = m < 40 ? ((m * 7919) % 13 - 6) / 6.0 : 0.0;
  return 28000.0 * std::exp(-t * 12.0) * body + 9000.0 * click;
}

double Square(int N, double Rate) { return std::fmod(N * 110.0 / Rate, 1.0) < 0.5 ? 32767.0 : -32768.0; }

enum class Signal { kQuietSweep, kMidSweep, kFullSweep, kDrum, kSilence, kSquare };
const Signal kSignals[] = {Signal::kQuietSweep, Signal::kMidSweep, Signal::kFullSweep,
                           Signal::kDrum, Signal::kSilence, Signal::kSquare};
const char* Name(Signal S) {
  switch (S) {
    case Signal::kQuietSweep: return "sweep at -30 dB";
    case Signal::kMidSweep: return "sweep at -10 dB";
    case Signal::kFullSweep: return "sweep at full scale";
    case Signal::kDrum: return "drum burst";
    case Signal::kSilence: return "silence";
    case Signal::kSquare: return "full-scale square";
  }
  return "";
}

double Sample(Signal S, int N, double Rate) {
  switch (S) {
    case Signal::kQuietSweep: return Sweep(N, Rate, 0.0316);
    case Signal::kMidSweep: return Sweep(N, Rate, 0.316);
    case Signal::kFullSweep: return Sweep(N, Rate, 1.0);
    case Signal::kDrum: return Drum(N, Rate);
    case Signal::kSilence: return 0.0;
    case Signal::kSquare: return Square(N, Rate);
  }
  return 0.0;
}

// The right channel differs from the left (a third of it, inverted and a little late), so
// the cross-mix and the mean that feeds the harmonic bass both show.
std::vector<std::int16_t> MakeInput(Signal S, double Rate, int Channels) {
  std::vector<std::int16_t> data(std::size_t(kFrames) * Channels);
  auto clip = [](double V) { return static_cast<std::int16_t>(std::clamp(std::lround(V), -32768L, 32767L)); };
  for (int f = 0; f < kFrames; ++f) {
    data[std::size_t(f) * Channels] = clip(Sample(S, f, Rate));
    if (Channels == 2) data[std::size_t(f) * 2 + 1] = clip(f < 37 ? 0.0 : -Sample(S, f - 37, Rate) / 3.0);
  }
  return data;
}

void SetSliders(EffectEngine& Engine, const SliderSet& S) {
  Engine.SetVolume(SliderToDb(S.volume));
  Engine.SetHarmBass(S.harmBass);
  Engine.SetHarmBassRange(S.harmBassRange);
  Engine.SetDrumBass(S.drumBass);
  Engine.SetDrumBassRange(S.drumBassRange);
  Engine.SetDry(S.dry);
  Engine.SetHarmTreble(S.harmTreble);
  Engine.SetHarmTrebleRange(S.harmTrebleRange);
  Engine.SetAmbience(S.ambience);
  Engine.SetAmbienceRange(S.ambienceRange);
  Engine.SetBoosted(S.boosted);
}

std::vector<std::int16_t> RunEngine(const SliderSet& S, const std::vector<std::int16_t>& In, int Channels,
                                    int Rate) {
  auto engine = std::make_unique<EffectEngine>();
  SetSliders(*engine, S);
  auto out = In;
  for (int f = 0; f < kFrames; f += 441) {
    const int n = std::min(441, kFrames - f);
    engine->Process(out.data() + std::size_t(f) * Channels, n, 16, Channels, Rate);
  }
  return out;
}

struct Curve {
  const char* what;
  SliderSet sliders;
  int channels;
  int rate;
};
void PrintTo(const Curve& C, std::ostream* Os) { *Os << C.what; }

class EffectCurve : public ::testing::TestWithParam<Curve> {};

TEST_P(EffectCurve, FollowsTheReferenceOnEverySignal) {
  const Curve& curve = GetParam();
  for (Signal s : kSignals) {
    SCOPED_TRACE(Name(s));
    const auto input = MakeInput(s, curve.rate, curve.channels);
    const auto expected = ReferenceChain(curve.sliders, curve.rate, curve.channels).Run(input);
    const auto got = RunEngine(curve.sliders, input, curve.channels, curve.rate);
    int worst = 0;
    std::size_t where = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const int diff = std::abs(int(got[i]) - int(expected[i]));
      if (diff > worst) {
        worst = diff;
        where = i;
      }
    }
    EXPECT_LE(worst, 1) << "sample " << where << ": engine " << got[where] << ", reference " << expected[where];
  }
}

// volume, harm bass, its range, drum bass, its range, dry, harm treble, its range, ambience,
// its range, Boosted.
INSTANTIATE_TEST_SUITE_P(
    Effects, EffectCurve,
    ::testing::Values(
        Curve{"dry_level", {50, 0, 0, 0, 0, 40, 0, 0, 0, 0, false}, 1, 44100},
        Curve{"harmonic_bass", {50, 70, 80, 0, 0, 100, 0, 0, 0, 0, false}, 1, 44100},
        Curve{"harmonic_bass_stereo_soft_drive", {50, 35, 10, 0, 0, 90, 0, 0, 0, 0, false}, 2, 44100},
        Curve{"drum_bass", {50, 0, 0, 80, 30, 100, 0, 0, 0, 0, false}, 1, 44100},
        Curve{"drum_bass_stereo_wide_corner", {50, 0, 0, 45, 90, 100, 0, 0, 0, 0, false}, 2, 44100},
        Curve{"treble_exciter_two_sample_delay", {50, 0, 0, 0, 0, 100, 60, 20, 0, 0, false}, 1, 44100},
        Curve{"treble_exciter_one_sample_delay", {50, 0, 0, 0, 0, 100, 90, 80, 0, 0, false}, 2, 44100},
        Curve{"ambience_mono", {50, 0, 0, 0, 0, 100, 0, 0, 80, 60, false}, 1, 44100},
        Curve{"ambience_stereo_cross_mix", {50, 0, 0, 0, 0, 100, 0, 0, 100, 20, false}, 2, 44100},
        Curve{"loud_volume_auto_gain", {80, 0, 0, 0, 0, 100, 0, 0, 0, 0, false}, 2, 44100},
        Curve{"boosted_output", {50, 0, 0, 0, 0, 100, 0, 0, 0, 0, true}, 2, 44100},
        Curve{"normal_preset_boosted", {72, 31, 50, 30, 50, 100, 50, 50, 0, 50, true}, 2, 44100},
        Curve{"everything_at_48000", {60, 60, 40, 60, 70, 80, 40, 30, 70, 90, true}, 2, 48000}),
    [](const auto& Info) { return std::string(Info.param.what); });

// The silent bypass against the full chain: a drum burst, a silence long enough for every
// tail (the reverb's included) to die away, then the burst again. The engine must rest
// during the silence, and its output must stay within one step of the reference throughout:
// a bypass that engaged while a tail could still reach an output step, or that left the
// auto gain or the limiter's envelope behind, shows in the silence or after it.
struct Silence {
  const char* what;
  SliderSet sliders;
  int channels;
  int silentFrames;
};
void PrintTo(const Silence& S, std::ostream* Os) { *Os << S.what; }

class SilentBypass : public ::testing::TestWithParam<Silence> {};

TEST_P(SilentBypass, RestsOnlyOnceTheTailsHaveDiedAndMatchesTheReferenceAcrossIt) {
  const Silence& c = GetParam();
  constexpr int kRate = 44100;
  const auto burst = MakeInput(Signal::kDrum, kRate, c.channels);
  std::vector<std::int16_t> input = burst;
  input.resize(input.size() + std::size_t(c.silentFrames) * c.channels, 0);
  input.insert(input.end(), burst.begin(), burst.end());
  const auto expected = ReferenceChain(c.sliders, kRate, c.channels).Run(input);

  auto engine = std::make_unique<EffectEngine>();
  SetSliders(*engine, c.sliders);
  auto got = input;
  const int frames = static_cast<int>(input.size()) / c.channels;
  // The burst starts quietly, so the engine may rest there too; what counts is the silence.
  const int silenceStart = kFrames, silenceEnd = kFrames + c.silentFrames;
  int firstRest = -1;
  for (int f = 0; f < frames; f += 441) {
    const int n = std::min(441, frames - f);
    engine->Process(got.data() + std::size_t(f) * c.channels, n, 16, c.channels, kRate);
    if (engine->Resting() && f >= silenceStart && firstRest < 0) firstRest = f;
  }
  ASSERT_GE(firstRest, silenceStart) << "the engine never came to rest in the silence";
  EXPECT_LT(firstRest, silenceEnd - 4410) << "the engine came to rest only at the end of the silence";
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::abs(int(got[i]) - int(expected[i])), 1)
        << "frame " << i / c.channels << ": engine " << got[i] << ", reference " << expected[i];
}

// volume, harm bass, its range, drum bass, its range, dry, harm treble, its range, ambience,
// its range, Boosted.
INSTANTIATE_TEST_SUITE_P(
    Tails, SilentBypass,
    ::testing::Values(
        Silence{"reverb_tail_stereo_boosted", {72, 60, 50, 60, 50, 100, 60, 50, 60, 20, true}, 2, 11 * 44100},
        Silence{"reverb_tail_mono", {50, 0, 0, 0, 0, 100, 0, 0, 100, 0, false}, 1, 7 * 44100},
        Silence{"filters_only_mono", {60, 70, 80, 80, 30, 100, 60, 20, 0, 0, false}, 1, 2 * 44100},
        Silence{"loud_volume_auto_gain_stereo", {100, 35, 10, 0, 0, 90, 0, 0, 0, 0, true}, 2, 2 * 44100}),
    [](const auto& Info) { return std::string(Info.param.what); });

}  // namespace
