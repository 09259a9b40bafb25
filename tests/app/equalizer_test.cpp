// The main window's equalizer: the band layout of the sliders and the factory setups, a
// slider's drag, the equalizer switch with its notice, and the kernel designs that many
// sliders moved at once cost.
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/windows/eq_notice_form.h"
#include "app/windows/main_form.h"
#include "app/windows/preset_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/band_layout_cases.h"
#include "app/support/program_fixture.h"
#include "displays/level.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "media/audio_file.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"
#include "platform/forms/number_edit.h"
#include "platform/forms/timer.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace apptest;
static_assert(std::tuple_size_v<TBands> == kBandCount, "one entry per slider band");

class Equalizer : public ::testing::Test {
 protected:
  void SetUp() override { run_.Start(); }
  TForm1* Main() const { return run_.Main(); }
  formstest::FormDriver Driver() const { return run_.Driver(); }
  TMMEQFilter* Filter(int Index) const { return Main()->EQStereo->GetFilters()->GetItem(Index); }

  TProgramFolders folders_;
  TProgramRun run_;
};

// Each layout from a user's Default layout with one slider up: every caption, centre and
// edge, the octave label, every slider band at 0 dB while the sliders keep their places,
// and the band above the sliders untouched.
TEST_F(Equalizer, EachLayoutPlacesAllThirtyOneBands) {
  for (const TLayoutCase& C : kLayouts) {
    SCOPED_TRACE(C.Entry ? C.Entry : "Zoom Equalizer");
    Driver().ClickMenu("Default1");
    Driver().Drag("s5", 7);
    ASSERT_EQ(7.0f, Filter(4)->GetGain());
    if (C.Entry) {
      Driver().ClickMenu(C.Entry);
    } else {
      Driver().Click("Button1");
      EXPECT_TRUE(Main()->editfend->GetVisible());
      Driver().Click("Button1");
      EXPECT_FALSE(Main()->editfend->GetVisible());
    }
    EXPECT_EQ(C.Octave, Main()->Label3->GetCaption());
    for (int k = 0; k < kBandCount; ++k) {
      SCOPED_TRACE("band " + std::to_string(k));
      char Caption[16];
      std::snprintf(Caption, sizeof Caption, "%5d", C.Caption[k]);
      EXPECT_EQ(Caption, Main()->FrequencyLabels[k]->GetCaption());
      EXPECT_EQ(C.Centre[k], Main()->BandCentre(k));
      EXPECT_EQ(C.Lower[k], Main()->BandLower(k));
      EXPECT_EQ(C.Upper[k], Main()->BandUpper(k));
      EXPECT_EQ(static_cast<float>(C.Lower[k]), Filter(k)->GetLowFreq());
      EXPECT_EQ(static_cast<float>(C.Upper[k]), Filter(k)->GetHighFreq());
      EXPECT_EQ(0.0f, Filter(k)->GetGain());
    }
    EXPECT_EQ(7, Main()->Sliders[4]->GetPosition());
    EXPECT_EQ("7", Main()->ValueLabels[4]->GetCaption());
    ASSERT_EQ(32, Main()->EQStereo->GetFilters()->GetCount());
    EXPECT_EQ(17000.0f, Filter(31)->GetLowFreq());
    EXPECT_EQ(20000.0f, Filter(31)->GetHighFreq());
    EXPECT_EQ(0.0f, Filter(31)->GetGain());
    Driver().Drag("s5", 0);
  }
}

// Bounds that would divide by zero or take the logarithm of zero leave the layout as it
// was; from the edits, the user is told and the edits stay open.
TEST_F(Equalizer, BoundsWithoutALayoutAreRefused) {
  const std::array<int, 3> Before{Main()->BandLower(0), Main()->BandLower(15), Main()->BandUpper(30)};
  const std::string Caption = Main()->FrequencyLabels[30]->GetCaption();
  for (const std::array<int, 3>& Bad : kRefusedLayouts) {
    SCOPED_TRACE(std::to_string(Bad[0]) + ", " + std::to_string(Bad[1]) + ", " + std::to_string(Bad[2]));
    EXPECT_FALSE(Main()->CalcLogFreq(Bad[0], Bad[1], Bad[2]));
    EXPECT_EQ(Before[0], Main()->BandLower(0));
    EXPECT_EQ(Before[1], Main()->BandLower(15));
    EXPECT_EQ(Before[2], Main()->BandUpper(30));
    EXPECT_EQ(Caption, Main()->FrequencyLabels[30]->GetCaption());
    EXPECT_EQ("1/3", Main()->Label3->GetCaption());
  }

  Driver().Click("Button1");
  Driver().Type("EditfAn", "0");
  run_.Env().MessageBoxes.Expect(TForm1::kBandLayoutRefusedText);
  Driver().Click("Button1");
  EXPECT_TRUE(Main()->editfend->GetVisible()) << "the edits stay open for mending";
  EXPECT_EQ(Before[0], Main()->BandLower(0));
  Driver().Type("EditfAn", "20");
  Driver().Click("Button1");
  EXPECT_FALSE(Main()->editfend->GetVisible());
}

