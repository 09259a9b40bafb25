// The plug-in window on the offscreen platform, driven through the forms layer's fakes:
// its picture, its sliders reaching the engine, docking to a host window that moves, the
// presets dialog, skins, and a hidden window coming back.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/controls_lists.h"
#include "platform/forms/controls_text.h"
#include "platform/forms/driver/form_driver.h"
#include "plugin/effect_engine.h"
#include "plugin/plugin_messages.h"
#include "plugin/preset_file.h"
#include "plugin/presets_dialog.h"
#include "plugin/settings.h"
#include "plugin/signals.h"
#include "plugin/stored_settings.h"
#include "plugin/vivifier_window.h"
#include "plugin/window_messages.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using formstest::FormDriver;
using formstest::FormsTestEnvironment;
using plugintest::StoredDword;

constexpr const char* kAboutText =
    "Vivifier 0.17\n\n"
    "Harmonic bass, drum bass, treble exciter and ambience, with a look-ahead limiter.\n\n"
    "Press OK to read the Vivifier help page.";

int RowY(int Slider) { return 22 + 19 * Slider + 5; }

std::string ReadFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SkinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path shipped = library.Path() / "Vivifier" / "017";
    fs::create_directories(shipped);
    fs::copy_file(AURALUX_SOURCE_DIR "/data/vivifier/vivifier_skin.bmp", shipped / "vivifier_skin.bmp");
    host = std::make_unique<QWidget>();
    host->setGeometry(450, 100, 300, 300);
    host->show();
    env.Pump();  // the host on the screen, where the plug-in's window shows beside it at once
    settings.WindowX = 100;
    settings.WindowY = 150;
    ConnectPluginMessages();
    window = MakeWindow();
  }
  void TearDown() override { DisconnectPluginMessages(); }

  TVivifierWindow* MakeWindow() {
    return env.App()->CreateForm<TVivifierWindow>(engine, store, settings, host.get(), library.Path().string());
  }
  void Press(int X, int Y) { window->UserMouseDown(TMouseButton::mbLeft, ssLeft, X, Y); }
  void Move(int X, int Y) { window->UserMouseMove(ssLeft, X, Y); }
  void Release(int X, int Y) { window->UserMouseUp(TMouseButton::mbLeft, 0, X, Y); }
  void Click(int X, int Y) {
    Press(X, Y);
    Release(X, Y);
  }

  testsupport::TempDir library;
  // The user's files (presets, chosen skins) in a folder of the test's own.
  testsupport::ScopedEnv data{"AURALUX_DATA_DIR", (library.Path() / "data").string()};
  EffectEngine engine;
  PresetStore store;
  TPluginSettings settings;
  FormsTestEnvironment env;
  std::unique_ptr<QWidget> host;
  TVivifierWindow* window = nullptr;
};

TEST_F(SkinWindowTest, GrabbedOffscreenItShowsTheComposedPicture) {
  window->Place();
  env.Pump();
  const char* env_folder = std::getenv("AURALUX_TEST_OUTPUT");
  fs::path folder = env_folder && *env_folder ? fs::path(env_folder) : fs::path(AURALUX_TEST_OUTPUT_DEFAULT);
  folder /= "plugin";
  fs::create_directories(folder);

  const QImage shown = window->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(QSize(275, 232), shown.size());
  EXPECT_EQ(window->BackBuffer(), shown);
  ASSERT_TRUE(shown.save(QString::fromStdString((folder / "vivifier-window.png").string())));

  // Power off and a slider held: the picture changes where the Part's regions say.
  Click(30, 215);
  Press(200, RowY(2));
  env.Pump();
  const QImage changed = window->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(window->BackBuffer(), changed);
  EXPECT_NE(shown.copy(13, 208, 47, 15), changed.copy(13, 208, 47, 15)) << "power button shows off";
  EXPECT_EQ(shown.copy(0, 0, 275, 20), changed.copy(0, 0, 275, 20)) << "title bar untouched";
  ASSERT_TRUE(changed.save(QString::fromStdString((folder / "vivifier-window-power-off.png").string())));
  Release(200, RowY(2));
}

