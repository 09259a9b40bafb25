// The main window's analyzer: its 32 bands, how a trigger of the input connector maps the
// hidden full spectrum onto them, the average bars, the overload read-out, and the analyzer
// set-up window whose controls reach the displays.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "app/windows/analyzer_setup_form.h"
#include "app/logic/average_bar.h"
#include "app/windows/main_form.h"
#include "app/support/band_layout_cases.h"
#include "app/support/program_fixture.h"
#include "displays/level.h"
#include "displays/spectrum.h"
#include "engine/peak_detect.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/graphics.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/level_scale.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/timer.h"
#include "platform/forms/wheel_switch.h"
#include "platform/win/types.h"

namespace {

using namespace apptest;

// A started program with the analyzer's band layout in place and no audio running.
class Analyzer : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = std::make_unique<TProgramRun>();
    run_->Start();
  }
  TForm1* Main() const { return run_->Main(); }

  TProgramFolders folders_;
  std::unique_ptr<TProgramRun> run_;
};

TEST_F(Analyzer, TheBandsFrom20HzTo20KHzLieAThirdOfAnOctaveApartWithTheLastAbove20KHz) {
  // The first showing laid them out with (20, 20000, 50).
  const TAnalyzerLayoutCase& want = kAnalyzerLayout;
  for (int i = 0; i < kAnalyzerBandCount; ++i) {
    EXPECT_EQ(want.Centre[i], Main()->AnalyzerCentre(i)) << "band " << i;
    EXPECT_EQ(want.Lower[i], Main()->AnalyzerLower(i)) << "band " << i;
    EXPECT_EQ(want.Upper[i], Main()->AnalyzerUpper(i)) << "band " << i;
  }
}

TEST_F(Analyzer, ATriggerMapsTheHiddenSpectrumOntoTheBandsAndNamesTheLoudest) {
  TForm1* m = Main();
  // The input detector knows the chain's format once the chain runs; here it is given.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  m->MMPeakDetect2->SetWaveFormat(&format);
  ASSERT_EQ(46, m->MMPeakDetect2->FrequencyToBin(1000));

  auto& q = m->q_spec->Values;
  std::fill(q.begin(), q.end(), 0);
  const std::array<int, 8> lowest = {11, 21, 32, 43, 54, 65, 76, 87};
  std::copy(lowest.begin(), lowest.end(), q.begin());
  q[46] = 5000;   // 1 kHz: inside band 17 (941 .. 1066 Hz, bins 43 .. 49)
  q[47] = 4000;   // a smaller bar in the same band
  q[900] = 301;   // 19.4 kHz: band 30 (bins 872 .. 988)
  m->MMLevelInL->Reading().PeakHistory.fill(10000);
  m->MMLevelInR->Reading().PeakHistory.fill(0);
  m->MMConnector2Trigger();

  const auto& v = m->spec->Values;
  // Each band shows the power of the bars nearest to a frequency of its reach (from the
  // midpoint with the centre below to the midpoint with the one above; bars 21.5 Hz apart),
  // as a bar value: the root of their summed squares over the Blackman window's noise
  // bandwidth, 1.7268 bars. So the narrow low bands share bars; the first shows half of the
  // second.
  auto power = [&q](std::initializer_list<int> Bars) {
    double p = 0;
    for (int j : Bars) p += static_cast<double>(q[j]) * q[j];
    return std::sqrt(p / 1.7268);
  };
  const double low[] = {power({1}) / 2, power({1}),    power({1, 2}),    power({2}),   power({2, 3}),
                        power({3}),     power({3, 4}), power({4, 5}),    power({5, 6, 7}), power({7, 8})};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(low[i], v[i], 1.0) << "band " << i;
  for (int i = 10; i <= 29; ++i) EXPECT_NEAR(i == 17 ? power({46, 47}) : 0, v[i], 1.0) << "band " << i;
  EXPECT_NEAR(power({900}), v[30], 1.0);
  EXPECT_EQ(v[30] / 2, v[31]) << "half of band 30";
  EXPECT_TRUE(m->spec->GetEnabled());
  EXPECT_EQ(1000, m->spec->PeakFreq);
  // The input average bars follow the input level bars' peak history.
  EXPECT_EQ(7063, m->MMLevel5->LastPeak());
  EXPECT_EQ(0, m->MMLevel6->LastPeak());

  // The first of two equal loudest bands wins.
  q[900] = 10000;
  q[46] = 10000;
  q[47] = 0;
  m->MMConnector2Trigger();
  EXPECT_EQ(1000, m->spec->PeakFreq);

  // Stopping clears every band, the last one included.
  m->ClearSpectrumPeaks();
  for (int i = 0; i < kAnalyzerBandCount; ++i) EXPECT_EQ(0, v[i]) << "band " << i;
  EXPECT_EQ(1, m->spec->GetNumPeaks());
}

