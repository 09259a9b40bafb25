// The skin chooser: each item puts its skin on the main window and keeps the skin's full
// name for the next start; a stored skin that no longer loads gives way without a word. The
// main window in each skin goes to <output>/app/skin-*.png for a person to look at.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <QAbstractButton>
#include <QImage>

#include <gtest/gtest.h>

#include "app/windows/analyzer_setup_form.h"
#include "app/windows/batch_form.h"
#include "app/windows/device_dialog.h"
#include "app/windows/encode_form.h"
#include "app/windows/main_form.h"
#include "app/windows/normalize_form.h"
#include "app/windows/player_form.h"
#include "app/windows/skins_form.h"
#include "app/logic/stored_settings.h"
#include "app/support/program_fixture.h"
#include "app/windows/wizard_form.h"
#include "displays/level.h"
#include "displays/spectrum.h"
#include "platform/forms/controls_buttons.h"
#include "platform/forms/pack_buttons.h"
#include "platform/forms/graphics.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/skin.h"

namespace {

namespace fs = std::filesystem;
using namespace apptest;

// The main window as it shows now, one 32-bit word a pixel.
QImage MainWindowPixels(TProgramRun& Run) { return GrabMainWindow(Run).convertToFormat(QImage::Format_RGB32); }

// The share of pixels two pictures of MainWindowPixels differ in.
double DifferingShare(const QImage& a, const QImage& b) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size() || a.isNull()) return 0;
  std::size_t differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) differing += rowA[x] != rowB[x];
  }
  return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

TEST(SkinChooser, EachItemPutsItsSkinOnTheMainWindowAndStoresItsFullName) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  run.Windows().Form2->Close();
  TForm1* m = run.Main();
  run.Driver().ClickMenu("LoadSkins1");
  TfSkins* skins = run.Windows().fSkins;
  ASSERT_TRUE(skins->Showing());
  EXPECT_EQ(0, skins->rg_skin->GetItemIndex());
  const std::string folder = folders.ProgramFolder() + "/skins/";
  const std::vector<std::string> expected = {
      "mxskin56.skn", "iTunes.skn",   "macos.skn",    "mxskin60.skn", "mxskin24.skn", "mxskin28.skn", "mxskin29.SKN",
      "mxskin30.skn", "mxskin35.skn", "mxskin40.skn", "mxskin47.skn", "mxskin56.skn", "mxskin59.skn", "mxskin67.skn"};
  ASSERT_EQ(static_cast<std::size_t>(kSkinItemCount), expected.size());

  // Item 0 is chosen at first, so the round starts at item 1 and ends with item 0.
  std::map<std::string, QImage> looks;
  QImage before = MainWindowPixels(run);
  for (int step = 1; step <= kSkinItemCount; ++step) {
    const int item = step % kSkinItemCount;
    SCOPED_TRACE("item " + std::to_string(item));
    formstest::FormDriver(skins).Select("rg_skin", item);
    EXPECT_EQ(folder + expected[item], m->SkinData1->GetSkinFile());
    EXPECT_EQ(folder + expected[item], ReadMainString(storekey::Skin, ""));
    const QImage after = MainWindowPixels(run);
    EXPECT_GT(DifferingShare(before, after), 0.2) << "the skin changes how the main window looks";
    if (const auto same = looks.find(expected[item]); same != looks.end()) {
      EXPECT_EQ(0.0, DifferingShare(same->second, after)) << "items 0 and 11 choose one skin";
    } else {
      looks.emplace(expected[item], after);
      ASSERT_TRUE(after.save(QString::fromStdString(OutputFolder() + "/skin-" + std::to_string(item) + "-" +
                                                    expected[item] + ".png")));
    }
    before = after;
  }
  EXPECT_EQ(13u, looks.size()) << "thirteen skin files";
  for (auto a = looks.begin(); a != looks.end(); ++a)
    for (auto b = std::next(a); b != looks.end(); ++b)
      EXPECT_GT(DifferingShare(a->second, b->second), 0.2) << a->first << " and " << b->first << " look alike";

  formstest::FormDriver(skins).Click("Button2");
  EXPECT_EQ(clBlack, m->spec->GetColor());
  EXPECT_EQ(clBlack, m->spec->GetScaleTextColor());
  EXPECT_FALSE(skins->Showing());
}

// --- Every control state legible in every skin ---------------------------------------------

