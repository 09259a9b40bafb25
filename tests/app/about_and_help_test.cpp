// The splash, which is also the about box, and the player's help window. Both windows and the
// skin chooser go to <output>/app/*.png for a person to look at.
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/windows/help_form.h"
#include "app/windows/main_form.h"
#include "app/windows/skins_form.h"
#include "app/windows/splash_form.h"
#include "app/support/program_fixture.h"
#include "app/windows/wizard_form.h"
#include "engine/dsp_plugin.h"
#include "engine/equalizer.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/controls_pictures.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/led_controls.h"
#include "support/file_text.h"

namespace {

using namespace apptest;

// Pumps the program's event environment and then Qt's event loop before grabbing, so any pending
// layout or paint is in the picture. Either assertion ends the calling test if the grab is empty
// or the file can't be written to OutputFolder()/Name.png.
void SavePicture(TProgramRun& Run, TForm* Form, const std::string& Name) {
  Run.Env().Pump();
  QCoreApplication::processEvents();
  const QImage picture = Form->Widget()->grab().toImage();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QString::fromStdString(OutputFolder() + "/" + Name + ".png")));
}

TEST(Splash, ShowsUntilTheFirstShowingEndsAndAsAboutBoxClosesOnEachOfItsClicks) {
  TProgramFolders folders;
  TProgramRun run;
  TFrmQmk* splash = run.Windows().FrmQmk;
  EXPECT_TRUE(splash->Showing()) << "shown while the windows are made";
  EXPECT_FALSE(splash->Image1->GetPicture().isNull()) << "the picture of the program folder";
  EXPECT_EQ("Sonobrite", splash->Label1->GetCaption());
  SavePicture(run, splash, "splash");
  run.Start();
  EXPECT_FALSE(splash->Showing());
  run.Windows().Form2->Close();

  // Each way of closing is tried on a box freshly opened from the "About11" menu item.
  // SCOPED_TRACE(i) names the failing way by its index: 0 is the picture, 1 is the button, 2 is
  // the window itself.
  const std::vector<std::function<void()>> clicks = {
      [&] { formstest::FormDriver(splash).Click("Image1"); },
      [&] { formstest::FormDriver(splash).Click("Button1"); },
      [&] { splash->Click(); },  // the window itself, outside its picture
  };
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    SCOPED_TRACE(i);
    run.Driver().ClickMenu("About11");
    ASSERT_TRUE(splash->Showing());
    clicks[i]();
    EXPECT_FALSE(splash->Showing());
  }
  EXPECT_EQ("Close", splash->Button1->GetCaption());
}

TEST(HelpWindow, TwoReadOnlyTabsTellHowToRefreshAndHowToRecord) {
  TProgramFolders folders;
  TProgramRun run;
  TfHelp* help = run.Windows().fHelp;
  ASSERT_EQ(2, help->PageControl1->PageCount());
  // One row per tab: the sheet, its memo, the expected caption, the text the memo must start with,
  // and phrases that must appear anywhere in it.
  const struct {
    TTabSheet* sheet;
    TMemo* memo;
    const char* caption;
    const char* begins;
    std::vector<const char*> tells;
  } pages[] = {
      {help->TabSheet1, help->Memo1, "How to Refresh a file",
       "Step by step we like to show you how you can refresh a wav or mp3 file",
       {"\"W\" key", "1. Load the file with the eject button", "Auto correct", "Save to mp3 file", "_EQ",
        "switch the correction and the compressor off"}},
      {help->TabSheet2, help->Memo2, "How to record a file",
       "Step by step we like to show you how you can record a wav file",
       {"\"W\" key", "Choose the file to record into", "record button", "stop button", "switch both boxes off"}},
  };
  for (int i = 0; i < 2; ++i) {
    const auto& p = pages[i];
    SCOPED_TRACE(p.caption);
    // Checks the order as well: page i of the control must be the sheet listed at index i.
    EXPECT_EQ(p.sheet, help->PageControl1->Pages(i));
    EXPECT_EQ(p.caption, p.sheet->GetCaption());
    EXPECT_TRUE(p.memo->GetReadOnly());
    const std::string text = p.memo->GetText();
    // rfind with position 0 can only match at the start, so it returns 0 exactly when the text
    // begins with the phrase and npos otherwise.
    EXPECT_EQ(0u, text.rfind(p.begins, 0)) << text;
    for (const char* t : p.tells) EXPECT_NE(std::string::npos, text.find(t)) << t;
  }
  help->Show();
  SavePicture(run, help, "help-refresh");
  // The first picture shows tab 0, refresh. Selecting index 1 switches to the record tab before
  // the second picture.
  formstest::FormDriver(help).Select("PageControl1", 1);
  SavePicture(run, help, "help-record");
  run.Windows().fSkins->Show();
  SavePicture(run, run.Windows().fSkins, "skin-chooser");
}