// --- Tones on the analyzer ---------------------------------------------------------------

constexpr int kRate = 44100;
// -6 dBFS.
constexpr double kToneAmplitude = 16384;

// The bars' values are smoothed magnitudes: in dB of the unit, silence far below.
double ValueToDb(std::int32_t Value) { return Value > 0 ? 20 * std::log10(static_cast<double>(Value)) : -200; }

// What the analyzer shows for Pcm (16-bit stereo at 44.1 kHz) fed to the hidden full
// spectrum block by block from a fresh start: its 32 bands in dB of the display's scale.
std::array<double, kAnalyzerBandCount> Shown(TForm1* m, const std::vector<std::uint8_t>& Pcm) {
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
  m->MMPeakDetect2->SetWaveFormat(&format);
  m->q_spec->AssignWaveFormat(&format);
  m->q_spec->ResetData();
  const std::int64_t block = m->q_spec->BytesPerBlock();
  for (std::size_t at = 0; at + block <= Pcm.size(); at += static_cast<std::size_t>(block))
    m->q_spec->RefreshPcmData(Pcm.data() + at, block);
  m->MMConnector2Trigger();
  std::array<double, kAnalyzerBandCount> db{};
  for (int i = 0; i < kAnalyzerBandCount; ++i) db[i] = ValueToDb(m->spec->Values[i]);
  return db;
}

// Half a second of a sine at -6 dBFS.
std::vector<std::uint8_t> Tone(double Frequency) { return Sine(Frequency, kToneAmplitude, kRate / 2); }

// The bands (1 .. 30) whose share of the axis holds Frequency: the one with the nearest
// centre on the octave scale, both at a midpoint between two centres.
std::vector<int> BandsHolding(TForm1* m, double Frequency) {
  std::vector<int> holding;
  for (int i = 1; i <= 30; ++i) {
    const double below = std::sqrt(static_cast<double>(m->AnalyzerCentre(i)) * m->AnalyzerCentre(i - 1));
    const double above = std::sqrt(static_cast<double>(m->AnalyzerCentre(i)) * m->AnalyzerCentre(i + 1));
    if (below - 1e-6 <= Frequency && Frequency <= above + 1e-6) holding.push_back(i);
  }
  return holding;
}

