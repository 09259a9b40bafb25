// The skin chooser: each item puts its skin on the main window and keeps the skin's full
// name for the next start; a stored skin that no longer loads gives way without a word. The
// main window in each skin goes to <output>/app/skin-*.png for a person to look at.
#include <filesystem>
#include <fstream>
#include <map>

#include <QImage>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/skins_form.h"
#include "app/stored_settings.h"
#include "app/support/program_fixture.h"
#include "app/wizard_form.h"
#include "displays/spectrum.h"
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
