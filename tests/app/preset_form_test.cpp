// The preset window driven as a user drives it, on a data folder of the test's own: saving
// the sliders under a name, choosing a preset, deleting one, names the files can't hold,
// and the window's picture.
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/logic/preset_file.h"
#include "app/logic/preset_list.h"
#include "app/windows/main_form.h"
#include "app/windows/preset_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/program_fixture.h"
#include "engine/equalizer.h"
#include "platform/forms/bitmap_slider.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"
#include "platform/vcl/ini_file.h"
#include "platform/vcl/string_list.h"
#include "support/child_processes.h"
#include "support/file_text.h"
#include "support/string_items.h"

namespace {

using namespace apptest;

using testsupport::FileText;
using testsupport::Items;

void WriteText(const std::string& Name, const std::string& Text) { std::ofstream(Name, std::ios::binary) << Text; }

// A user's data folder with the flat "Default" and a preset written by hand: a fader out of
// range each way, one missing and one that is no number.
class PresetWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Dat = "[Default]\r\n";
    for (int k = 1; k <= kBandCount; ++k) Dat += "Fader" + std::to_string(k) + "=0\r\n";
    Dat += "[Hand]\r\nFader1=4\r\nFader3=99\r\nFader7=-40\r\nFader10=abc\r\nFader31=-5\r\n";
    WriteText(DatName(), Dat);
    WriteText(CobName(), "Default\r\nHand\r\n");
    run_ = std::make_unique<TProgramRun>();
    run_->Start();
    Main().Click("LEDLAB");
  }

  std::string DatName() const { return folders_.DataFolder() + "/Equalizer.dat"; }
  std::string CobName() const { return folders_.DataFolder() + "/Equalizer.cob"; }
  std::vector<std::string> Cob() const {
    TStringList List;
    List.LoadFromFile(CobName());
    return Items(List);
  }
  TForm1* M() const { return run_->Main(); }
  TFrmLoad* Window() const { return run_->Windows().FrmLoad; }
  formstest::FormDriver Main() const { return run_->Driver(); }
  formstest::FormDriver Presets() const { return formstest::FormDriver(Window()); }
  int Slider(int k) const { return M()->Sliders[k - 1]->GetPosition(); }
  float Gain(int k) const { return M()->EQStereo->GetFilters()->GetItem(k - 1)->GetGain(); }

  TProgramFolders folders_;
  std::unique_ptr<TProgramRun> run_;
};

TEST_F(PresetWindow, TheLabelOpensItAndStopsTheAutomaticCorrection) {
  EXPECT_TRUE(Window()->Showing());
  EXPECT_FALSE(M()->cbAutoEQ->GetChecked());
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand"}), Items(Window()->ComboBox1->Items()));
}

// Choosing a preset sets every slider, its gain and its label; values out of range land on
// the ends, and a missing or garbled key gives 0.
TEST_F(PresetWindow, ChoosingAPresetSetsTheSliders) {
  Main().Drag("s5", 9);
  Presets().Select("ComboBox1", "Hand");
  EXPECT_EQ("HAND", M()->LEDLAB->GetCaption());
  const std::vector<std::pair<int, int>> Want = {{1, 4}, {3, 12}, {5, 0}, {7, -12}, {10, 0}, {31, -5}, {2, 0}};
  for (const auto& [k, Position] : Want) {
    SCOPED_TRACE("slider " + std::to_string(k));
    EXPECT_EQ(Position, Slider(k));
    EXPECT_EQ(static_cast<float>(Position), Gain(k));
    EXPECT_EQ(std::to_string(Position), M()->ValueLabels[k - 1]->GetCaption());
  }

  // A typed name that is no preset shows on the label and loads nothing.
  Presets().Type("ComboBox1", "Nowhere");
  EXPECT_EQ("NOWHERE", M()->LEDLAB->GetCaption());
  EXPECT_EQ(12, Slider(3));
}

