// A save dialog object through the desktop's own file dialog and message box on a virtual X
// server, answered as a user does (x/save_dialog_on_x.cpp): a name typed with or without its
// extension, where the file with it is there, brings one question, about that file; on No
// the dialog shows again with the name typed, and the file stays as it was.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/programs_on_path.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ShellQuoted;

TEST(SaveDialogOnX, ANameThatIsThereOnceItsExtensionIsAddedIsAskedAboutOnce) {
  const std::string xvfbRun = testsupport::FindOnPath("xvfb-run");
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the dialog on";
  testsupport::TempDir dir;
  const std::string project = dir.File("p1.prj");
  std::ofstream(project, std::ios::binary) << "mine";
  for (const std::string typed : {"p1", "p1.prj"}) {
    SCOPED_TRACE(typed);
    const std::string log = dir.File("log"), errors = dir.File("errors");
    const std::string command = testsupport::OnXServer(xvfbRun) + ShellQuoted(SAVE_DIALOG_ON_X) + " " +
                                ShellQuoted(dir.Path().string()) + " prj " + ShellQuoted(typed) + " >" +
                                ShellQuoted(log) + " 2>" + ShellQuoted(errors);
    const int status = std::system(command.c_str());
    const std::string output = testsupport::FileText(log);
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << output << testsupport::FileText(errors);
    EXPECT_EQ("dialog \n"
              "question The file " + project + " is already there.\\n\\nReplace it?\n"
              "dialog " + typed + "\n"
              "cancelled \n",
              output)
        << testsupport::FileText(errors);
    EXPECT_EQ("mine", testsupport::FileText(project));
  }
}

}  // namespace
