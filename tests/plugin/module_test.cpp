// The built plug-in library, loaded the way a host loads it, driven through its records.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "outside/include/dsp_module.h"
#include "platform/win/registry.h"
#include "plugin/effect_engine.h"
#include "plugin/settings.h"
#include "plugin/signals.h"
#include "plugin/stored_settings.h"
#include "support/loaded_library.h"

namespace {

using plugintest::BandPower;
using plugintest::Db;
using plugintest::Sines;
using plugintest::StoredDword;

// Volume at 0 dB, every effect off, the dry signal at full level.
constexpr TParameterValues kAllOff = {50, 0, 50, 0, 50, 100, 0, 50, 0, 50};
// Every slider at 100, so every effect is on at full strength.
constexpr TParameterValues kAllMax = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100};

// Writes the sliders, the switch and the gain derived from the volume slider to the store, where
// the module reads them when it is initialised.
void StoreSettings(const TParameterValues& Values, bool Boosted) {
  TPluginSettings settings;
  settings.Sliders = Values;
  settings.Boosted = Boosted;
  ASSERT_TRUE(SaveSettings(settings, DbToGain(SliderToDb(Values[0]))));
}

class PluginLibrary : public testsupport::TLoadedLibrary {
 public:
  // Looks up the header entry of the library at PLUGIN_MODULE_PATH. If the entry or header is
  // missing, Header and Module stay null so tests can assert on them.
  PluginLibrary() : TLoadedLibrary(PLUGIN_MODULE_PATH) {
    const winampDSPGetHeaderType entry = Function("winampDSPGetHeader2");
    header_ = entry != nullptr ? entry() : nullptr;
    module_ = header_ != nullptr ? header_->getModule(0) : nullptr;
  }

  winampDSPHeader* Header() const { return header_; }
  winampDSPModule* Module() const { return module_; }

  // Feeds Data in 16-bit blocks of Frames frames, the last block possibly shorter, and sums the
  // frame counts the module returns. Block sizes such as 700 or 441 keep buffer edges off the
  // 512-frame delay.
  int32_t Modify(std::vector<int16_t>& Data, int Channels, int Rate, int Frames = 1024) {
    const int total = static_cast<int>(Data.size()) / Channels;
    int32_t returned = 0;
    for (int f = 0; f < total; f += Frames) {
      const int n = std::min(Frames, total - f);
      returned += module_->ModifySamples(module_, Data.data() + f * Channels, n, 16, Channels, Rate);
    }
    return returned;
  }

 private:
  winampDSPHeader* header_ = nullptr;
  winampDSPModule* module_ = nullptr;
};

// The library loaded and its module initialised with Values in the store.
class Session {
 public:
  // The settings are stored before Init, so Init starts from them. initResult_ stays −1 when there
  // is no module.
  Session(const TParameterValues& Values, bool Boosted) {
    StoreSettings(Values, Boosted);
    if (lib_.Module() != nullptr) initResult_ = lib_.Module()->Init(lib_.Module());
  }
  ~Session() {
    if (lib_.Module() != nullptr) lib_.Module()->Quit(lib_.Module());
  }
  bool Ready() const { return lib_.Module() != nullptr && initResult_ == 0; }
  PluginLibrary& Lib() { return lib_; }

 private:
  PluginLibrary lib_;
  int32_t initResult_ = -1;
};

// Version 0x20, a single module at index 0, and no export of internal symbols such as mangled C++
// names or the platform registry call.
TEST(PluginModule, ExportsOnlyItsEntriesAndHandsOutOneModule) {
  PluginLibrary lib;
  ASSERT_NE(nullptr, lib.Handle()) << ::dlerror();
  ASSERT_NE(nullptr, lib.Header());
  EXPECT_EQ(0x20, lib.Header()->version);
  EXPECT_STREQ("Vivifier v0.17", lib.Header()->description);
  ASSERT_NE(nullptr, lib.Module());
  EXPECT_STREQ("Vivifier 0.17", lib.Module()->description);
  EXPECT_EQ(nullptr, lib.Header()->getModule(1));
  EXPECT_EQ(nullptr, lib.Header()->getModule(-1));
  const winampDSPGetStreamType stream = lib.Function("winampDSPGetStream");
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(DSP_STREAM_VERSION, stream()->version);
  for (const char* hidden : {"winampDSPGetHeader", "MMPlugInDSPGetHeader", "_Z8DbToGaind", "LoadSettings",
                             "_Z12LoadSettingsR15TPluginSettings", "RegCreateKeyEx"})
    EXPECT_EQ(nullptr, ::dlsym(lib.Handle(), hidden)) << hidden;
}

