// Boxes, dialogs and windows in front of the window that opened them, as the X server has
// them: the set-up wizard (which stays on top) with its message box and its device dialog,
// the preset window with its delete question, the plug-in's window at the start, and the
// converter and the normaliser opened from the main menu (the normaliser beside the encoder's
// window, which stays on top), with their file dialogs answered by clicks; opened by clicks
// on a virtual X server without a window manager and under one (openbox, whose layers keep
// the wizard above normal windows). The server says who owns each box, how the windows stack
// and what covers them. The windows that stay on top stay above the main window in both cases.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/support/program_fixture.h"
#include "support/programs_on_path.h"

namespace {

// Runs the box program on a virtual X server, under the window manager WindowManager (a
// shell command) when one is given, and answers what it wrote; fails the test when it did
// not end well.
std::string BoxesOnXServer(const std::string& XvfbRun, const std::string& WindowManager, const std::string& Log) {
  std::string run = testsupport::ShellQuoted(BOX_STACKING);
  if (!WindowManager.empty())
    run = "sh -c " +
          testsupport::ShellQuoted(WindowManager + " & wm=$!; \"$0\" --window-manager; rc=$?; kill $wm; exit $rc") +
          " " + run;
  const std::string command = testsupport::OnXServer(XvfbRun) + run + " >" + testsupport::ShellQuoted(Log) + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream logFile(Log);
  const std::string output((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

TEST(BoxStacking, BoxesAndOpenedWindowsStackInFrontOfTheWindowTheyServeAndShowWhole) {
  const std::string xvfbRun = testsupport::FindOnPath("xvfb-run");
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the boxes on";
  const struct {
    const char* Name;
    const char* WindowManager;  // a program on the PATH, or none
    const char* Arguments;
  } servers[] = {{"no-wm", "", ""}, {"openbox", "openbox", " --sm-disable"}};
  for (const auto& Server : servers) {
    SCOPED_TRACE(Server.Name);
    std::string windowManager;
    if (*Server.WindowManager) {
      const std::string program = testsupport::FindOnPath(Server.WindowManager);
      if (program.empty()) {
        std::printf("%s is not installed (package %s): boxes not checked under it\n", Server.WindowManager,
                    Server.WindowManager);
        continue;
      }
      windowManager = testsupport::ShellQuoted(program) + Server.Arguments;
    }
    const std::string output =
        BoxesOnXServer(xvfbRun, windowManager, apptest::OutputFolder() + "/box-stacking-" + Server.Name + ".log");
    for (const char* Line : {"wizard-over-main above=1", "wizard-box owned=1 above=1",
                             "wizard-device-dialog owned=1 above=1", "preset-delete-question owned=1 above=1",
                             "main-box-beside-wizard owned=1 above=1", "wizard-over-raised-main above=1",
                             "presets-over-raised-main above=1",
                             "plugin-beside-main above=1 whole=1", "convert-opened above=1 whole=1",
                             "convert-file-dialog owned=1 above=1", "convert-target-dialog owned=1 above=1",
                             "convert-after-dialog above=1 whole=1",
                             "normalize-opened above=1 whole=1", "normalize-file-dialog owned=1 above=1",
                             "normalize-target-dialog owned=1 above=1", "normalize-after-dialog above=1 whole=1"})
      EXPECT_NE(std::string::npos, output.find(Line)) << Line << "\n" << output;
  }
}

}  // namespace
