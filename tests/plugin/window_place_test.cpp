// The plug-in's window on a virtual X server, without a window manager and under one
// (openbox, with the window undecorated as it asks and decorated as a user can have it): it
// opens where it was closed at every start with one settings store, and a stored place off
// the screen comes back onto it.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>

#include "support/programs_on_path.h"
#include "support/temp_dir.h"

namespace {

// What one start of the plug-in showed and stored.
struct TStart {
  QRect Frame;    // the window's frame on the screen (the window itself without a manager)
  QPoint Client;  // its client area
  QRect Screen;
  QPoint Stored;  // "Window X" and "Window Y" once it quit
};

struct TServer {
  const char* Name;
  const char* WindowManager;  // a program on the PATH, or none
  const char* Arguments;      // of the start program
};

const TServer kServers[] = {{"no-wm", "", ""},
                            {"openbox", "openbox", " --window-manager"},
                            {"openbox-decorated", "openbox", " --window-manager --decorated"}};

// Runs the start program once per entry of Starts (its extra arguments) on one virtual X
// server, under Server's window manager when it has one, each start with the settings store
// and user data of Folder; answers what each start wrote. Empty when the window manager isn't
// installed; a start that did not end well fails the test.
std::vector<TStart> StartsOnXServer(const std::string& XvfbRun, const TServer& Server,
                                    const std::vector<std::string>& Starts, const testsupport::TempDir& Folder) {
  std::string script;
  for (const std::string& Extra : Starts)
    script += "\"$0\"" + std::string(Server.Arguments) + Extra + " || exit $?; ";
  if (*Server.WindowManager) {
    const std::string program = testsupport::FindOnPath(Server.WindowManager);
    if (program.empty()) {
      std::printf("%s is not installed (package %s): not checked under it\n", Server.WindowManager,
                  Server.WindowManager);
      return {};
    }
    script = testsupport::ShellQuoted(program) + " --sm-disable & wm=$!; (" + script + "); rc=$?; kill $wm; exit $rc";
  }
  const std::string log = Folder.File(std::string(Server.Name) + ".log");
  const std::string command = testsupport::OnXServer(XvfbRun) + "env AURALUX_CONFIG_DIR=" +
                              testsupport::ShellQuoted(Folder.File("config")) + " AURALUX_DATA_DIR=" +
                              testsupport::ShellQuoted(Folder.File("data")) + " sh -c " +
                              testsupport::ShellQuoted(script) + " " + testsupport::ShellQuoted(PLUGIN_PLACE) + " >" +
                              testsupport::ShellQuoted(log) + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream logFile(log);
  const std::string output((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  std::vector<TStart> starts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    TStart s;
    int w = 0, h = 0;
    int fx, fy, fw, fh, cx, cy, sx, sy;
    if (std::sscanf(line.c_str(), "frame=%d,%d,%dx%d client=%d,%d screen=%dx%d stored=%d,%d", &fx, &fy, &fw, &fh, &cx,
                    &cy, &w, &h, &sx, &sy) != 10)
      continue;
    s.Frame = QRect(fx, fy, fw, fh);
    s.Client = QPoint(cx, cy);
    s.Screen = QRect(0, 0, w, h);
    s.Stored = QPoint(sx, sy);
    starts.push_back(s);
  }
  EXPECT_EQ(Starts.size(), starts.size()) << output;
  return starts;
}

std::string XvfbRunOrSkip() { return testsupport::FindOnPath("xvfb-run"); }

TEST(PluginWindowPlace, OpensWhereItClosedAtEveryStartWithOneStore) {
  const std::string xvfbRun = XvfbRunOrSkip();
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the window on";
  for (const TServer& Server : kServers) {
    SCOPED_TRACE(Server.Name);
    const testsupport::TempDir folder;
    const std::vector<TStart> starts = StartsOnXServer(xvfbRun, Server, {"", "", ""}, folder);
    if (starts.size() != 3) continue;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      SCOPED_TRACE("start " + std::to_string(i + 1));
      // Where the first start (beside the host) put it, every later start opens it.
      EXPECT_EQ(starts[0].Frame, starts[i].Frame);
      EXPECT_EQ(starts[0].Client, starts[i].Client);
      // The place stored is the window's outer top-left corner, as the user sees it.
      EXPECT_EQ(starts[i].Frame.topLeft(), starts[i].Stored);
    }
  }
}

TEST(PluginWindowPlace, AStoredPlaceOffTheScreenComesBackOntoIt) {
  const std::string xvfbRun = XvfbRunOrSkip();
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the window on";
  // Beyond the right, the bottom, the top-left, and partly over the right edge.
  const std::vector<std::string> places = {" --stored 3000,40", " --stored 100,5000", " --stored -600,-400",
                                           " --stored 1200,40"};
  for (const TServer& Server : kServers) {
    SCOPED_TRACE(Server.Name);
    const testsupport::TempDir folder;
    const std::vector<TStart> starts = StartsOnXServer(xvfbRun, Server, places, folder);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      SCOPED_TRACE(places[i]);
      EXPECT_TRUE(starts[i].Screen.contains(starts[i].Frame))
          << starts[i].Frame.x() << "," << starts[i].Frame.y() << " " << starts[i].Frame.width() << "x"
          << starts[i].Frame.height();
      EXPECT_TRUE(starts[i].Screen.contains(starts[i].Stored));
    }
  }
}

}  // namespace
