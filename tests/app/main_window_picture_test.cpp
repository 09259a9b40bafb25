// The main window after a second of real time on a tone, grabbed offscreen and on an X
// server (a virtual one), for a person to look at: the analyzer and the meters show the
// tone. Pictures go to $AURALUX_TEST_OUTPUT/app (else <build>/test-output/app).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QImage>

#include <gtest/gtest.h>

#include "app/windows/main_form.h"
#include "app/support/program_fixture.h"
#include "displays/spectrum.h"
#include "support/programs_on_path.h"
#include "support/temp_dir.h"

namespace {

using namespace apptest;

TEST(MainWindowPicture, AfterASecondOfRealTimeOnAToneOffscreenAndOnAnXServer) {
  QImage offscreen;
  {
    TProgramFolders folders;
    TProgramRun run;
    PrepareTone(run);
    TForm1* m = run.Main();
    int loudest = 0;
    for (int i = 1; i < kAnalyzerBandCount; ++i)
      if (m->spec->Values[i] > m->spec->Values[loudest]) loudest = i;
    EXPECT_EQ(1000, m->spec->LabelFreqs[loudest]) << "the analyzer's loudest band is the tone's";
    EXPECT_EQ(1000, m->spec->PeakFreq);
    offscreen = GrabMainWindow(run);
  }
  ASSERT_FALSE(offscreen.isNull());
  EXPECT_EQ(TForm1::DesignWidth, offscreen.width());
  const std::string folder = OutputFolder();
  ASSERT_TRUE(offscreen.save(QString::fromStdString(folder + "/main-window.png")));

  const std::string xvfbRun = testsupport::FindOnPath("xvfb-run");
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the window on";
  const std::string png = folder + "/main-window-x11.png";
  const std::string log = folder + "/main-window-x11.log";
  std::filesystem::remove(png);
  const std::string command = testsupport::OnXServer(xvfbRun) + testsupport::ShellQuoted(MAIN_WINDOW_GRAB) + " " +
                              testsupport::ShellQuoted(png) + " >" + testsupport::ShellQuoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream logFile(log);
  const std::string output((std::istreambuf_iterator<char>(logFile)), {});
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const QImage onX(QString::fromStdString(png));
  ASSERT_FALSE(onX.isNull()) << output;
  EXPECT_EQ(offscreen.size(), onX.size()) << output;
}

}  // namespace