TEST(PluginModule, RunsTwoFullLifecyclesAcrossReloads) {
  for (int round = 0; round < 2; ++round) {
    Session session(kAllOff, false);
    ASSERT_TRUE(session.Ready());
    auto data = Sines(44100, 2, 4096, {{440.0, 8000.0}});
    EXPECT_EQ(4096, session.Lib().Modify(data, 2, 44100));
  }
}

TEST(PluginModule, AllEffectsOffLeavesTheLimiterDelayAndGainOnly) {
  for (int channels : {1, 2}) {
    Session session(kAllOff, false);
    ASSERT_TRUE(session.Ready());
    const auto input = Sines(44100, channels, 8192, {{440.0, 20000.0}, {60.0, 6000.0}});
    auto data = input;
    session.Lib().Modify(data, channels, 44100, 700);
    // The limiter's 512-frame delay zeroes the first 512 · channels samples. After that each
    // sample is its input 512 frames earlier, times 512/511 and truncated.
    const std::size_t delay = 512 * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < data.size(); ++i) {
      const double expected = i < delay ? 0.0 : std::trunc(input[i - delay] * 512.0 / 511.0);
      ASSERT_EQ(expected, data[i]) << channels << " channels, sample " << i;
    }
  }
}

TEST(PluginModule, BuffersItDoesNotProcessComeBackUntouched) {
  Session session(kAllMax, true);
  ASSERT_TRUE(session.Ready());
  winampDSPModule* m = session.Lib().Module();
  auto data = Sines(44100, 2, 256, {{1000.0, 30000.0}});
  const auto before = data;
  // A depth of 8 bits, a rate of 0, zero or negative frame counts and a null buffer each leave the
  // data untouched. The module returns the frame count, or 0 for the non-positive counts.
  EXPECT_EQ(256, m->ModifySamples(m, data.data(), 256, 8, 2, 44100));
  EXPECT_EQ(256, m->ModifySamples(m, data.data(), 256, 16, 2, 0));
  EXPECT_EQ(0, m->ModifySamples(m, data.data(), 0, 16, 2, 44100));
  EXPECT_EQ(0, m->ModifySamples(m, data.data(), -3, 16, 2, 44100));
  EXPECT_EQ(256, m->ModifySamples(m, nullptr, 256, 16, 2, 44100));
  EXPECT_EQ(before, data);
}

// Power of the band below 150 Hz over the power from 2 kHz up, on the last second of four
// of a 60 Hz plus 5 kHz input. Auto gain and limiter act on both bands alike.
double BassOverTreble(const TParameterValues& Values) {
  Session session(Values, false);
  EXPECT_TRUE(session.Ready());
  std::vector<int16_t> last;
  for (int second = 0; second < 4; ++second) {
    // The fourth argument offsets the sine phase so the four seconds form one continuous stream.
    last = Sines(44100, 2, 44100, {{60.0, 3000.0}, {5000.0, 3000.0}}, second * 44100);
    session.Lib().Modify(last, 2, 44100);
  }
  return BandPower(last, 2, 0, 44100, 20.0, 140.0, 10.0) /
         BandPower(last, 2, 0, 44100, 2000.0, 20000.0, 1000.0);
}

struct EffectCase {
  const char* what;
  int slider;  // index of the effect's slider
  bool bass;   // a bass effect, else the treble exciter
};
void PrintTo(const EffectCase& C, std::ostream* Os) { *Os << C.what; }

class EffectSpectrum : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectSpectrum, ShiftsTheBalanceTowardItsBand) {
  const EffectCase c = GetParam();
  TParameterValues on = kAllOff;
  on[c.slider] = 100;
  // Bass over treble in dB with the one effect at 100, against all effects off.
  const double shift = Db(BassOverTreble(on) / BassOverTreble(kAllOff));
  if (c.bass)
    EXPECT_GT(shift, 6.0);
  else
    EXPECT_LT(shift, -6.0);
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectSpectrum,
                         ::testing::Values(EffectCase{"HarmBass", 1, true}, EffectCase{"DrumBass", 3, true},
                                           EffectCase{"HarmTreble", 6, false}),
                         [](const auto& Info) { return std::string(Info.param.what); });