// Saving writes the 31 faders under the name and the name list; saving a name the list
// holds (in any case) rewrites its section and leaves one entry.
TEST_F(PresetWindow, SavingWritesThirtyOneFadersAndTheListAndReplacesANameAlreadyThere) {
  for (int k = 1; k <= kBandCount; ++k) Main().Drag("s" + std::to_string(k), (k * 5) % 25 - 12);
  Presets().Type("ComboBox1", "Rock");
  Presets().Click("btnSave");
  EXPECT_TRUE(run_->Env().MessageBoxes.Shown().empty());
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand", "Rock"}), Cob());
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand", "Rock"}), Items(Window()->ComboBox1->Items()));
  const TIniFile Dat(DatName());
  TStringList Keys;
  Dat.ReadSection("Rock", &Keys);
  std::vector<std::string> WantKeys;
  for (int k = 1; k <= kBandCount; ++k) WantKeys.push_back("Fader" + std::to_string(k));
  EXPECT_EQ(WantKeys, Items(Keys));
  for (int k = 1; k <= kBandCount; ++k) EXPECT_EQ((k * 5) % 25 - 12, Dat.ReadInteger("Rock", "Fader" + std::to_string(k), 99));

  Main().Click("btn_eqFlat");
  Presets().Select("ComboBox1", "Rock");
  for (int k = 1; k <= kBandCount; ++k) {
    EXPECT_EQ((k * 5) % 25 - 12, Slider(k));
    EXPECT_EQ(static_cast<float>((k * 5) % 25 - 12), Gain(k));
  }

  // Typing a name of the list loads that preset, so the sliders move after the name.
  Presets().Type("ComboBox1", "ROCK");
  Main().Drag("s1", 11);
  Presets().Click("btnSave");
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand", "Rock"}), Cob());
  EXPECT_EQ(11, TIniFile(DatName()).ReadInteger("Rock", "Fader1", 99));
  TStringList Sections;
  TIniFile(DatName()).ReadSections(&Sections);
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand", "Rock"}), Items(Sections));
}

// A name that would read back as another name, or break a file, is refused with a
// message and writes nothing; unusual names the files do hold are kept as typed.
TEST_F(PresetWindow, NamesTheFilesCannotHoldAreRefused) {
  const std::string Dat = FileText(DatName()), CobText = FileText(CobName());
  for (const std::string Name : {"", " ", " Rock", "Rock ", "Rock\t", "a]b", "a=b", "two\nlines", "two\rlines"}) {
    SCOPED_TRACE("\"" + Name + "\"");
    EXPECT_FALSE(PresetNameFits(Name));
    Presets().Type("ComboBox1", Name);
    run_->Env().MessageBoxes.Expect(std::string(kPresetNameRefusedText) + ".");
    Presets().Click("btnSave");
    EXPECT_EQ(Dat, FileText(DatName()));
    EXPECT_EQ(CobText, FileText(CobName()));
    EXPECT_EQ(2, Window()->ComboBox1->Items().Count());
  }

  Main().Drag("s2", -3);
  for (const std::string Name : {"[Club", ";Live", "Hall \"B\" & co"}) {
    SCOPED_TRACE(Name);
    Presets().Type("ComboBox1", Name);
    Presets().Click("btnSave");
    EXPECT_EQ(-3, TIniFile(DatName()).ReadInteger(Name, "Fader2", 99));
  }
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand", "[Club", ";Live", "Hall \"B\" & co"}), Cob());
}

// Deleting asks first; No keeps everything, Yes takes the name off the list and its file
// and leaves the section in the preset file. A text that names no preset asks nothing.
TEST_F(PresetWindow, DeletingAsksAndKeepsTheSection) {
  const std::string Dat = FileText(DatName());
  Presets().Select("ComboBox1", "Hand");
  run_->Env().MessageBoxes.Expect("Delete the Preset: \"Hand\" !", mrNo);
  Presets().Click("btnDelComb");
  const TMessageBoxRequest& Asked = run_->Env().MessageBoxes.Shown().back().Request;
  EXPECT_EQ(TMsgDlgType::mtInformation, Asked.Type);
  EXPECT_EQ(mbYes | mbNo, Asked.Buttons);
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand"}), Cob());

  run_->Env().MessageBoxes.Expect("Delete the Preset: \"Hand\" !", mrYes);
  Presets().Click("btnDelComb");
  EXPECT_EQ((std::vector<std::string>{"Default"}), Cob());
  EXPECT_EQ((std::vector<std::string>{"Default"}), Items(Window()->ComboBox1->Items()));
  EXPECT_EQ(Dat, FileText(DatName()));

  Presets().Type("ComboBox1", "Hand");
  Presets().Click("btnDelComb");
  Presets().Type("ComboBox1", "");
  Presets().Click("btnDelComb");
  EXPECT_EQ(2u, run_->Env().MessageBoxes.Shown().size()) << "no question without a preset to delete";
}