TEST_F(Analyzer, EveryToneFrom25HzTo16KHzShowsInItsBandAndFarBandsStayDark) {
  TForm1* m = Main();
  // The level the display shows for a tone at a band's centre.
  const double reference = Shown(m, Tone(m->AnalyzerCentre(17)))[17];
  ASSERT_GT(reference, 60) << "the display shows the tone";

  // At each band's centre, its two edges of the layout and the midpoint with the next
  // band's centre, where the two meet.
  std::vector<double> table{1760};
  for (int i = 1; i <= 29; ++i) {
    const double c = m->AnalyzerCentre(i);
    table.insert(table.end(), {c, static_cast<double>(m->AnalyzerLower(i)), static_cast<double>(m->AnalyzerUpper(i)),
                               std::sqrt(c * m->AnalyzerCentre(i + 1))});
  }
  // Within the window's main lobe (three bars of 21.5 Hz) a 2048-point transform cannot
  // keep a band dark, whatever the band layout: below about 300 Hz the rule for far bands
  // applies only to bands that far from the tone.
  const double mainLobe = 3 * static_cast<double>(kRate) / 2048;
  for (const double f : table) {
    const auto db = Shown(m, Tone(f));
    const std::vector<int> holding = BandsHolding(m, f);
    ASSERT_FALSE(holding.empty()) << f << " Hz";
    double strongest = -1000;
    for (int i : holding) strongest = std::max(strongest, db[i]);
    EXPECT_NEAR(reference, strongest, 3.0) << f << " Hz in band " << holding.front();
    for (int j = 1; j <= 30; ++j) {
      if (std::abs(j - holding.front()) < 2 || std::abs(j - holding.back()) < 2) continue;
      const double below = std::sqrt(static_cast<double>(m->AnalyzerCentre(j)) * m->AnalyzerCentre(j - 1));
      const double above = std::sqrt(static_cast<double>(m->AnalyzerCentre(j)) * m->AnalyzerCentre(j + 1));
      if (std::max(below - f, f - above) <= mainLobe) continue;
      EXPECT_LT(db[j], reference - 40) << f << " Hz: band " << j << " (" << m->AnalyzerCentre(j) << " Hz)";
    }
  }

  // Three tones at once, the middle one between two centres: each shows in its band.
  std::vector<std::uint8_t> mix = Sine(1000, kToneAmplitude / 3, kRate / 2);
  const auto b = Sine(1760, kToneAmplitude / 3, kRate / 2), c = Sine(3150, kToneAmplitude / 3, kRate / 2);
  for (std::size_t i = 0; i + 1 < mix.size(); i += 2) {
    auto sample = [&](const std::vector<std::uint8_t>& v) { return static_cast<std::int16_t>(v[i] | (v[i + 1] << 8)); };
    const auto sum = static_cast<std::int16_t>(sample(mix) + sample(b) + sample(c));
    mix[i] = static_cast<std::uint8_t>(sum & 0xFF);
    mix[i + 1] = static_cast<std::uint8_t>((sum >> 8) & 0xFF);
  }
  const auto three = Shown(m, mix);
  const double third = reference - 20 * std::log10(3.0);
  for (const double f : {1000.0, 1760.0, 3150.0}) EXPECT_NEAR(third, three[BandsHolding(m, f).front()], 3.0) << f << " Hz";
}

// Pink noise holds the same power in every band a third of an octave wide, and each band
// shows the power of the bars it reaches: the bands read level. The display's own tolerance
// for a band's level is the 3 dB it may show a tone anywhere in the band below a centred one
// (the table above); pink noise is such tones at every frequency, so each band lies within
// 3 dB of the level of them all. That holds where the display resolves a band: from the
// 200 Hz band up, a band is at least as wide as one bar's share of noise (the Blackman
// window's noise bandwidth, 1.7268 bars of 21.5 Hz). The narrower bands below share bars, and
// a band counts each bar it reaches whole (the bar at a meeting point in both bands, so that a
// tone there shows): none is missing, and none reads more than those bars hold, up to a bar
// more at each end of its reach than its width.
TEST_F(Analyzer, PinkNoiseReadsLevelAcrossTheBandsTheDisplayResolves) {
  TForm1* m = Main();
  const auto db = Shown(m, Repeat(PinkNoisePeriod(8192, [](double) { return 1.0; }, 3000), kRate));
  const double bar = static_cast<double>(kRate) / 2048;
  const double resolution = 1.7268 * bar;
  auto width = [m](int i) {
    const double c = m->AnalyzerCentre(i);
    return std::sqrt(c * m->AnalyzerCentre(i + 1)) - std::sqrt(c * m->AnalyzerCentre(i - 1));
  };
  double sum = 0;
  int resolved = 0;
  for (int i = 1; i <= 30; ++i) {
    if (width(i) < resolution) continue;
    sum += db[i];
    ++resolved;
  }
  ASSERT_EQ(21, resolved) << "the bands from 200 Hz up";
  const double level = sum / resolved;
  for (int i = 1; i <= 30; ++i) {
    const double w = width(i);
    if (w >= resolution) {
      EXPECT_NEAR(level, db[i], 3.0) << "band " << i << " (" << m->AnalyzerCentre(i) << " Hz)";
    } else {
      EXPECT_GE(db[i], level - 3.0) << "band " << i << " (" << m->AnalyzerCentre(i) << " Hz) is there";
      EXPECT_LE(db[i], level + 3.0 + 10 * std::log10((w + 2 * bar) / w))
          << "band " << i << " (" << m->AnalyzerCentre(i) << " Hz) reads no more than its bars";
    }
  }
}