TEST(PluginModule, AmbienceLeavesATailAfterTheInputStops) {
  for (int ambience : {0, 100}) {
    TParameterValues values = kAllOff;
    values[8] = ambience;
    Session session(values, false);
    ASSERT_TRUE(session.Ready());
    auto burst = Sines(44100, 2, 22050, {{1000.0, 8000.0}});
    session.Lib().Modify(burst, 2, 44100);
    std::vector<int16_t> silence(44100 * 2, 0);
    session.Lib().Modify(silence, 2, 44100);
    int tail = 0;
    // Skips the first 2000 frames of silence, so the burst has left the 512-frame delay; only a
    // reverb tail can remain.
    for (std::size_t i = 2 * 2000; i < silence.size(); ++i) tail = std::max(tail, std::abs(int(silence[i])));
    if (ambience == 0)
      EXPECT_EQ(0, tail);
    else
      EXPECT_GT(tail, 20);
  }
}

class Overdrive : public ::testing::TestWithParam<bool> {};

TEST_P(Overdrive, TwelveDbOverFullScaleStaysBelowItWithoutWrapping) {
  TParameterValues values = kAllOff;
  // Slider 80 gives 0.4 · 80 − 20 = 12 dB.
  values[0] = 80;  // +12 dB
  Session session(values, GetParam());
  ASSERT_TRUE(session.Ready());
  const auto input = Sines(44100, 2, 44100, {{1000.0, 32000.0}});
  auto data = input;
  session.Lib().Modify(data, 2, 44100, 441);
  int peak = 0;
  // Each output is compared with the input 512 frames earlier. Where that input is loud, the same
  // sign shows the output did not wrap around 16 bits.
  for (std::size_t i = 512 * 2; i < data.size(); ++i) {
    const int in = input[i - 512 * 2];
    const int out = data[i];
    peak = std::max(peak, std::abs(out));
    ASSERT_LE(std::abs(out), 32750) << i;
    if (std::abs(in) > 16000) {
      ASSERT_EQ(in > 0, out > 0) << "sign flipped at " << i;
    }
  }
  EXPECT_GT(peak, 20000) << "limited, not muted";
}

INSTANTIATE_TEST_SUITE_P(PlainAndBoosted, Overdrive, ::testing::Bool());

struct Hostile {
  const char* what;
  int rate;
  int channels;
  int kind;  // 0 full-scale square, 1 DC high, 2 DC low, 3 silence
  bool boosted;
};
void PrintTo(const Hostile& H, std::ostream* Os) { *Os << H.what; }

class HostileInput : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileInput, StaysInsideSixteenBitsAndRecovers) {
  const Hostile h = GetParam();
  Session session(kAllMax, h.boosted);
  ASSERT_TRUE(session.Ready());
  std::vector<int16_t> data(static_cast<std::size_t>(h.rate) * h.channels);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::size_t frame = i / h.channels;
    switch (h.kind) {
      // A full-scale square with a half period of rate/200 frames.
      case 0: data[i] = (frame / (h.rate / 200)) % 2 ? 32767 : -32768; break;
      case 1: data[i] = 32767; break;
      case 2: data[i] = -32768; break;
      default: data[i] = 0; break;
    }
  }
  const auto input = data;
  EXPECT_EQ(h.rate, session.Lib().Modify(data, h.channels, h.rate));
  int lastPeak = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    ASSERT_LE(std::abs(int(data[i])), 32750) << i;
    if (i > data.size() * 3 / 4) lastPeak = std::max(lastPeak, std::abs(int(data[i])));
  }
  // All effects at full strength must still turn zero input into zero output.
  if (h.kind == 3) {
    EXPECT_EQ(input, data) << "silence stays silent";
  }
  if (h.kind == 0) {
    EXPECT_GT(lastPeak, 1000) << "a square keeps sounding";
  }
  // A NaN or a runaway state would leave the engine mute or stuck afterwards.
  auto after = Sines(h.rate, h.channels, h.rate, {{h.rate / 40.0, 8000.0}});
  session.Lib().Modify(after, h.channels, h.rate);
  int peak = 0;
  for (std::size_t i = after.size() / 2; i < after.size(); ++i) peak = std::max(peak, std::abs(int(after[i])));
  EXPECT_GT(peak, 1000);
  EXPECT_LE(peak, 32750);
}

