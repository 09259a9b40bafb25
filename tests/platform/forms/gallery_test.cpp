// A window with one control of each kind, grabbed offscreen to PNG without a skin and in
// each skin we ship, for a person to look at; and the same window grabbed on an X server
// (a virtual one) must look the same. The pictures go to $AURALUX_TEST_OUTPUT (else
// <build>/test-output/forms/).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/forms/driver/form_driver.h"
#include "platform/forms/gallery/gallery_form.h"
#include "platform/forms/skin.h"
#include "platform/vcl/exceptions.h"
#include "support/programs_on_path.h"
#include "support/temp_dir.h"

namespace {

using formstest::FormsTestEnvironment;

// An unset or empty AURALUX_TEST_OUTPUT falls back to the build's default folder, and "forms" is
// appended either way. For example, AURALUX_TEST_OUTPUT=out gives out/forms. create_directories
// makes any missing levels and throws if it cannot.
std::filesystem::path OutputFolder() {
  const char* env = std::getenv("AURALUX_TEST_OUTPUT");
  std::filesystem::path folder = env && *env ? std::filesystem::path(env) : std::filesystem::path(AURALUX_TEST_OUTPUT_DEFAULT);
  folder /= "forms";
  std::filesystem::create_directories(folder);
  return folder;
}

TEST(Gallery, EveryControlKindIsGrabbedWithoutASkinAndInEachSkin) {
  FormsTestEnvironment env;
  auto* form = env.App()->CreateForm<TGalleryForm>();
  const std::filesystem::path folder = OutputFolder();
  const QImage plain = GrabForm(form);
  // The size comes from the gallery constructor's SetBounds.
  ASSERT_EQ(QSize(760, 520), plain.size());
  ASSERT_TRUE(plain.save(QString::fromStdString((folder / "gallery-plain.png").string())));

  // Owned by the application. One skin data object serves both skins, so the second load replaces
  // the first on the form that is already built.
  auto* skinData = new TSkinData(env.App());
  for (const char* skin : {"mxskin56.skn", "mxskin24.skn"}) {
    skinData->SetSkinFile(ShippedSkinPath(skin));
    const QImage skinned = GrabForm(form);
    ASSERT_TRUE(skinned.save(QString::fromStdString((folder / (std::string("gallery-") + skin + ".png")).string())));
    // QImage equality compares size, format and pixels, so any skin that leaves the window
    // unchanged fails here.
    EXPECT_NE(plain, skinned) << skin << " changes how the window looks";
  }
  std::printf("gallery pictures in %s\n", folder.string().c_str());
}

using testsupport::FindOnPath;
using testsupport::ShellQuoted;

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& File) {
  std::ifstream in(File);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the grab program on a virtual X server of 24-bit colour at 96 dots per inch (the
// resolution the offscreen platform reports, so fonts get the same pixel sizes) and
// returns its picture; a null image when it failed, with its output in Log.
QImage GrabOnXServer(const std::string& XvfbRun, const testsupport::TempDir& Dir, const std::string& SkinFile,
                     std::string& Log) {
  const std::string png = Dir.File("grab.png");
  const std::string log = Dir.File("grab.log");
  // The command is the xvfb-run prefix, then the grab program and then the output picture, each
  // quoted for the shell. The optional skin file is added as the third argument.
  std::string command = testsupport::OnXServer(XvfbRun) + ShellQuoted(AURALUX_GALLERY_GRAB) + " " + ShellQuoted(png);
  if (!SkinFile.empty()) command += " " + ShellQuoted(SkinFile);
  // Both standard output and standard error go to the log, so a failing run still explains itself.
  command += " >" + ShellQuoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  // The log is read before the status is checked, so the caller has the output even when the grab
  // failed.
  Log = ReadText(log);
  // std::system returns -1 when no shell could be started. WIFEXITED is false when the program was
  // killed by a signal, and any nonzero exit code also counts as failure. Each of these yields a
  // null image.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  // A picture that cannot be loaded also gives a null image, which the caller checks.
  return QImage(QString::fromStdString(png));
}

// Pixels that differ between two pictures of the same size, painted red on a dimmed copy
// of the first.
QImage Differences(const QImage& A, const QImage& B, int& Count, QPoint& First) {
  // Both pictures are converted to 32-bit RGB so pixel() values are comparable whatever format
  // each came in. The caller ensures the sizes match, since b is indexed with a's bounds.
  const QImage a = A.convertToFormat(QImage::Format_RGB32);
  const QImage b = B.convertToFormat(QImage::Format_RGB32);
  QImage marked = a;
  Count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb pa = a.pixel(x, y);
      if (pa == b.pixel(x, y)) {
        // An equal pixel is dimmed to grey level gray/3+170, which stays within 170..255. Black
        // gives 170 and white gives 255, so the red marks stand out.
        marked.setPixel(x, y, qRgb(qGray(pa) / 3 + 170, qGray(pa) / 3 + 170, qGray(pa) / 3 + 170));
        continue;
      }
      // First is set only at the first differing pixel in row-major order and is left untouched
      // when no pixel differs.
      if (Count++ == 0) First = QPoint(x, y);
      marked.setPixel(x, y, qRgb(255, 0, 0));
    }
  }
  return marked;
}