TEST(AverageBar, FollowsThePeakHistoryInSlotOrderFromSlot2To58) {
  struct Case {
    const char* What;
    std::map<int, int> Slots;  // slot -> value; the rest 0
    int Steady;                // a value for every slot, before Slots
    int Expected;
  };
  const Case cases[] = {
      {"silence", {}, 0, 0},
      {"a steady magnitude V gives about -0.706 V", {}, 10000, -7063},
      {"negative peaks count by their magnitude", {}, -10000, -7063},
      {"one peak in the last slot", {{58, 10000}}, 0, -94},
      {"the same peak in the first slot grows over the silent slots after it", {{2, 10000}}, 0, -159},
      {"slots 1 and 59 are not read", {{1, 30000}, {59, 30000}}, 0, 0},
  };
  for (const Case& c : cases) {
    std::array<std::int32_t, TMMLevelReading::PeakHistorySize> history;
    history.fill(c.Steady);
    for (const auto& [slot, value] : c.Slots) history[slot] = value;
    EXPECT_EQ(c.Expected, AverageBarLevel(history.data())) << c.What;
  }
}

TEST_F(Analyzer, TheOverloadReadOutOnlyRisesUntilAClickResetsIt) {
  TForm1* m = Main();
  auto feed = [m](int Left, int Right) {
    m->MMLevelOutL->UpdateLevel(Left);
    m->MMLevelOutR->UpdateLevel(Right);
    m->MMConnector1Trigger();
  };
  feed(16384, 3000);
  EXPECT_EQ("-6.03", run_->Driver().Caption("Label17"));
  EXPECT_EQ("-20.78", run_->Driver().Caption("Label18"));
  feed(1000, 32767);
  EXPECT_EQ("-6.03", run_->Driver().Caption("Label17")) << "a quieter passage leaves it";
  EXPECT_EQ("-0.01", run_->Driver().Caption("Label18"));
  feed(16384, 0);
  EXPECT_EQ("-6.03", run_->Driver().Caption("Label17")) << "an equal peak shows again";

  run_->Driver().Click("Label18");
  EXPECT_EQ("-inf", run_->Driver().Caption("Label17"));
  EXPECT_EQ("-inf", run_->Driver().Caption("Label18"));
  feed(0, 100);
  EXPECT_EQ("-Inf", run_->Driver().Caption("Label17")) << "after a reset any level shows, silence too";
  EXPECT_EQ("-50.32", run_->Driver().Caption("Label18"));

  // The output average bars: MMLevel4 from the left, MMLevel3 from the right.
  m->MMLevelOutL->Reading().PeakHistory.fill(0);
  m->MMLevelOutR->Reading().PeakHistory.fill(10000);
  m->MMConnector1Trigger();
  EXPECT_EQ(0, m->MMLevel4->LastPeak());
  EXPECT_EQ(7063, m->MMLevel3->LastPeak());
}

// Every display property the set-up window may reach, by name.
std::map<std::string, long long> DisplayProperties(TForm1* m, TAnaSetup* a) {
  std::map<std::string, long long> p;
  for (TMMSpectrum* s : {m->spec, m->q_spec}) {
    const std::string n = s->GetName() + ".";
    p[n + "Decay"] = s->GetDecay();
    p[n + "SpotSpace"] = s->GetSpotSpace();
    p[n + "NumPeaks"] = s->GetNumPeaks();
    p[n + "DisplayPeak"] = s->GetDisplayPeak();
    p[n + "DrawFreqScale"] = s->GetDrawFreqScale();
    p[n + "DrawAmpScale"] = s->GetDrawAmpScale();
    p[n + "Kind"] = static_cast<int>(s->GetKind());
    p[n + "Bar1Color"] = s->GetBar1Color();
    p[n + "Bar2Color"] = s->GetBar2Color();
    p[n + "Bar3Color"] = s->GetBar3Color();
    p[n + "Point2"] = s->GetPoint2();
  }
  for (TMMLevel* l : {m->MMLevelInL, m->MMLevelInR, m->MMLevelOutL, m->MMLevelOutR, m->MMLevel3, m->MMLevel4,
                      m->MMLevel5, m->MMLevel6}) {
    const std::string n = l->GetName() + ".";
    p[n + "Decay"] = l->GetDecay();
    p[n + "Sensitivy"] = l->GetSensitivy();
    p[n + "SpotSpace"] = l->GetSpotSpace();
    p[n + "Point2"] = l->GetPoint2();
    for (int i = 1; i <= 3; ++i) p[n + "Bar" + std::to_string(i) + "Color"] = l->GetBarColor(i);
  }
  for (TMMLevelScale* s : {m->ScaleL, m->MMLevelScale1}) {
    p[s->GetName() + ".Sensitivy"] = s->GetSensitivy();
    p[s->GetName() + ".Point2"] = s->GetPoint2();
  }
  p["LedLab1"] = std::hash<std::string>{}(a->LedLab1->GetCaption());
  return p;
}