// What the help page says of "Reset": the plug-in goes off, then the equalizer switches
// over as "EQ ON" does, which ticks "Activate Compressor/Limiter" again when it comes on.
TEST(HelpPage, ResetSwitchesThePlugInOffAndTheEqualizerOverSoASecondPressSwitchesBothOnAgain) {
  // The expected state after one press: equalizer enabled, compressor box checked, plug-in
  // enabled, and the LED caption.
  struct TState {
    bool Equalizer, Compressor, PlugIn;
    const char* Led;
  };
  struct TCase {
    const char* Name;
    bool CompressorBefore;
    std::vector<TState> AfterEachPress;
  };
  // In the first case, press 1 turns everything off ("EQ OFF"), press 2 turns all three back on
  // ("EQ ON"), and press 3 is off again. The second case starts with the compressor unchecked, yet
  // press 2 still ticks it, because turning the equalizer on does so.
  const TCase cases[] = {
      {"equalizer and compressor on", true,
       {{false, false, false, "EQ OFF"}, {true, true, true, "EQ ON"}, {false, false, false, "EQ OFF"}}},
      {"equalizer on, compressor off", false, {{false, false, false, "EQ OFF"}, {true, true, true, "EQ ON"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Folders and program are made anew for each case, so one case's presses never leak into the
    // next.
    TProgramFolders folders;
    TProgramRun run;
    run.Start();
    TForm1* m = run.Main();
    formstest::FormDriver d(m);
    // Ticking or clearing "chb_comp" also sets the plug-in's enabled state, which the assertion
    // below relies on before any press.
    d.SetChecked("chb_comp", c.CompressorBefore);
    ASSERT_TRUE(m->EQStereo->GetEnabled());
    ASSERT_EQ(c.CompressorBefore, m->DSPPlugin->GetEnabled());
    for (std::size_t press = 0; press < c.AfterEachPress.size(); ++press) {
      SCOPED_TRACE("press " + std::to_string(press + 1));
      const TState& want = c.AfterEachPress[press];
      // Button3 is the Reset the help page describes. The checks after it compare all four parts
      // of the state after this press.
      d.Click("Button3");
      EXPECT_EQ(want.Equalizer, m->EQStereo->GetEnabled());
      EXPECT_EQ(want.Compressor, m->chb_comp->GetChecked());
      EXPECT_EQ(want.PlugIn, m->DSPPlugin->GetEnabled());
      EXPECT_EQ(want.Led, m->MMLEDLABEL1->GetCaption());
    }
  }
}

// The help page and the README name the variable the CD library reads its disc images from.
TEST(HelpPage, TheHelpAndTheReadmeTellHowTheRipperOpensADiscImage) {
  TProgramFolders folders;
  const std::string texts[] = {testsupport::FileText(folders.ProgramFolder() + "/Help/Sonobrite.html"),
                               testsupport::FileText(AURALUX_SOURCE_DIR "/README.md")};
  for (const std::string& text : texts) {
    // An empty text, for example a file that could not be read, stops the loop here. Otherwise
    // both searches would only report "not found".
    ASSERT_FALSE(text.empty());
    EXPECT_NE(std::string::npos, text.find("AURALUX_CD_IMAGES=")) << "an example of setting it";
    EXPECT_NE(std::string::npos, text.find(".cue")) << "what it names";
  }
}

}  // namespace