TEST(Gallery, LooksTheSameOnAnXServerAsOffscreen) {
  const std::string xvfbRun = testsupport::FindOnPath("xvfb-run");
  // Without xvfb-run the test is skipped rather than failed.
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the window on";
  FormsTestEnvironment env;
  testsupport::TempDir dir;
  const std::filesystem::path folder = OutputFolder();
  auto* form = env.App()->CreateForm<TGalleryForm>();
  auto* skinData = new TSkinData(env.App());
  // The plain case goes first because a loaded skin stays in force, and nothing in this loop
  // removes it again.
  for (const std::string skin : {"", "mxskin56.skn"}) {
    SCOPED_TRACE(skin.empty() ? "without a skin" : skin);
    const std::string skinFile = skin.empty() ? "" : ShippedSkinPath(skin);
    if (!skinFile.empty()) skinData->SetSkinFile(skinFile);
    const QImage offscreen = GrabForm(form);
    std::string log;
    const QImage onX = GrabOnXServer(xvfbRun, dir, skinFile, log);
    ASSERT_FALSE(onX.isNull()) << "the grab on the X server failed:\n" << log;
    ASSERT_EQ(offscreen.size(), onX.size()) << log;
    int count = 0;
    QPoint first;
    const QImage marked = Differences(offscreen, onX, count, first);
    // Pictures are written only when something differs, so a passing run leaves no files behind.
    if (count == 0) continue;
    const std::string stem = "gallery-" + (skin.empty() ? std::string("plain") : skin);
    onX.save(QString::fromStdString((folder / (stem + "-x11.png")).string()));
    marked.save(QString::fromStdString((folder / (stem + "-x11-diff.png")).string()));
    // ADD_FAILURE rather than an assertion, so the remaining skin is still compared.
    ADD_FAILURE() << count << " pixels differ from the offscreen grab, the first at (" << first.x() << ", "
                  << first.y() << "); the grab and the differences are in " << folder.string() << "\n"
                  << log;
  }
}

TEST(Skins, TheSkinIsOneSheetOfTheApplicationThatWindowsMadeLaterFindToo) {
  FormsTestEnvironment env;
  auto* skinData = new TSkinData(env.App());
  skinData->SetSkinFile(ShippedSkinPath("mxskin56.skn"));
  // The skin's sheet is set on the application as a whole, which is why a form created later picks
  // it up without a sheet of its own.
  EXPECT_EQ(QString::fromStdString(CurrentSkinStyleSheet()), qApp->styleSheet());
  auto* later = env.App()->CreateForm<TForm>();
  later->Show();
  EXPECT_TRUE(later->Widget()->styleSheet().isEmpty()) << "no window parses a sheet of its own";
  EXPECT_NE(std::string::npos, CurrentSkinStyleSheet().find("face.png"));
  EXPECT_EQ(std::string::npos, CurrentSkinStyleSheet().find("skin:")) << "every picture name is resolved";
}

TEST(Skins, AShownWindowSkinnedLaterLooksAsOneSkinnedBeforeItWasShown) {
  FormsTestEnvironment env;
  auto* early = env.App()->CreateForm<TGalleryForm>();
  // Both forms get the name "Gallery" from the constructor; renaming the first keeps the two names
  // distinct.
  early->SetName("EarlyGallery");
  // The early form is shown and painted before any skin exists, and only then is the skin loaded.
  GrabForm(early);
  auto* skinData = new TSkinData(env.App());
  skinData->SetSkinFile(ShippedSkinPath("mxskin56.skn"));
  auto* late = env.App()->CreateForm<TGalleryForm>();
  EXPECT_EQ(GrabForm(late), GrabForm(early)) << "controls keep the sizes of the look they were shown in";
}

TEST(Skins, AFileThatIsNoSkinRaisesAndKeepsTheSkinInForce) {
  FormsTestEnvironment env;
  testsupport::TempDir dir;
  auto write = [&](const char* Name, const std::string& Text) {
    FILE* f = std::fopen(dir.File(Name).c_str(), "wb");
    std::fputs(Text.c_str(), f);
    std::fclose(f);
    return dir.File(Name);
  };
  const std::string fifo = dir.File("pipe.skn");
  // mkfifo returns 0 on success. The pipe has no writer, so a reader that waited on it would
  // block.
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  auto* skinData = new TSkinData(env.App());
  skinData->SetSkinFile(ShippedSkinPath("mxskin24.skn"));
  const std::string inForce = CurrentSkinStyleSheet();
  const struct {
    std::string file;
    const char* reason;
  } bad[] = {
      {dir.File("missing.skn"), "cannot be read"},
      {dir.Path().string(), "cannot be read"},
      {fifo, "cannot be read"},  // refused at once: nobody will ever write to it
      {write("bmp.skn", "BM not a skin"), "not a skin file"},
      {write("noend.skn", "AURALUX-SKIN 1\n@style\nQWidget {}\n"), "no @end"},
      {write("nostyle.skn", "AURALUX-SKIN 1\nname: x\n"), "no @style"},
      {write("badpic.skn", "AURALUX-SKIN 1\n@image ../evil.png\nAAAA\n@end\n@style\n@end\n"), "bad picture name"},
      {write("hugestyle.skn", "AURALUX-SKIN 1\n@style\n" + std::string(kLargestStyleSheet, '*') + "\n@end\n"),
       "style sheet is larger"},
      {write("missingpic.skn", "AURALUX-SKIN 1\n@style\nQWidget { background-image: url(skin:gone.png); }\n@end\n"),
       "missing picture"},
  };
  // Each bad file must throw an Exception whose message holds the expected reason. Afterwards the
  // file name and style sheet must still be those of mxskin24.skn.
  for (const auto& b : bad) {
    try {
      skinData->SetSkinFile(b.file);
      ADD_FAILURE() << b.file << " loaded";
    } catch (const Exception& e) {
      EXPECT_NE(std::string::npos, e.Message().find(b.reason)) << e.Message();
    }
    EXPECT_EQ(ShippedSkinPath("mxskin24.skn"), skinData->GetSkinFile());
    EXPECT_EQ(inForce, CurrentSkinStyleSheet());
  }
}

}  // namespace