// The analyzer's bars and the main level bars use the colours the set-up window shows from
// the start. The bars take them by level: Low up to Point1, Mid up to Point2, Top above;
// with both points at 95 % of the spots, Mid never shows and Top only on a bar above 95 %
// of the height: a tone at -6 dBFS stays in the Low colour.
TEST_F(Analyzer, TheBarsShowTheSetUpColoursFromTheStartAtTheirLevels) {
  TForm1* m = Main();
  TAnaSetup* a = run_->Windows().AnaSetup;
  TMMSpectrum* spec = m->spec;
  const TColor low = a->cb_low->GetButtonColor(), mid = a->cb_middle->GetButtonColor(), top = a->cb_Top->GetButtonColor();
  EXPECT_EQ(clRed, low);
  EXPECT_EQ(clCream, mid);
  EXPECT_EQ(clMoneyGreen, top);
  EXPECT_EQ(low, spec->GetBar1Color());
  EXPECT_EQ(mid, spec->GetBar2Color());
  EXPECT_EQ(top, spec->GetBar3Color());
  for (TMMLevel* bar : {m->MMLevelInL, m->MMLevelInR, m->MMLevelOutL, m->MMLevelOutR}) {
    EXPECT_EQ(low, bar->GetBarColor(1)) << bar->GetName();
    EXPECT_EQ(mid, bar->GetBarColor(2)) << bar->GetName();
    EXPECT_EQ(top, bar->GetBarColor(3)) << bar->GetName();
  }
  EXPECT_EQ(95, spec->GetPoint1());
  EXPECT_EQ(95, spec->GetPoint2());

  // The pixels of each colour in the analyzer as it shows now.
  auto pixels = [spec](TColor Colour) {
    const QImage look = spec->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb want = ColorToQColor(Colour).rgb();
    int count = 0;
    for (int y = 0; y < look.height(); ++y)
      for (int x = 0; x < look.width(); ++x) count += look.pixel(x, y) == want;
    return count;
  };
  const auto db = Shown(m, Tone(1000));
  EXPECT_GT(db[17], 60.0) << "the tone shows in its band";
  EXPECT_GT(pixels(low), 0);
  EXPECT_EQ(0, pixels(mid));
  EXPECT_EQ(0, pixels(top)) << "-6 dBFS is below the top 5 % of the height";
  // A bar at the top of the scale reaches the Top colour.
  spec->Values[5] = 1 << 24;
  EXPECT_GT(pixels(low), 0);
  EXPECT_EQ(0, pixels(mid));
  EXPECT_GT(pixels(top), 0);
  ASSERT_TRUE(spec->Widget()->grab().save(QString::fromStdString(OutputFolder() + "/analyzer-colours.png")));
}