// A control as it shows now, one 32-bit word a pixel.
QImage Look(TControl* Control) {
  return Control->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A check box's or radio button's caption as it shows now, without the box before it.
QImage CaptionLook(QAbstractButton* Button) {
  constexpr int kBoxWidth = 20;
  const QImage look = Button->grab().toImage().convertToFormat(QImage::Format_RGB32);
  return look.copy(kBoxWidth, 0, look.width() - kBoxWidth, look.height());
}

int SummedDifference(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The pixels where two looks of one control differ by at least Step of 765 in summed RGB.
int Differing(const QImage& a, const QImage& b, int Step) {
  if (a.size() != b.size()) return 0;
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += SummedDifference(a.pixel(x, y), b.pixel(x, y)) >= Step;
  return count;
}

// The pixels of a look that differ from Colour by at least Step.
int DifferingFrom(const QImage& a, QRgb Colour, int Step) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += SummedDifference(a.pixel(x, y), Colour) >= Step;
  return count;
}

// Two looks (or a look and its background) count as apart when at least this many pixels,
// a box's outline, differ by at least this much of 765 in summed RGB.
constexpr int kContrast = 100;
constexpr int kPixels = 20;

TEST(SkinTable, EveryControlStateIsLegibleInEverySkin) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  run.Windows().Form2->Close();
  TForm1* m = run.Main();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folders.ProgramFolder() + "/skins")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(13u, files.size());
  auto* box = m->cbAutoEQ;
  auto* bitmapButton = m->btn_play;
  auto* button = m->btn_eqFlat;
  auto* pushButton = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(nullptr, pushButton);
  // The batch window shows its tab of attributes and sizes.
  run.Windows().MainForm->PageControl1->SetActivePageIndex(2);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    m->SkinData1->SetSkinFile(file.string());
    run.Env().Pump();

    // The check box: its box apart from the window behind it, ticked apart from unticked,
    // disabled apart from enabled. The caption goes so that only the box is measured.
    const std::string caption = box->GetCaption();
    box->SetCaption("");
    box->SetEnabled(true);
    box->SetChecked(false);
    const QImage unticked = Look(box);
    const QRgb behind = unticked.pixel(unticked.width() - 2, unticked.height() / 2);
    EXPECT_GE(DifferingFrom(unticked, behind, kContrast), kPixels) << "an unticked box shows";
    box->SetChecked(true);
    const QImage ticked = Look(box);
    EXPECT_GE(Differing(ticked, unticked, kContrast), kPixels) << "ticked and unticked";
    box->SetEnabled(false);
    EXPECT_GE(Differing(Look(box), ticked, kContrast / 2), kPixels) << "a disabled box";
    box->SetEnabled(true);
    box->SetChecked(false);
    box->SetCaption(caption);

    // A choice's caption is dimmed while it can't be chosen: the check box's and each item's
    // of a radio group.
    TRadioGroup* group = run.Windows().Form2->RadioGroup1;
    for (TControl* owner : {static_cast<TControl*>(box), static_cast<TControl*>(group)}) {
      const QList<QAbstractButton*> items =
          owner == box ? QList<QAbstractButton*>{qobject_cast<QAbstractButton*>(box->Widget())}
                       : group->Widget()->findChildren<QAbstractButton*>();
      ASSERT_FALSE(items.isEmpty());
      const bool wasEnabled = owner->GetEnabled();
      for (QAbstractButton* item : items) {
        SCOPED_TRACE(owner->GetName() + ": " + item->text().toStdString());
        owner->SetEnabled(true);
        const QImage enabled = CaptionLook(item);
        owner->SetEnabled(false);
        EXPECT_GE(Differing(CaptionLook(item), enabled, kContrast / 2), kPixels) << "a disabled choice";
      }
      owner->SetEnabled(wasEnabled);
    }

    // The painted transport button: disabled and pressed each apart from its plain look, the
    // disabled glyph still apart from the face.
    bitmapButton->SetEnabled(true);
    bitmapButton->SetDown(false);
    const QImage plain = Look(bitmapButton);
    bitmapButton->SetDown(true);
    EXPECT_GE(Differing(Look(bitmapButton), plain, kContrast), kPixels) << "a pressed transport button";
    bitmapButton->SetDown(false);
    bitmapButton->SetEnabled(false);
    const QImage dim = Look(bitmapButton);
    EXPECT_GE(Differing(dim, plain, kContrast / 2), kPixels) << "a disabled transport button";
    EXPECT_GE(DifferingFrom(dim, dim.pixel(dim.width() / 4, 4), kContrast / 2), kPixels) << "its glyph still shows";
    bitmapButton->SetEnabled(true);

    // The push button likewise.
    const QImage up = Look(button);
    pushButton->setDown(true);
    EXPECT_GE(Differing(Look(button), up, kContrast), kPixels) << "a pressed button";
    pushButton->setDown(false);
    button->SetEnabled(false);
    EXPECT_GE(Differing(Look(button), up, kContrast / 2), kPixels) << "a disabled button";
    button->SetEnabled(true);

    // The windows whose captions and states changed, for a person to look at in each skin.
    // A window takes the skin when it shows.
    const TProgramWindows& w = run.Windows();
    for (TForm* window : std::initializer_list<TForm*>{m, w.FrmWavFile, w.fEncode, w.fNormalize, w.Form2, w.fDrvIn,
                                                       w.AnaSetup, w.MainForm}) {
      const bool shown = window->Showing();
      window->Show();
      run.Env().Pump();
      ASSERT_TRUE(window->Widget()->grab().save(QString::fromStdString(
          OutputFolder() + "/skin-table-" + file.filename().string() + "-" + window->GetName() + ".png")));
      if (!shown) window->Hide();
    }
  }
}

