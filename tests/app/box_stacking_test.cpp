// Boxes and dialogs in front of the window that opened them, as the X server has them: the
// set-up wizard (which stays on top) with its message box and its device dialog, and the
// preset window with its delete question, opened by clicks on a virtual X server; the server
// says who owns each box and how the windows stack.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/support/program_fixture.h"
#include "support/programs_on_path.h"

namespace {

TEST(BoxStacking, TheWizardsAndThePresetWindowsBoxesAreOwnedByTheirWindowAndStackInFrontOfIt) {
  const std::string xvfbRun = testsupport::FindOnPath("xvfb-run");
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the boxes on";
  const std::string log = apptest::OutputFolder() + "/box-stacking.log";
  const std::string command = testsupport::OnXServer(xvfbRun) + testsupport::ShellQuoted(BOX_STACKING) + " >" +
                              testsupport::ShellQuoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream logFile(log);
  const std::string output((std::istreambuf_iterator<char>(logFile)), {});
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  for (const char* Box : {"wizard-box", "wizard-device-dialog", "preset-delete-question"})
    EXPECT_NE(std::string::npos, output.find(std::string(Box) + " owned=1 above=1")) << Box << "\n" << output;
}

}  // namespace