// A second program on the same data folder saves and deletes presets while this one runs:
// a save or a delete here changes the list file by its own name and keeps the other's.
TEST_F(PresetWindow, NamesAnotherProgramChangedMeanwhileStayWhenThisOneSavesOrDeletes) {
  auto Other = [](const std::function<void()>& Change) {
    for (int Code : testsupport::RunInChildProcesses(1, [&](int) {
           try {
             Change();
           } catch (const Exception&) {
             return 1;
           }
           return 0;
         }))
      ASSERT_EQ(0, Code);
  };
  Other([&] {
    WritePresetFaders(DatName(), "A1", TPresetFaders{});
    AddPresetName(CobName(), "A1");
  });
  Presets().Type("ComboBox1", "B1");
  Presets().Click("btnSave");
  EXPECT_EQ((std::vector<std::string>{"Default", "Hand", "A1", "B1"}), Cob());
  EXPECT_EQ(Cob(), Items(Window()->ComboBox1->Items()));
  EXPECT_EQ("B1", Window()->ComboBox1->GetText());

  Other([&] {
    RemovePresetName(CobName(), "Default");
    AddPresetName(CobName(), "A2");
  });
  Presets().Select("ComboBox1", "Hand");
  run_->Env().MessageBoxes.Expect("Delete the Preset: \"Hand\" !", mrYes);
  Presets().Click("btnDelComb");
  EXPECT_EQ((std::vector<std::string>{"A1", "B1", "A2"}), Cob());
  EXPECT_EQ(Cob(), Items(Window()->ComboBox1->Items()));
}

// Closing keeps the chosen item for the next start.
TEST_F(PresetWindow, ClosingKeepsTheChosenItem) {
  Presets().Select("ComboBox1", 1);
  Presets().Click("BntClose");
  EXPECT_FALSE(Window()->Showing());
  EXPECT_EQ(1, ReadMainInteger(storekey::Presets, -5));
  Main().Click("LEDLAB");
  Presets().Type("ComboBox1", "typed");
  Presets().Click("BntClose");
  EXPECT_EQ(-1, ReadMainInteger(storekey::Presets, -5));
}

// The next start shows the chosen preset and the sliders and the equalizer hold it.
TEST_F(PresetWindow, TheNextStartShowsAndHoldsTheChosenPreset) {
  Presets().Select("ComboBox1", "Hand");
  Presets().Click("BntClose");
  run_->Close();
  run_ = std::make_unique<TProgramRun>();
  run_->Start();
  EXPECT_EQ("HAND", M()->LEDLAB->GetCaption());
  for (const auto& [k, Position] : std::vector<std::pair<int, int>>{{1, 4}, {3, 12}, {7, -12}, {31, -5}, {2, 0}}) {
    EXPECT_EQ(Position, Slider(k)) << "slider " << k;
    EXPECT_EQ(static_cast<float>(Position), Gain(k)) << "slider " << k;
  }
}

TEST_F(PresetWindow, TheWindowLooksRight) {
  Presets().Select("ComboBox1", "Hand");
  run_->Env().Pump();
  const QImage Picture = Window()->Widget()->grab().toImage();
  ASSERT_FALSE(Picture.isNull());
  const std::string Name = OutputFolder() + "/preset_form.png";
  ASSERT_TRUE(Picture.save(QString::fromStdString(Name)));
  std::printf("the preset window: %s\n", Name.c_str());
}

}  // namespace