// An idle level bar shows its unlit segments clearly darker than its lit ones.
TEST(SkinTable, UnlitLevelSegmentsAreClearlyDark) {
  TProgramFolders folders;
  TProgramRun run;
  run.Start();
  TForm1* m = run.Main();
  for (TMMLevel* level : {m->MMLevelInL, m->MMLevel5, m->MMLevelOutR, m->MMLevel3}) {
    SCOPED_TRACE(level->GetName());
    for (int zone = 1; zone <= 3; ++zone) {
      const QColor lit = ColorToQColor(level->GetBarColor(zone));
      const QColor unlit = ColorToQColor(level->GetInactiveColor(zone));
      EXPECT_LE(3 * (unlit.red() + unlit.green() + unlit.blue()), lit.red() + lit.green() + lit.blue())
          << "zone " << zone << ": at most a third of the lit brightness";
    }
    const QImage idle = Look(level);
    const QRgb middle = idle.pixel(idle.width() / 2, idle.height() / 2);
    EXPECT_LE(qRed(middle) + qGreen(middle) + qBlue(middle), 200) << "the idle bar's middle is dark";
  }
}

TEST(SkinChooser, ASkinThatDoesNotLoadLeavesTheSkinInForceAndItsNameStored) {
  TProgramFolders folders;
  // The program folder's skins of this test: the default skin and a broken one.
  const fs::path skinsFolder = folders.ProgramFolder() + "/skins";
  fs::remove(skinsFolder);
  fs::create_directory(skinsFolder);
  fs::copy_file(AURALUX_SOURCE_DIR "/data/skins/mxskin56.skn", skinsFolder / "mxskin56.skn");
  std::ofstream(skinsFolder / "iTunes.skn") << "AURALUX-SKIN 1\n@style\nQWidget { color: red; }\n";
  TProgramRun run;
  run.Start();
  run.Windows().Form2->Close();
  run.Driver().ClickMenu("LoadSkins1");
  const std::string inForce = run.Main()->SkinData1->GetSkinFile();
  const std::string sheet = CurrentSkinStyleSheet();
  for (int item : {1, 2}) {  // broken, missing
    formstest::FormDriver(run.Windows().fSkins).Select("rg_skin", item);
    EXPECT_EQ(inForce, run.Main()->SkinData1->GetSkinFile());
    EXPECT_EQ(sheet, CurrentSkinStyleSheet());
    EXPECT_EQ(inForce, ReadMainString(storekey::Skin, ""));
  }
}

TEST(SkinAtStart, AStoredSkinThatNoLongerLoadsFallsBackToTheProgramsSkinsThenToTheDefault) {
  TProgramFolders folders;
  const std::string skins = folders.ProgramFolder() + "/skins/";
  testsupport::TempDir elsewhere;
  std::ofstream(elsewhere.File("mxskin30.skn")) << "not a skin";
  std::ofstream(elsewhere.File("own.skn")) << "AURALUX-SKIN 1\n@image ../x.png\n";
  const struct {
    std::string stored, loaded;
  } cases[] = {
      {"skins\\mxskin24.skn", skins + "mxskin24.skn"},
      {skins + "mxskin35.skn", skins + "mxskin35.skn"},  // a full path, as the chooser stores it
      {"/old/install/skins/mxskin47.skn", skins + "mxskin47.skn"},
      {"C:\\Program Files\\Sonobrite\\skins\\MXSKIN29.skn", skins + "mxskin29.SKN"},
      {elsewhere.File("mxskin30.skn"), skins + "mxskin30.skn"},  // there, but broken
      {elsewhere.File("own.skn"), skins + "mxskin56.skn"},
      {"/nowhere/gone.skn", skins + "mxskin56.skn"},
      {"", skins + "mxskin56.skn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteMainString(storekey::Skin, c.stored);
    TProgramRun run;  // an error box would fail the run: none is scripted
    EXPECT_EQ(c.loaded, run.Main()->SkinData1->GetSkinFile());
    EXPECT_EQ(c.stored, ReadMainString(storekey::Skin, "")) << "only the chooser writes the value";
  }
}

}  // namespace