TEST_F(SkinWindowTest, DraggingASliderSetsItsEngineParameterAndStoresItOnRelease) {
  window->Place();
  Press(13, RowY(0));
  EXPECT_DOUBLE_EQ(DbToGain(-20.0), engine.GetVolume());
  Move(260, RowY(0));
  EXPECT_DOUBLE_EQ(DbToGain(20.0), engine.GetVolume());
  EXPECT_EQ(window->Slider(0).GetPos(), window->GetMarkerPos());
  // Off the track the last value stays; away from the row the press's row still counts.
  Move(300, RowY(0));
  EXPECT_EQ(100, window->Slider(0).GetValue());
  Move(135, RowY(5));
  EXPECT_EQ(49, window->Slider(0).GetValue());
  EXPECT_EQ(TParameterValues(kNormalValues)[5], window->Slider(5).GetValue());
  EXPECT_EQ(1, window->GetActiveSlider());
  Release(135, RowY(5));
  EXPECT_EQ(0, window->GetActiveSlider());
  EXPECT_EQ(49, StoredDword("Volume"));

  for (int i = 1; i < kParameterCount; ++i) {
    Click(260, RowY(i));
    EXPECT_EQ(100, StoredDword(kParameterNames[i])) << kParameterNames[i];
  }
}

TEST_F(SkinWindowTest, HarmBassSliderReachesTheAudio) {
  window->Place();
  // Bass over treble on the last of three seconds of 60 Hz plus 5 kHz, once auto gain settled.
  auto bassOverTreble = [&] {
    std::vector<std::int16_t> last;
    for (int second = 0; second < 3; ++second) {
      last = plugintest::Sines(44100, 2, 44100, {{60.0, 3000.0}, {5000.0, 3000.0}}, second * 44100);
      engine.Process(last.data(), 44100, 16, 2, 44100);
    }
    return plugintest::BandPower(last, 2, 0, 44100, 20.0, 140.0, 10.0) /
           plugintest::BandPower(last, 2, 0, 44100, 2000.0, 20000.0, 1000.0);
  };
  Click(13, RowY(1));
  const double off = bassOverTreble();
  Click(260, RowY(1));
  const double on = bassOverTreble();
  EXPECT_GT(plugintest::Db(on / off), 3.0);
}

TEST_F(SkinWindowTest, ButtonRowAndTitleBarActOnTheirExactRanges) {
  window->Place();
  enum Effect { kNothing, kPower, kBoost, kPresets, kHelp, kAbout, kMinimise, kHide };
  struct Case {
    int x, y;
    Effect effect;
  };
  const Case cases[] = {
      {13, 215, kNothing}, {14, 215, kPower},    {59, 215, kPower},    {60, 215, kNothing},
      {63, 215, kNothing}, {64, 215, kBoost},    {109, 215, kBoost},   {110, 215, kNothing},
      {114, 215, kNothing}, {115, 215, kPresets}, {160, 215, kPresets}, {161, 215, kNothing},
      {166, 215, kHelp},   {211, 215, kHelp},    {215, 215, kNothing}, {216, 215, kAbout},
      {261, 215, kAbout},  {262, 215, kNothing}, {30, 208, kNothing},  {30, 209, kPower},
      {30, 222, kPower},   {30, 223, kNothing},  {251, 5, kNothing},   {252, 5, kMinimise},
      {262, 5, kMinimise}, {263, 5, kHide},
  };
  for (const Case& c : cases) {
    if (c.effect == kAbout) env.MessageBoxes.Expect(kAboutText, mrCancel);
    const std::size_t shellCalls = env.Shell.Calls.size();
    const std::size_t boxes = env.MessageBoxes.Shown().size();
    Click(c.x, c.y);
    Effect seen = kNothing;
    if (!engine.GetPower()) seen = kPower;
    if (engine.GetBoosted()) seen = kBoost;
    if (window->GetPresetsDialog() && window->GetPresetsDialog()->GetVisible()) seen = kPresets;
    if (env.Shell.Calls.size() != shellCalls) seen = kHelp;
    if (env.MessageBoxes.Shown().size() != boxes) seen = kAbout;
    if (window->GetWindowState() == TWindowState::wsMinimized) seen = kMinimise;
    if (!window->GetVisible()) seen = kHide;
    EXPECT_EQ(c.effect, seen) << "press at " << c.x << "," << c.y;

    engine.SetPower(true);
    engine.SetBoosted(false);
    if (window->GetPresetsDialog()) window->GetPresetsDialog()->Hide();
    if (window->GetWindowState() == TWindowState::wsMinimized) window->ToggleMinimize();
    window->Show();
  }
}

