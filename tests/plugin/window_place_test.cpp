// The plug-in's window on a virtual X server, without a window manager and under one
// (openbox, with the window undecorated as it asks and decorated as a user can have it): it
// opens where it was closed at every start with one settings store, a stored place off the
// screen comes back onto it, and docked it follows its host wherever the window manager put
// the host.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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
  QPoint Host;    // the host's frame's top-left corner
  // After the host was moved: the window's frame's top-left corner and the host's.
  std::optional<QPoint> Moved;
  std::optional<QPoint> MovedHost;
  // The frames of the windows its Presets and About buttons opened.
  std::optional<QRect> Presets;
  std::optional<QRect> About;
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
// server, under Server's window manager when it has one (with the configuration file
// WindowManagerConfig when given), each start with the settings store and user data of
// Folder; answers what each start wrote. Empty when the window manager isn't installed; a
// start that did not end well fails the test.
std::vector<TStart> StartsOnXServer(const std::string& XvfbRun, const TServer& Server,
                                    const std::vector<std::string>& Starts, const testsupport::TempDir& Folder,
                                    const std::string& WindowManagerConfig = {}) {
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
    const std::string config =
        WindowManagerConfig.empty() ? "" : " --config-file " + testsupport::ShellQuoted(WindowManagerConfig);
    script = testsupport::ShellQuoted(program) + " --sm-disable" + config + " & wm=$!; (" + script +
             "); rc=$?; kill $wm; exit $rc";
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
    int hx, hy, mx, my, mhx, mhy;
    const std::size_t rest = line.find(" host=");
    if (rest != std::string::npos) {
      const int read = std::sscanf(line.c_str() + rest, " host=%d,%d moved=%d,%d host=%d,%d", &hx, &hy, &mx, &my, &mhx,
                                   &mhy);
      if (read >= 2) s.Host = QPoint(hx, hy);
      if (read == 6) {
        s.Moved = QPoint(mx, my);
        s.MovedHost = QPoint(mhx, mhy);
      }
    }
    int px, py, pw, ph, ax, ay, aw, ah;
    const std::size_t opened = line.find(" presets=");
    if (opened != std::string::npos && std::sscanf(line.c_str() + opened, " presets=%d,%d,%dx%d about=%d,%d,%dx%d", &px,
                                                   &py, &pw, &ph, &ax, &ay, &aw, &ah) == 8) {
      s.Presets = QRect(px, py, pw, ph);
      s.About = QRect(ax, ay, aw, ah);
    }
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

// The plug-in's window and the windows it opens show whole on the screen: the window at its
// stored place, with its frame where a window manager decorated it; the presets dialog at the
// window's corner plus 30 where it fits there, and moved just enough onto the screen where it
// does not, the window being at the screen's lower right; the about box wherever it opens.
TEST(PluginWindowPlace, ItsWindowsOpenWholeOnTheScreen) {
  const std::string xvfbRun = XvfbRunOrSkip();
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the window on";
  const struct {
    const char* Name;
    const char* Stored;
    bool Fits;  // the presets dialog fits at its usual place
  } cases[] = {{"in the middle", "400,300", true}, {"at the lower right", "1005,783", false}};
  for (const TServer& Server : kServers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(Server.Name) + ", " + c.Name);
      const testsupport::TempDir folder;
      const std::vector<TStart> starts =
          StartsOnXServer(xvfbRun, Server, {" --stored " + std::string(c.Stored) + " --open"}, folder);
      if (starts.size() != 1) continue;
      const TStart& s = starts[0];
      EXPECT_TRUE(s.Screen.contains(s.Frame))
          << "window: " << s.Frame.x() << "," << s.Frame.y() << " " << s.Frame.width() << "x" << s.Frame.height();
      ASSERT_TRUE(s.Presets && s.About) << "the windows were not opened";
      const QRect presets = *s.Presets;
      EXPECT_TRUE(s.Screen.contains(presets))
          << "presets: " << presets.x() << "," << presets.y() << " " << presets.width() << "x" << presets.height();
      EXPECT_TRUE(s.Screen.contains(*s.About))
          << "about: " << s.About->x() << "," << s.About->y() << " " << s.About->width() << "x" << s.About->height();
      const QPoint usual = s.Frame.topLeft() + QPoint(30, 30);
      EXPECT_EQ(c.Fits, s.Screen.contains(QRect(usual, presets.size())));
      const QPoint justEnough(std::min(usual.x(), s.Screen.right() + 1 - presets.width()),
                              std::min(usual.y(), s.Screen.bottom() + 1 - presets.height()));
      EXPECT_EQ(justEnough, presets.topLeft()) << "presets at " << presets.x() << "," << presets.y();
    }
  }
}

// A window manager may put the host elsewhere than the program asked (here a placement rule
// of openbox's): the window docked beside the host opens at its stored place (its frame's
// right edge against the host's left edge, decorated too) and follows the host's moves from
// there, as it does when the host stands where it asked to be; the place it stores is where
// its frame stands then.
TEST(PluginWindowPlace, DockedItFollowsItsHostWhereverTheWindowManagerPutIt) {
  const std::string xvfbRun = XvfbRunOrSkip();
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the window on";
  const struct {
    const char* Name;
    bool Rule;          // openbox puts the host at 300,200 whatever it asks
    const char* Asked;  // where the host asks its frame to be
  } cases[] = {{"placed by a rule", true, "0,0"}, {"placed where it asked", false, "300,200"}};
  const QPoint hostPlace(300, 200), move(100, 80);
  for (const TServer& Server : kServers) {
    if (!*Server.WindowManager) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(Server.Name) + ", " + c.Name);
      const testsupport::TempDir folder;
      std::string config;
      if (c.Rule) {
        config = folder.File("rc.xml");
        std::ofstream(config) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><applications>\n"
                                 "  <application title=\"Host\"><position force=\"yes\"><x>300</x><y>200</y>"
                                 "</position></application>\n"
                                 "</applications></openbox_config>\n";
      }
      const std::vector<TStart> starts = StartsOnXServer(
          xvfbRun, Server, {" --stored 25,200 --host-at " + std::string(c.Asked) + " --move-host 100,80"}, folder,
          config);
      if (starts.size() != 1) continue;
      const TStart& s = starts[0];
      ASSERT_EQ(hostPlace, s.Host);
      const QPoint docked(hostPlace.x() - s.Frame.width(), hostPlace.y());
      EXPECT_EQ(docked, s.Frame.topLeft()) << "it opens at its stored place, not " << s.Frame.x() << "," << s.Frame.y();
      ASSERT_TRUE(s.Moved.has_value()) << "the host was not moved";
      ASSERT_EQ(hostPlace + move, s.MovedHost);
      EXPECT_EQ(docked + move, *s.Moved) << "it follows the host; it stands at " << s.Moved->x() << "," << s.Moved->y();
      EXPECT_EQ(*s.Moved, s.Stored) << "stored " << s.Stored.x() << "," << s.Stored.y();
    }
  }
}

}  // namespace
