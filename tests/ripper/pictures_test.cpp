// The main window on the test disc grabbed offscreen for a person to look at, and grabbed
// on an X server (a virtual one) where it must look the same. The copy dialog and the
// options dialog are grabbed by the tests that drive them.
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include "ripper/ripper_window_fixture.h"
#include "support/programs_on_path.h"

namespace {

using rippertest::PictureFolder;
using rippertest::RipperWindow;

using testsupport::FindOnPath;
using testsupport::ShellQuoted;
using testsupport::OnXServer;

int DifferentPixels(const QImage& A, const QImage& B) {
  const QImage a = A.convertToFormat(QImage::Format_RGB32);
  const QImage b = B.convertToFormat(QImage::Format_RGB32);
  int Count = 0;
  for (int Y = 0; Y < a.height(); ++Y)
    for (int X = 0; X < a.width(); ++X) Count += a.pixel(X, Y) != b.pixel(X, Y);
  return Count;
}

TEST_F(RipperWindow, MainWindowPictureOffscreenAndOnAnXServer) {
  Open();
  SelectLines({1, 4, 6});
  List()->UserClickItem(1, true);
  List()->UserClickItem(1, true);
  const QImage Offscreen = ripperscene::Grab(Form);
  ASSERT_EQ(Offscreen.width(), 800);
  ASSERT_TRUE(Offscreen.save(QString::fromStdString((PictureFolder() / "main-window.png").string())));

  const std::string XvfbRun = FindOnPath("xvfb-run");
  if (XvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (package xvfb): no X server to show the window on";
  const std::string Png = (PictureFolder() / "main-window-x11.png").string();
  const std::string Log = Folder.File("grab.log");
  const std::string Command = OnXServer(XvfbRun) + ShellQuoted(DISCGRAB_GRAB) + " " + ShellQuoted(Png) + " >" + ShellQuoted(Log) + " 2>&1";
  const int Status = std::system(Command.c_str());
  std::ifstream In(Log);
  const std::string Output((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(Status != -1 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Output;
  const QImage OnX(QString::fromStdString(Png));
  ASSERT_EQ(OnX.size(), Offscreen.size()) << Output;
  // The grab program shows the disc as the window first shows it (the first line selected).
  Form->GetList()->UserClickItem(0);
  Env.Pump();
  EXPECT_EQ(DifferentPixels(ripperscene::Grab(Form), OnX), 0) << "the X server's picture is in " << Png;
}

}  // namespace