// Names live in a static vector so the c_str pointers outlive this call. The pointers are taken
// only after every push_back, because growth may move the strings. 3 rates × 2 layouts × 4 kinds ×
// 2 switch positions give 48 cases.
std::vector<Hostile> HostileCases() {
  static const char* const kinds[] = {"square", "dc_high", "dc_low", "silence"};
  static std::vector<std::string> names;
  std::vector<Hostile> cases;
  for (int rate : {8000, 44100, 96000})
    for (int channels : {1, 2})
      for (int kind = 0; kind < 4; ++kind)
        for (bool boosted : {false, true}) {
          names.push_back(std::string(kinds[kind]) + "_" + std::to_string(rate) + "_" +
                          std::to_string(channels) + "ch" + (boosted ? "_boosted" : ""));
          cases.push_back({nullptr, rate, channels, kind, boosted});
        }
  for (std::size_t i = 0; i < cases.size(); ++i) cases[i].what = names[i].c_str();
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, HostileInput, ::testing::ValuesIn(HostileCases()),
                         [](const auto& Info) { return std::string(Info.param.what); });

// Through the stream entry a host learns the module's delay (the limiter's 512 frames and
// the exciter's one of "Normal") and clears it: a render after noise and a clear is the
// render of a module that heard nothing before.
TEST(PluginModule, TheStreamEntryStatesTheDelayAndClearsWhatEarlierBuffersLeft) {
  Session session(kNormalValues, false);
  ASSERT_TRUE(session.Ready());
  winampDSPModule* m = session.Lib().Module();
  const winampDSPGetStreamType entry = session.Lib().Function("winampDSPGetStream");
  ASSERT_NE(nullptr, entry);
  const winampDSPStream* stream = entry();
  // 512 limiter frames plus one exciter frame at 44100 Hz.
  EXPECT_EQ(513, stream->Latency(m, 44100));

  auto song = Sines(44100, 2, 8192, {{220.0, 9000.0}});
  std::fill(song.begin(), song.begin() + 2 * 2048, int16_t{0});
  auto first = song;
  // Clearing before the first render too puts both renders on the same starting state.
  stream->Clear(m);
  session.Lib().Modify(first, 2, 44100);
  auto noise = Sines(44100, 2, 44100, {{55.0, 30000.0}, {7000.0, 12000.0}});
  session.Lib().Modify(noise, 2, 44100);
  auto second = song;
  stream->Clear(m);
  session.Lib().Modify(second, 2, 44100);
  EXPECT_EQ(first, second);
  // The 2048 silent leading frames exceed the 513-frame delay, so no earlier noise may leak
  // through.
  EXPECT_TRUE(std::all_of(second.begin(), second.begin() + 2 * 2048, [](int16_t v) { return v == 0; }));
}

// A second host in the same process shares the module: its Quit must not save or tear down
// while the first host still runs, and processing goes on in between.
TEST(PluginModule, InitIsCountedSoOnlyTheLastQuitSaves) {
  StoreSettings(kAllOff, false);
  PluginLibrary first;
  PluginLibrary second;
  ASSERT_NE(nullptr, first.Module());
  // Loading the same library twice in one process returns the same module record.
  ASSERT_EQ(first.Module(), second.Module()) << "one library, one module record";
  winampDSPModule* m = first.Module();
  ASSERT_EQ(0, m->Init(m));
  ASSERT_EQ(0, m->Init(m));
  HKEY key = plugintest::OpenSettingsKey();
  // Puts 77 into the store behind the running module's back to show whether a Quit saves over it.
  ASSERT_TRUE(plugintest::PutDword(key, "Harm Bass", 77));
  RegCloseKey(key);
  m->Quit(m);
  EXPECT_EQ(77, StoredDword("Harm Bass")) << "the first Quit saved over the store";
  auto data = Sines(44100, 2, 2048, {{440.0, 8000.0}});
  EXPECT_EQ(2048, first.Modify(data, 2, 44100));
  m->Quit(m);
  // The second Quit balances the second Init and saves the module's running value 0 over the 77.
  EXPECT_EQ(0, StoredDword("Harm Bass")) << "the last Quit saves what the module runs on";
  EXPECT_EQ(50, StoredDword("Volume"));
  m->Quit(m);  // one Quit too many is ignored
}

}  // namespace
