/*
 * Tests EffectEngine, which processes interleaved 16-bit audio in place and reports frame counts,
 * gains and latency. Most cases start from an identity setup where only the limiter acts: a
 * 512-frame delay and a settled gain of 512/511, truncated toward zero. The file checks that setup
 * exactly, along with the volume ramp, the auto gain, clearing on power off, ClearStream, latency,
 * the buffers that pass through unprocessed, extra channels, and concurrent use from audio threads
 * and a window thread.
 */
#include "plugin/effect_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "plugin/signals.h"
#include "support/test_names.h"

namespace {

// Every effect at 0, Dry Signal at 100 and the volume lowered from the built-in +20 dB to
// 0 dB, so nothing but the limiter touches the audio.
std::unique_ptr<EffectEngine> IdentityEngine() {
  auto engine = std::make_unique<EffectEngine>();
  engine->SetVolume(SliderToDb(50));
  engine->SetHarmBass(0);
  engine->SetDrumBass(0);
  engine->SetDry(100);
  engine->SetHarmTreble(0);
  engine->SetAmbience(0);
  return engine;
}

// Feeds Data in chunks of Frames frames, the last one shorter, and asserts that each Process call
// returns its chunk's frame count. For example, 4096 frames in chunks of 300 make 13 full chunks
// and one of 196. A failed assert only leaves this helper.
void ProcessInBuffers(EffectEngine& Engine, std::vector<std::int16_t>& Data, int Channels,
                      int Rate, int Frames = 441) {
  const int total = static_cast<int>(Data.size()) / Channels;
  for (int f = 0; f < total; f += Frames) {
    const int n = std::min(Frames, total - f);
    ASSERT_EQ(n, Engine.Process(Data.data() + f * Channels, n, 16, Channels, Rate));
  }
}

// Each integer slider position must come back unchanged after the trip through dB, linear gain and
// dB again, so no rounding in the conversions shifts a step.
TEST(DbToSlider, SurvivesTheGainRoundTripAtEveryStep) {
  for (int v = 0; v <= 100; ++v)
    EXPECT_EQ(v, DbToSlider(GainToDb(DbToGain(SliderToDb(v))))) << "slider " << v;
}

struct Road {
  int channels;
  int rate;
};
void PrintTo(const Road& R, std::ostream* Os) { *Os << R.channels << " ch at " << R.rate; }

class IdentityRoad : public ::testing::TestWithParam<Road> {};

// Output sample i equals input sample i minus 512 frames, scaled by 512/511 and truncated. For
// example, an input of 20000 becomes 20039.14, and so 20039; -20000 becomes -20039. The first 512
// frames are zero.
TEST_P(IdentityRoad, OnlyTheLimiterDelayAndItsSettledGainRemain) {
  const auto [channels, rate] = GetParam();
  auto engine = IdentityEngine();
  const auto input = plugintest::Sines(rate, channels, 4096, {{440.0, 20000.0}, {97.0, 5000.0}});
  auto data = input;
  ProcessInBuffers(*engine, data, channels, rate, 300);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::size_t delay = 512 * static_cast<std::size_t>(channels);
    const double expected = i < delay ? 0.0 : std::trunc(input[i - delay] * 512.0 / 511.0);
    ASSERT_EQ(expected, data[i]) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, IdentityRoad,
                         ::testing::Values(Road{1, 44100}, Road{2, 44100}, Road{1, 48000},
                                           Road{2, 48000}));

// Here GetVolume reports the +20 dB target at once while the applied product rises. One hundred
// buffers of 441 frames at 44100 Hz make one second, so the product stands at 1 dB. Lowering to -6
// dB then takes full effect within a single buffer.
TEST(EffectEngine, RaisingTheVolumeRisesOneDbPerSecondAndLoweringActsAtOnce) {
  auto engine = IdentityEngine();
  auto quiet = plugintest::Sines(44100, 2, 441, {{440.0, 1000.0}});
  auto data = quiet;
  ProcessInBuffers(*engine, data, 2, 44100);
  EXPECT_DOUBLE_EQ(1.0, engine->GetGainProduct());

  engine->SetVolume(SliderToDb(100));
  EXPECT_DOUBLE_EQ(DbToGain(20.0), engine->GetVolume());
  for (int buffer = 0; buffer < 100; ++buffer) {
    data = quiet;
    ProcessInBuffers(*engine, data, 2, 44100);
  }
  EXPECT_NEAR(1.0, GainToDb(engine->GetGainProduct()), 1e-6) << "one second after the raise";

  engine->SetVolume(-6.0);
  data = quiet;
  ProcessInBuffers(*engine, data, 2, 44100);
  EXPECT_NEAR(-6.0, GainToDb(engine->GetGainProduct()), 1e-9);
}

// Four one-second buffers of a 1000 Hz tone at 30000 are played at +12 dB, which would put the
// peaks near 120000. The bounds check that the auto gain has pulled them back below the input
// level without overshooting far below it.
TEST(EffectEngine, SustainedPeaksPullTheAutoGainTowardTheCeiling) {
  auto engine = IdentityEngine();
  engine->SetVolume(12.0);
  for (int second = 0; second < 4; ++second) {
    auto data = plugintest::Sines(44100, 1, 44100, {{1000.0, 30000.0}}, second * 44100);
    ProcessInBuffers(*engine, data, 1, 44100);
  }
  // +12 dB would put the peaks near 120000; the auto gain settles them just above 29000,
  // where the pull of the peaks balances the 1 dB/s rise in between.
  const double peak = 30000.0 * engine->GetGainProduct();
  EXPECT_LT(peak, 30000.0);
  EXPECT_GT(peak, 28500.0);
}

// Power off must empty the 512-frame delay line. After the restart the first 1024 stereo samples
// are silent, and frame 600, which is past the delay, carries the new tone.
TEST(EffectEngine, PowerOffClearsTheDelaySoTheRestartIsSilentNotStale) {
  auto engine = IdentityEngine();
  auto data = plugintest::Sines(44100, 2, 2048, {{440.0, 20000.0}});
  ProcessInBuffers(*engine, data, 2, 44100);
  engine->SetPower(false);
  EXPECT_FALSE(engine->GetPower());
  engine->SetPower(true);
  data = plugintest::Sines(44100, 2, 1024, {{440.0, 20000.0}});
  ProcessInBuffers(*engine, data, 2, 44100);
  for (int i = 0; i < 512 * 2; ++i) ASSERT_EQ(0, data[i]) << "sample " << i;
  EXPECT_NE(0, data[600 * 2]);
}

// An engine with every effect in use (ambience and Boosted among them), driven by loud noise
// that pulls its auto gain down and fills its lines, then cleared, renders the next signal as
// an engine that never heard the noise renders it.
TEST(EffectEngine, ClearStreamRendersTheNextBufferAsANewEngineWould) {
  // Both engines get identical settings, so the only difference between them is the noise the
  // first one processed.
  const auto setUp = [](EffectEngine& E) {
    E.SetVolume(SliderToDb(72));
    E.SetHarmBass(31);
    E.SetDrumBass(30);
    E.SetDry(100);
    E.SetHarmTreble(50);
    E.SetHarmTrebleRange(30);
    E.SetAmbience(60);
    E.SetAmbienceRange(70);
    E.SetBoosted(true);
  };
  EffectEngine heard;
  setUp(heard);
  std::vector<std::int16_t> noise(2 * 44100);
  // A fixed seed makes this linear congruential noise the same on every run; its top 16 bits
  // become each sample.
  std::uint32_t seed = 99;
  for (auto& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::int16_t>(seed >> 16);
  }
  ProcessInBuffers(heard, noise, 2, 44100);
  heard.ClearStream();
  EffectEngine fresh;
  setUp(fresh);

  // Silence, then a tone.
  auto signal = plugintest::Sines(44100, 2, 8192, {{330.0, 12000.0}});
  // The first 4096 frames are zeroed so the tone starts after silence, and any leftover tail from
  // the noise would show there.
  std::fill(signal.begin(), signal.begin() + 2 * 4096, std::int16_t{0});
  auto fromHeard = signal, fromFresh = signal;
  ProcessInBuffers(heard, fromHeard, 2, 44100);
  ProcessInBuffers(fresh, fromFresh, 2, 44100);
  // The two outputs must match exactly, sample for sample, and not just within one step.
  ASSERT_EQ(fromFresh, fromHeard);
  for (int i = 0; i < 2 * 4096; ++i) ASSERT_EQ(0, fromHeard[i]) << "the silent start, sample " << i;
}

// The delay the engine states is where a single click comes out: the limiter's look-ahead,
// and the exciter's delay of the dry path (one sample, two when its shape T is above 0),
// stated as soon as the settings are set.
TEST(EffectEngine, TheStatedLatencyIsWhereAClickComesOut) {
  // Each case pairs the treble and range settings with the latency expected: 512 with the exciter
  // off, 513 for the 50/50 and 50/100 cases, and 514 for the 50/49 and 80/0 cases.
  struct Case {
    std::int32_t treble, range, latency;
  };
  for (const Case c : {Case{0, 0, 512}, Case{50, 50, 513}, Case{50, 100, 513}, Case{50, 49, 514},
                       Case{80, 0, 514}}) {
    SCOPED_TRACE("treble " + std::to_string(c.treble) + ", range " + std::to_string(c.range));
    auto engine = IdentityEngine();
    engine->SetHarmTreble(c.treble);
    engine->SetHarmTrebleRange(c.range);
    // Latency is read before any Process call, so it must follow from the settings alone.
    EXPECT_EQ(c.latency, engine->Latency());
    std::vector<std::int16_t> data(2048);
    // A lone click at sample 300 of a mono buffer should come out loudest at 300 plus the stated
    // latency.
    data[300] = 9000;
    ProcessInBuffers(*engine, data, 1, 44100, 256);
    const auto loudest = std::max_element(data.begin(), data.end(),
                                          [](int a, int b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(300 + c.latency, loudest - data.begin());
  }
}

// Describes a buffer the engine must not process: its frame count, bits per sample, channels,
// rate, and the value Process should return.
struct Refused {
  const char* what;
  std::int32_t numsamples, bps, nch, srate, result;
  bool nullBuffer;
};
void PrintTo(const Refused& R, std::ostream* Os) { *Os << R.what; }

class RefusedBuffer : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedBuffer, PassesUntouched) {
  const Refused r = GetParam();
  auto engine = IdentityEngine();
  engine->SetAmbience(100);
  engine->SetHarmBass(100);
  auto data = plugintest::Sines(44100, 2, 64, {{1000.0, 30000.0}});
  const auto before = data;
  // A refused buffer returns its frame count, or 0 when the count is zero or negative, even with a
  // null pointer, and the data stays byte for byte as it was.
  EXPECT_EQ(r.result, engine->Process(r.nullBuffer ? nullptr : data.data(), r.numsamples, r.bps,
                                      r.nch, r.srate));
  EXPECT_EQ(before, data);
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, RefusedBuffer,
    ::testing::Values(Refused{"8-bit", 64, 8, 2, 44100, 64, false},
                      Refused{"24-bit", 42, 24, 2, 44100, 42, false},
                      Refused{"no channels", 64, 16, 0, 44100, 64, false},
                      Refused{"rate 0", 64, 16, 2, 0, 64, false},
                      Refused{"negative rate", 64, 16, 2, -44100, 64, false},
                      Refused{"rate 10 Hz", 64, 16, 2, 10, 64, false},
                      Refused{"absurd rate", 64, 16, 2, 1000000000, 64, false},
                      Refused{"zero frames", 0, 16, 2, 44100, 0, false},
                      Refused{"negative frames", -5, 16, 2, 44100, 0, false},
                      Refused{"null buffer", 64, 16, 2, 44100, 64, true}),
    [](const auto& Info) { return testsupport::TestNameOf(Info.param.what); });

// Builds four-channel frames from a stereo tone, filling channels three and four with constants.
// From frame 512 on, the first two channels must carry the delayed, scaled tone and the other two
// their constants unchanged.
TEST(EffectEngine, MoreThanTwoChannelsProcessesTheFirstTwoOfEachFrame) {
  auto engine = IdentityEngine();
  constexpr int kFrames = 2048;
  const auto stereo = plugintest::Sines(44100, 2, kFrames, {{440.0, 20000.0}});
  std::vector<std::int16_t> data(kFrames * 4);
  for (int f = 0; f < kFrames; ++f) {
    data[f * 4] = stereo[f * 2];
    data[f * 4 + 1] = stereo[f * 2 + 1];
    data[f * 4 + 2] = 1234;
    data[f * 4 + 3] = -4321;
  }
  ASSERT_EQ(kFrames, engine->Process(data.data(), kFrames, 16, 4, 44100));
  for (int f = 512; f < kFrames; ++f) {
    ASSERT_EQ(std::trunc(stereo[(f - 512) * 2] * 512.0 / 511.0), data[f * 4]) << f;
    ASSERT_EQ(1234, data[f * 4 + 2]);
    ASSERT_EQ(-4321, data[f * 4 + 3]);
  }
}

// Two hosts' audio threads and a window thread moving every control at once. The sanitizers
// see any out-of-range index or torn state; the output must stay inside 16 bits.
TEST(EffectEngine, WindowChangesAndTwoAudioThreadsDoNotCollide) {
  auto engine = IdentityEngine();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  auto audio = [&](int Rate) {
    while (!stop.load()) {
      auto data = plugintest::Sines(Rate, 2, 256, {{60.0, 30000.0}, {3000.0, 2000.0}});
      engine->Process(data.data(), 256, 16, 2, Rate);
      for (auto s : data)
        if (s > 32750 || s < -32750) bad.fetch_add(1);
    }
  };
  std::thread first(audio, 44100);
  std::thread second(audio, 22050);
  for (int round = 0; round < 300; ++round) {
    // The value steps through 0 to 100 in a scattered order; for example, round 3 gives 111 mod
    // 101, which is 10.
    const int v = (round * 37) % 101;
    engine->SetVolume(SliderToDb(v));
    engine->SetHarmBass(v);
    engine->SetHarmBassRange(100 - v);
    engine->SetDrumBass(v);
    engine->SetDrumBassRange(v);
    engine->SetDry(100 - v);
    engine->SetHarmTreble(v);
    engine->SetHarmTrebleRange(v);
    engine->SetAmbience(round % 3 == 0 ? 0 : v);
    engine->SetAmbienceRange(v);
    engine->SetBoosted(round % 2 == 0);
    // Power drops every fifth round and comes back at once, so the clearing races with the audio
    // threads' Process calls.
    engine->SetPower(round % 5 != 0);
    engine->SetPower(true);
    (void)engine->GetGainProduct();
    std::this_thread::yield();
  }
  // Tells both audio loops to stop, and the joins wait for their last buffers before the count of
  // out-of-range samples is checked.
  stop = true;
  first.join();
  second.join();
  EXPECT_EQ(0, bad.load());
}

}  // namespace