// A drag sets the band's gain in dB and the value label; the same position set again runs
// nothing.
TEST_F(Equalizer, ASliderSetsItsBandGainAndCaptionOnlyWhenItMoves) {
  int Notices = 0;
  Main()->EQStereo->OnChange = [&](TObject*) { ++Notices; };
  for (const auto& [Position, Want] : {std::pair{5, 5}, {-12, -12}, {20, 12}}) {
    Driver().Drag("s7", Position);
    EXPECT_EQ(static_cast<float>(Want), Filter(6)->GetGain());
    EXPECT_EQ(std::to_string(Want), Main()->ValueLabels[6]->GetCaption());
    EXPECT_EQ(0.0f, Filter(5)->GetGain());
    EXPECT_EQ(0.0f, Filter(7)->GetGain());
  }
  EXPECT_EQ(3, Notices);
  Main()->ValueLabels[6]->SetCaption("untouched");
  Main()->Sliders[6]->SetPosition(12);
  EXPECT_EQ(3, Notices);
  EXPECT_EQ("untouched", Main()->ValueLabels[6]->GetCaption());
  // Notices lives on this frame; the program closes after it.
  Main()->EQStereo->OnChange = nullptr;
}

// Off and on again: the seven things the switch changes, and the notice that closes
// itself after two seconds.
TEST_F(Equalizer, TheSwitchTurnsTheEqualizerOffAndOnWithANotice) {
  TForm1* m = Main();
  TfEq* Notice = run_.Windows().fEq;
  struct TState {
    const char* Caption;
    bool Enabled, Comp, PlugIn;
    double Offset;
    int Volume;
    const char* Text;
  };
  const TState States[] = {{"EQ OFF", false, false, false, 0, 12000, "Graphic Equalizer OFF"},
                           {"EQ ON", true, true, true, -3, 16384, "Graphic Equalizer ON"}};
  for (const TState& S : States) {
    SCOPED_TRACE(S.Caption);
    Driver().Click("MMLEDLABEL1");
    EXPECT_EQ(S.Caption, m->MMLEDLABEL1->GetCaption());
    EXPECT_EQ(S.Enabled, m->EQStereo->GetEnabled());
    EXPECT_EQ(S.Comp, m->chb_comp->GetChecked());
    EXPECT_EQ(S.PlugIn, m->DSPPlugin->GetEnabled());
    EXPECT_EQ(S.Offset, m->MMLevelOutL->Reading().OutputOffset);
    EXPECT_EQ(S.Offset, m->MMLevelOutR->Reading().OutputOffset);
    EXPECT_EQ(S.Volume, m->WavFilePlay->GetVolume());
    EXPECT_EQ(S.Text, Notice->Label1->GetCaption());
    EXPECT_TRUE(Notice->Showing());
    run_.Env().Advance(1999);
    EXPECT_TRUE(Notice->Showing());
    run_.Env().Advance(1);
    EXPECT_FALSE(Notice->Showing());
    EXPECT_FALSE(Notice->Timer1->GetEnabled());
  }
}

TEST_F(Equalizer, TheNoticeLooksRight) {
  Driver().Click("MMLEDLABEL1");
  TfEq* Notice = run_.Windows().fEq;
  run_.Env().Pump();
  const QImage Picture = Notice->Widget()->grab().toImage();
  ASSERT_FALSE(Picture.isNull());
  const std::string Name = OutputFolder() + "/eq_notice_form.png";
  ASSERT_TRUE(Picture.save(QString::fromStdString(Name)));
  std::printf("the equalizer notice: %s\n", Name.c_str());
}

// With the equalizer running, a preset, "EQ flat" and a factory setup each cost one kernel
// design, whatever number of sliders they move.
TEST(EqualizerRunning, ManySlidersMovedAtOnceDesignTheKernelOnce) {
  TProgramFolders Folders;
  WriteMainInteger(storekey::DeviceIdIn, InputDevice(kVirtualCableOutput));
  auto Run = StartOnSilentOutput();
  TForm1* m = Run->Main();
  Run->Driver().ClickMenu("FullDuplex1");
  ASSERT_TRUE(m->EQStereo->GetActive());
  for (int k = 1; k <= kBandCount; ++k) Run->Driver().Drag("s" + std::to_string(k), k % 25 - 12);
  m->Sliders[0]->SetPosition(1);
  Run->Windows().FrmLoad->ComboBox1->SetText("Curve");
  Run->Windows().FrmLoad->btnSaveClick();
  Run->Driver().Click("btn_eqFlat");

  const auto DesignsOf = [&](const std::function<void()>& Step) {
    const std::uint64_t Before = m->EQStereo->GetKernelDesigns();
    Step();
    return m->EQStereo->GetKernelDesigns() - Before;
  };
  formstest::FormDriver Presets(Run->Windows().FrmLoad);
  EXPECT_EQ(1u, DesignsOf([&] { Presets.Select("ComboBox1", "Curve"); })) << "a preset";
  for (int k = 0; k < kBandCount; ++k) EXPECT_EQ(static_cast<float>(m->Sliders[k]->GetPosition()), m->EQStereo->GetFilters()->GetItem(k)->GetGain());
  EXPECT_EQ(1, m->Sliders[0]->GetPosition());
  EXPECT_EQ(1u, DesignsOf([&] { Run->Driver().Click("btn_eqFlat"); })) << "EQ flat";
  EXPECT_EQ(1u, DesignsOf([&] { Run->Driver().ClickMenu("Subwoofersetup1"); })) << "a factory setup";
  EXPECT_EQ(1u, DesignsOf([&] { Run->Driver().Drag("s3", 4); })) << "one slider";
}

}  // namespace