TEST_F(SkinWindowTest, VolumeKnobShowsTheGainTheAutoGainLeaves) {
  window->Place();
  Click(260, RowY(0));  // +20 dB
  const int marker = window->GetMarkerPos();
  std::vector<std::int16_t> loud = plugintest::Sines(44100, 2, 22050, {{440.0, 20000.0}});
  engine.Process(loud.data(), 22050, 16, 2, 44100);
  env.Advance(TVivifierWindow::kHostPlacedMs);
  EXPECT_LT(window->Slider(0).GetPos(), marker) << "auto gain lowered the level";
  EXPECT_EQ(marker, window->GetMarkerPos()) << "the marker keeps the user's setting";

  // Quiet input lets the auto gain rise again, and the knob follows it back.
  int seconds = 0;
  while (window->Slider(0).GetPos() < marker && seconds < 60) {
    std::vector<std::int16_t> quiet = plugintest::Sines(44100, 2, 44100, {{440.0, 100.0}});
    engine.Process(quiet.data(), 44100, 16, 2, 44100);
    env.Advance(TVivifierWindow::kHostPlacedMs);
    ++seconds;
  }
  EXPECT_EQ(marker, window->Slider(0).GetPos()) << "after " << seconds << " s";
}

TEST_F(SkinWindowTest, DockedWindowFollowsTheHostWhenItMoves) {
  settings.WindowY = 165;
  window->Place();
  env.Pump();
  ASSERT_EQ(100, window->GetWindowPos().X);
  auto hostRight = [&] { return host->frameGeometry().x() + host->frameGeometry().width(); };
  auto hostBottom = [&] { return host->frameGeometry().y() + host->frameGeometry().height(); };
  const int hostLeft = host->frameGeometry().x();
  // Drag by the title bar until the right edge is about 15 px from the host's left edge.
  Press(150, 5);
  Move(150 + hostLeft - 15 - 375, 5);
  Release(150 + hostLeft - 15 - 375, 5);
  ASSERT_TRUE(window->GetDocked());
  EXPECT_EQ(hostLeft - 275, window->GetWindowPos().X);
  EXPECT_EQ(hostBottom() - 232, window->GetWindowPos().Y) << "aligned to the host's bottom";
  const int dx = window->GetWindowPos().X - hostRight();
  const int dy = window->GetWindowPos().Y - hostBottom();

  host->move(400, 220);
  env.Pump();
  ASSERT_EQ(400, host->frameGeometry().x());
  EXPECT_EQ(hostRight() + dx, window->GetWindowPos().X);
  EXPECT_EQ(hostBottom() + dy, window->GetWindowPos().Y);
  EXPECT_EQ(QPoint(hostRight() + dx, hostBottom() + dy), window->Widget()->pos());

  // Once minimised it no longer follows.
  const TPoint docked = window->GetWindowPos();
  window->UserDblClick();
  host->move(300, 220);
  env.Pump();
  EXPECT_FALSE(window->GetDocked());
  EXPECT_EQ(docked.X, window->GetWindowPos().X);
}

