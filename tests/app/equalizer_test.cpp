// The main window's equalizer: the band layout of the sliders and the factory setups, a
// slider's drag, the equalizer switch with its notice, and the kernel designs that many
// sliders moved at once cost.
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/eq_notice_form.h"
#include "app/main_form.h"
#include "app/preset_form.h"
#include "app/stored_settings.h"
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
using TBands = std::array<int, kBandCount>;

class Equalizer : public ::testing::Test {
 protected:
  void SetUp() override { run_.Start(); }
  TForm1* Main() const { return run_.Main(); }
  formstest::FormDriver Driver() const { return run_.Driver(); }
  TMMEQFilter* Filter(int Index) const { return Main()->EQStereo->GetFilters()->GetItem(Index); }

  TProgramFolders folders_;
  TProgramRun run_;
};

// The layout each entry gives, worked out apart from the program at 60 digits: the
// caption (centre rounded), the centre (truncated) and the band edges in Hz.
struct TLayoutCase {
  const char* Entry;  // the menu entry, or nullptr: the edited values through "Zoom Equalizer"
  const char* Octave;
  TBands Caption, Centre, Lower, Upper;
};

const TLayoutCase kLayouts[] = {
    {nullptr, "1/3",
     {20, 25, 32, 40, 50, 63, 80, 100, 126, 159, 200, 252, 317, 399, 502, 632,
      796, 1002, 1262, 1589, 2000, 2518, 3170, 3991, 5024, 6325, 7962, 10024, 12619, 15887, 20000},
     {20, 25, 31, 39, 50, 63, 79, 100, 126, 158, 200, 251, 316, 399, 502, 632,
      796, 1002, 1261, 1588, 2000, 2517, 3169, 3990, 5023, 6324, 7962, 10023, 12619, 15886, 20000},
     {19, 24, 29, 37, 47, 60, 75, 95, 119, 149, 189, 237, 299, 377, 475, 598,
      753, 948, 1193, 1502, 1892, 2381, 2998, 3775, 4752, 5983, 7532, 9482, 11938, 15029, 18921},
     {21, 26, 33, 41, 53, 67, 84, 106, 133, 167, 211, 265, 334, 422, 531, 668,
      841, 1059, 1333, 1679, 2114, 2661, 3350, 4218, 5309, 6685, 8416, 10595, 13339, 16792, 21141}},
    {"Default1", "1/3",
     {20, 25, 32, 40, 50, 63, 80, 100, 126, 159, 200, 252, 317, 399, 502, 632,
      796, 1002, 1262, 1589, 2000, 2518, 3170, 3991, 5024, 6325, 7962, 10024, 12619, 15887, 20000},
     {20, 25, 31, 39, 50, 63, 79, 100, 126, 158, 200, 251, 316, 399, 502, 632,
      796, 1002, 1261, 1588, 2000, 2517, 3169, 3990, 5023, 6324, 7962, 10023, 12619, 15886, 20000},
     {18, 23, 29, 36, 46, 58, 73, 92, 116, 145, 184, 231, 291, 367, 462, 582,
      733, 922, 1160, 1461, 1841, 2316, 2916, 3672, 4622, 5820, 7327, 9224, 11613, 14619, 18405},
     {22, 27, 34, 42, 54, 68, 86, 109, 137, 172, 217, 273, 343, 434, 545, 687,
      865, 1089, 1370, 1726, 2173, 2735, 3444, 4336, 5458, 6872, 8652, 10891, 13712, 17262, 21733}},
    {"Subwoofersetup1", "1/11",
     {20, 21, 23, 24, 26, 27, 29, 31, 33, 35, 37, 39, 42, 44, 47, 50,
      53, 56, 60, 64, 68, 72, 77, 82, 87, 92, 98, 104, 111, 118, 125},
     {20, 21, 22, 24, 25, 27, 28, 30, 32, 34, 36, 39, 41, 44, 47, 50,
      53, 56, 60, 63, 67, 72, 76, 81, 86, 92, 97, 104, 110, 117, 125},
     {19, 20, 21, 23, 24, 26, 27, 29, 31, 33, 35, 38, 40, 43, 46, 49,
      51, 54, 58, 61, 65, 70, 74, 79, 84, 89, 94, 101, 107, 114, 121},
     {21, 22, 23, 25, 26, 28, 29, 31, 33, 35, 37, 40, 42, 45, 48, 51,
      55, 58, 62, 65, 69, 74, 78, 83, 89, 95, 100, 107, 113, 120, 129}},
    {"Noisereduction1", "1/79",
     {10000, 10088, 10176, 10266, 10356, 10447, 10539, 10631, 10725, 10819, 10914, 11010, 11107, 11204, 11302, 11402,
      11502, 11603, 11705, 11808, 11911, 12016, 12122, 12228, 12335, 12444, 12553, 12663, 12775, 12887, 13000},
     {10000, 10087, 10176, 10265, 10356, 10446, 10538, 10631, 10724, 10818, 10913, 11009, 11106, 11204, 11302, 11401,
      11501, 11602, 11704, 11807, 11911, 12016, 12121, 12228, 12335, 12443, 12553, 12663, 12774, 12886, 13000},
     {9942,  10028, 10116, 10205, 10295, 10385, 10476, 10569, 10661, 10755, 10849, 10945, 11041, 11138, 11236, 11334,
      11434, 11534, 11636, 11738, 11841, 11946, 12050, 12156, 12263, 12370, 12480, 12589, 12699, 12811, 12924},
     {10059, 10146, 10236, 10325, 10417, 10507, 10600, 10694, 10787, 10882, 10977, 11074, 11171, 11270, 11368, 11468,
      11569, 11670, 11773, 11876, 11981, 12087, 12192, 12300, 12408, 12516, 12627, 12737, 12849, 12962, 13076}},
    {"Voise1", "1/5",
     {80, 91, 104, 118, 135, 154, 175, 199, 227, 259, 295, 336, 383, 436, 497, 566,
      644, 734, 837, 953, 1086, 1237, 1409, 1606, 1829, 2084, 2374, 2705, 3082, 3511, 4000},
     {80, 91, 103, 118, 134, 153, 174, 199, 227, 258, 294, 335, 382, 435, 496, 565,
      644, 734, 836, 953, 1085, 1236, 1409, 1605, 1829, 2084, 2374, 2704, 3081, 3510, 4000},
     {77, 87, 99, 113, 128, 146, 166, 190, 217, 247, 281, 321, 365, 416, 475, 541,
      616, 702, 800, 912, 1038, 1183, 1348, 1536, 1750, 1994, 2271, 2587, 2948, 3358, 3827},
     {84, 95, 108, 123, 140, 160, 182, 208, 237, 270, 307, 350, 399, 455, 518, 591,
      673, 767, 874, 996, 1134, 1292, 1473, 1677, 1912, 2178, 2481, 2826, 3220, 3669, 4181}},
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
  for (const std::array<int, 3>& Bad : std::initializer_list<std::array<int, 3>>{
           {0, 20000, 6}, {20, 0, 6}, {-20, 20000, 6}, {500, 500, 6}, {2000, 1000, 6}, {20, 20000, -4}}) {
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
