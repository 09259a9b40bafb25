// The main window's analyzer: its 32 bands, how a trigger of the input connector maps the
// hidden full spectrum onto them, the average bars, the overload read-out, and the analyzer
// set-up window whose controls reach the displays.
#include <array>
#include <map>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "app/analyzer_setup_form.h"
#include "app/average_bar.h"
#include "app/main_form.h"
#include "app/support/program_fixture.h"
#include "displays/level.h"
#include "displays/spectrum.h"
#include "engine/peak_detect.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/level_scale.h"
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
  const std::array<int, 32> centre = {20,   25,   31,   39,   50,   63,   79,   100,  126,   158,   200,
                                      251,  316,  399,  502,  632,  796,  1002, 1261, 1588,  2000,  2517,
                                      3169, 3990, 5023, 6324, 7962, 10023, 12619, 15886, 20000, 25178};
  const std::array<int, 32> lower = {19,   23,   29,   37,   47,   59,   74,   94,   118,   148,   188,
                                     236,  297,  375,  472,  594,  748,  941,  1185, 1492,  1879,  2365,
                                     2977, 3749, 4719, 5942, 7481, 9417, 11856, 14925, 18791, 23655};
  const std::array<int, 32> upper = {21,   27,   33,   42,   53,   67,   84,   106,  134,   168,   213,
                                     267,  336,  425,  534,  673,  847,  1066, 1342, 1690,  2129,  2679,
                                     3373, 4247, 5346, 6731, 8474, 10668, 13431, 16909, 21287, 26799};
  // The first showing laid them out with (20, 20000, 50).
  for (int i = 0; i < kAnalyzerBandCount; ++i) {
    EXPECT_EQ(centre[i], Main()->AnalyzerCentre(i)) << "band " << i;
    EXPECT_EQ(lower[i], Main()->AnalyzerLower(i)) << "band " << i;
    EXPECT_EQ(upper[i], Main()->AnalyzerUpper(i)) << "band " << i;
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
  // The ten lowest bands come straight from the lowest bars, divisions truncated.
  const std::vector<int> low = {5, 11, 21, 32, 37, 43, 54, 65, 76, 87};
  EXPECT_EQ(low, std::vector<int>(v.begin(), v.begin() + 10));
  for (int i = 10; i <= 29; ++i) EXPECT_EQ(i == 17 ? 5000 : 0, v[i]) << "band " << i << ": its largest bar";
  EXPECT_EQ(301, v[30]);
  EXPECT_EQ(150, v[31]) << "half of band 30";
  EXPECT_TRUE(m->spec->GetEnabled());
  EXPECT_EQ(1000, m->spec->PeakFreq);
  // The input average bars follow the input level bars' peak history.
  EXPECT_EQ(7063, m->MMLevel5->LastPeak());
  EXPECT_EQ(0, m->MMLevel6->LastPeak());

  // The first of two equal loudest bands wins.
  q[900] = 10000;
  q[46] = 10000;
  m->MMConnector2Trigger();
  EXPECT_EQ(1000, m->spec->PeakFreq);

  // Stopping clears every band, the last one included.
  m->ClearSpectrumPeaks();
  for (int i = 0; i < kAnalyzerBandCount; ++i) EXPECT_EQ(0, v[i]) << "band " << i;
  EXPECT_EQ(1, m->spec->GetNumPeaks());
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