TEST_F(Analyzer, EachSetUpControlChangesExactlyItsDisplayProperties) {
  TForm1* m = Main();
  TAnaSetup* a = run_->Windows().AnaSetup;
  run_->Driver().ClickMenu("AnalyzerSetup1");
  ASSERT_TRUE(a->GetVisible());
  formstest::FormDriver setup(a);
  const std::vector<std::string> mainBars = {"MMLevelInL", "MMLevelInR", "MMLevelOutL", "MMLevelOutR"};
  auto on = [](const std::vector<std::string>& Owners, const std::string& Property) {
    std::vector<std::string> keys;
    for (const std::string& o : Owners) keys.push_back(o + "." + Property);
    return keys;
  };
  auto join = [](std::vector<std::string> A, const std::vector<std::string>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
  };
  struct Row {
    const char* Control;
    std::function<void()> Act;
    std::vector<std::string> Changed;
  };
  const std::vector<Row> rows = {
      {"MMLEDSpinDecay", [&] { setup.Drag("MMLEDSpinDecay", 11); },
       join({"q_spec.Decay"}, on(mainBars, "Decay"))},
      {"MMLEDSpin2", [&] { setup.Drag("MMLEDSpin2", -30); },
       join(on(mainBars, "Sensitivy"), {"ScaleL.Sensitivy", "MMLevelScale1.Sensitivy"})},
      {"ckbSpot", [&] { setup.Drag("ckbSpot", 3); }, join({"spec.SpotSpace"}, on(mainBars, "SpotSpace"))},
      {"ckbPeak", [&] { setup.Drag("ckbPeak", 4); }, {"spec.NumPeaks"}},
      {"ckbInfo", [&] { setup.SetChecked("ckbInfo", false); }, {"spec.DisplayPeak"}},
      {"DrowFreqScale", [&] { setup.SetChecked("DrowFreqScale", false); }, {"spec.DrawFreqScale"}},
      {"WrawAmpScal", [&] { setup.SetChecked("WrawAmpScal", false); }, {"spec.DrawAmpScale"}},
      {"sp_10ms", [&] { setup.Drag("sp_10ms", 50); },
       join(on({"MMLevelInL", "MMLevelInR", "MMLevel5", "MMLevel6", "MMLevelOutL", "MMLevelOutR", "MMLevel3",
                "MMLevel4"},
               "Point2"),
            {"ScaleL.Point2", "MMLevelScale1.Point2"})},
      {"cb_low",
       [&] {
         run_->Env().Dialogs.ExpectColor(0x102030);
         setup.Click("cb_low");
       },
       join({"spec.Bar1Color"}, on(mainBars, "Bar1Color"))},
      {"cb_middle",
       [&] {
         run_->Env().Dialogs.ExpectColor(0x405060);
         setup.Click("cb_middle");
       },
       join({"spec.Bar2Color"}, on(mainBars, "Bar2Color"))},
      {"cb_Top",
       [&] {
         run_->Env().Dialogs.ExpectColor(0x708090);
         setup.Click("cb_Top");
       },
       join({"spec.Bar3Color"}, on(mainBars, "Bar3Color"))},
      {"MMSwitch1 to 0", [&] { setup.Drag("MMSwitch1", 0); }, {"spec.Kind", "LedLab1"}},
      {"MMSwitch1 to 1", [&] { setup.Drag("MMSwitch1", 1); }, {}},
      {"MMSwitch1 to 2", [&] { setup.Drag("MMSwitch1", 2); }, {"spec.Kind", "LedLab1"}},
      {"MMSwitch1 to 5", [&] { setup.Drag("MMSwitch1", 5); }, {}},
      {"spn_ol", [&] { setup.Drag("spn_ol", 20); }, {}},
  };
  for (const Row& row : rows) {
    const auto before = DisplayProperties(m, a);
    row.Act();
    const auto after = DisplayProperties(m, a);
    std::vector<std::string> changed;
    for (const auto& [key, value] : after)
      if (before.at(key) != value) changed.push_back(key);
    std::vector<std::string> expected = row.Changed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, changed) << row.Control;
  }
  // The values themselves.
  EXPECT_EQ(11, m->q_spec->GetDecay());
  EXPECT_EQ(13, m->MMLevelOutR->GetDecay());
  EXPECT_EQ(-30, m->ScaleL->GetSensitivy());
  EXPECT_EQ(50, m->MMLevel4->GetPoint2());
  EXPECT_EQ(TColor(0x708090), m->MMLevelInL->GetBarColor(3));
  EXPECT_EQ(TMMSpectrumKind::skVLines, m->spec->GetKind());
  EXPECT_EQ("V LINES", a->LedLab1->GetCaption());

  // Two seconds after showing, the spins turn black; "Close && Save" closes.
  run_->Env().Advance(2000);
  EXPECT_EQ(clBlack, a->MMLEDSpinDecay->GetColor());
  EXPECT_EQ(clBlack, a->sp_10ms->GetColor());
  EXPECT_FALSE(a->Timer1->GetEnabled());
  const QImage picture = a->Widget()->grab().toImage();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromStdString(OutputFolder() + "/analyzer-setup.png")));
  setup.Click("Button1");
  EXPECT_FALSE(a->GetVisible());
}

}  // namespace