// A window manager brings the host onto the screen in steps (it frames it, then puts it where
// it asked to be, or elsewhere by a rule of its own), each reported as a move: the window
// opens at its stored place, docked to the host where the host stands at last, and follows
// the host's moves once the host stood still there.
TEST_F(SkinWindowTest, OpensAtItsStoredPlaceWhileTheHostIsBroughtInInSteps) {
  const QPoint asked = host->frameGeometry().topLeft();
  const struct {
    const char* Name;
    QPoint Placed;  // where the window manager puts the host
  } cases[] = {{"where it asked", asked}, {"elsewhere", asked + QPoint(-120, 90)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    window->Free();
    host->hide();
    env.Pump();
    settings.WindowX = c.Placed.x() - 275;  // docked on the host's left, level with its top
    settings.WindowY = c.Placed.y();
    window = MakeWindow();
    window->Place();
    host->move(asked);
    host->show();
    host->move(asked - QPoint(10, 20));  // on its way
    env.Pump();
    host->move(c.Placed);
    env.Pump();
    EXPECT_EQ(QPoint(c.Placed.x() - 275, c.Placed.y()), window->Widget()->pos());
    EXPECT_TRUE(window->GetDocked());

    env.Advance(TVivifierWindow::kHostPlacedMs);  // the host stands still where it was put
    host->move(c.Placed + QPoint(50, 30));
    env.Pump();
    EXPECT_EQ(QPoint(c.Placed.x() - 225, c.Placed.y() + 30), window->Widget()->pos()) << "it follows the host's moves";
  }
}

// The window opens in front of its host: at its stored place, or, with none yet or one off
// the desktop, docked beside the host (left of it here: on its right it would leave the
// screen), never under it at (0, 0).
TEST_F(SkinWindowTest, WithoutAPlaceOfItsOwnTheWindowOpensBesideItsHostInFrontOfIt) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  host->move(screen.right() - 310, 100);
  const QRect h = host->frameGeometry();
  const struct {
    const char* Name;
    bool FirstRun;
    int X, Y;
    QPoint Expected;
    bool Docked;
  } cases[] = {
      {"first run", true, 0, 0, QPoint(h.left() - 275, h.top()), true},
      {"stored off the desktop", false, screen.right(), 40, QPoint(h.left() - 275, h.top()), true},
      {"stored on the desktop", false, 100, 150, QPoint(100, 150), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    window->Free();
    settings.FirstRun = c.FirstRun;
    settings.WindowX = c.X;
    settings.WindowY = c.Y;
    window = MakeWindow();
    window->Place();
    env.Pump();
    EXPECT_EQ(c.Expected, window->Widget()->pos());
    EXPECT_EQ(c.Docked, window->GetDocked());
    ASSERT_NE(nullptr, window->Widget()->windowHandle());
    EXPECT_EQ(host->windowHandle(), window->Widget()->windowHandle()->transientParent()) << "it belongs to the host";
  }
}

TEST_F(SkinWindowTest, RestoringAfterMinimiseKeepsThePlace) {
  window->Place();
  Click(150, 5);
  const TPoint before = window->GetWindowPos();
  Click(255, 5);  // minimise box
  EXPECT_EQ(TWindowState::wsMinimized, window->GetWindowState());
  EXPECT_EQ(kWindowShown, StoredDword("Window State")) << "saved before minimising";
  window->Command(cmdMinimize);
  EXPECT_EQ(TWindowState::wsNormal, window->GetWindowState());
  EXPECT_EQ(before.X, window->GetWindowPos().X);
  EXPECT_EQ(before.Y, window->GetWindowPos().Y);
}

TEST_F(SkinWindowTest, HiddenWindowComesBack) {
  window->Place();
  window->SaveNow();
  Click(268, 5);  // close box
  EXPECT_FALSE(window->GetVisible());
  settings.WindowX = 333;  // a position that must not reach the store while hidden
  window->SaveNow();
  EXPECT_EQ(kWindowHidden, StoredDword("Window State"));
  EXPECT_EQ(100, StoredDword("Window X"));
  EXPECT_EQ(150, StoredDword("Window Y"));

  env.MessageBoxes.Expect(kAboutText, mrOk);
  window->Config();
  EXPECT_TRUE(window->GetVisible());
  ASSERT_EQ(1u, env.Shell.Calls.size());
  EXPECT_EQ(window->HelpFile(), env.Shell.Calls[0].File);

  // The next session starts with the stored "hidden" and still shows the window.
  window->Command(cmdHide);
  window->SaveNow();
  window->Free();
  window = MakeWindow();
  window->Place();
  EXPECT_TRUE(window->GetVisible());
}

TEST_F(SkinWindowTest, PresetsDialogSavesLoadsAndDeletes) {
  window->Place();
  Click(260, RowY(1));  // Harm Bass at 100
  Click(130, 215);      // Presets
  TPresetsDialog* dialog = window->GetPresetsDialog();
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(dialog->GetVisible());
  FormDriver driver(dialog);

  driver.Type("PresetName", "Warm");
  driver.Click("SaveButton");
  ASSERT_FALSE(store.GetList().empty());
  const int saved = static_cast<int>(store.GetList().size()) - 1;
  EXPECT_EQ("Warm", store.GetList()[saved]);
  EXPECT_NE(std::string::npos, ReadFile(store.GetFileName()).find("Warm\r\n"));
  EXPECT_EQ("", dialog->PresetName->GetText());

  Click(13, RowY(1));  // Harm Bass off
  env.MessageBoxes.Expect("No preset selected !");
  driver.Click("LoadButton");
  driver.Select("PresetList", saved);
  driver.Click("LoadButton");
  EXPECT_EQ(0, window->Slider(1).GetValue()) << "applied as a posted command";
  env.Pump();
  EXPECT_EQ(100, window->Slider(1).GetValue());

  driver.Select("PresetList", saved);
  env.MessageBoxes.Expect("Do you really want to delete 'Warm' preset ?", mrYes);
  driver.Click("DeleteButton");
  const TMessageBoxRequest& question = env.MessageBoxes.Shown().back().Request;
  EXPECT_EQ(TMsgDlgType::mtWarning, question.Type);
  EXPECT_EQ(mbYes | mbNo, question.Buttons);
  EXPECT_EQ(mbNo, question.DefaultButton) << "Enter keeps the preset";
  EXPECT_EQ(std::string::npos, ReadFile(store.GetFileName()).find("Warm"));
  EXPECT_EQ(saved, static_cast<int>(dialog->PresetList->Items().Count()));

  driver.Click("OkButton");
  env.Pump();
  EXPECT_EQ(nullptr, window->GetPresetsDialog()) << "OK frees the dialog";
}

// The presets dialog opens at the window's corner plus 30 where it shows whole there, and is
// moved just enough to lie on the screen, its frame too, where it would not: against the edge
// it would cross.
TEST_F(SkinWindowTest, PresetsDialogOpensWholeOnTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int lowest = screen.bottom() + 1 - 232, rightmost = screen.right() + 1 - 275;
  const struct {
    const char* Name;
    QPoint Window;
    bool AgainstRight, AgainstBottom;  // else the window's corner plus 30 on that axis
  } cases[] = {
      {"in the middle", QPoint(100, 150), false, false},
      {"at the right edge", QPoint(rightmost, 150), true, false},
      {"at the lower right", QPoint(rightmost, lowest), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    window->Free();
    settings.WindowX = c.Window.x();
    settings.WindowY = c.Window.y();
    window = MakeWindow();
    window->Place();
    ASSERT_EQ(c.Window, window->Widget()->pos());
    Click(130, 215);  // Presets
    TPresetsDialog* dialog = window->GetPresetsDialog();
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(dialog->GetVisible());
    env.Pump();
    const QRect frame = dialog->Widget()->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height();
    EXPECT_EQ(c.AgainstRight ? screen.right() + 1 - frame.width() : c.Window.x() + 30, frame.x());
    EXPECT_EQ(c.AgainstBottom ? screen.bottom() + 1 - frame.height() : c.Window.y() + 30, frame.y());
  }
}

TEST_F(SkinWindowTest, SkinsLoadOnlyWhenUsableAndBrowsingKeepsFilesIntact) {
  window->Place();
  const QImage base = window->BackBuffer();
  QImage small(100, 100, QImage::Format_RGB32);
  small.fill(Qt::red);
  const std::string wrong = library.File("small.bmp");
  ASSERT_TRUE(small.save(QString::fromStdString(wrong)));
  EXPECT_FALSE(window->LoadSkinFile(wrong));
  EXPECT_EQ("", window->GetSkinPath());
  EXPECT_EQ(base, window->BackBuffer());

  // A skin from elsewhere is copied into the plug-in's folder; one already there is left as it is.
  QImage blue(275, 275, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  const std::string outside = library.File("blue.bmp");
  ASSERT_TRUE(blue.save(QString::fromStdString(outside)));
  env.Dialogs.ExpectFile(std::vector<std::string>{outside});
  window->Command(cmdSkinBrowser);
  ASSERT_EQ(1u, env.Dialogs.FileRequests().size());
  EXPECT_EQ("Open skin for Vivifier 0.17", env.Dialogs.FileRequests()[0].Title);
  EXPECT_EQ(outside, window->GetSkinPath());
  EXPECT_EQ(qRgb(0, 0, 255), window->BackBuffer().pixel(5, 5));
  const fs::path copy = fs::path(store.GetFolder()) / "blue.bmp";
  ASSERT_TRUE(fs::exists(copy));
  const std::string bytes = ReadFile(copy);

  env.Dialogs.ExpectFile(std::vector<std::string>{copy.string()});
  window->Command(cmdSkinBrowser);
  EXPECT_EQ(bytes, ReadFile(copy));
  EXPECT_EQ(copy.string(), window->GetSkinPath());

  env.Dialogs.ExpectFile(std::nullopt);
  window->Command(cmdSkinBrowser);
  EXPECT_EQ(copy.string(), window->GetSkinPath()) << "a cancelled dialog changes nothing";

  window->Command(cmdBaseSkin);
  EXPECT_EQ("", window->GetSkinPath());
  EXPECT_EQ(base, window->BackBuffer());
}

TEST_F(SkinWindowTest, HelpThatCannotOpenSaysSo) {
  window->Place();
  env.Shell.Result = 2;
  env.MessageBoxes.Expect("Can't open the help file : \n" + window->HelpFile() + "\nPlease reinstall the program.");
  Click(180, 215);
  ASSERT_EQ(1u, env.MessageBoxes.Shown().size());
  EXPECT_EQ("Error", env.MessageBoxes.Shown()[0].Request.Caption);
}

TEST_F(SkinWindowTest, MessagesRaisedDuringADeferralShowAfterIt) {
  QObject context;
  env.MessageBoxes.Expect("Can't access registry information...");
  {
    TDeferredPluginMessages defer(&context);
    EXPECT_TRUE(PluginMessage("Can't access registry information...", "Error", TPluginMessageKind::pmError));
    EXPECT_TRUE(env.MessageBoxes.Shown().empty());
  }
  env.Pump();
  ASSERT_EQ(1u, env.MessageBoxes.Shown().size());
  EXPECT_EQ(TMsgDlgType::mtError, env.MessageBoxes.Shown()[0].Request.Type);
}

}  // namespace
