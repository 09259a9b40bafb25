// Starts the main program on whatever display Qt was given, runs real time on a 1 kHz tone
// over the virtual cable for a second, and writes the main window to a PNG:
//   main_window_grab <out.png>
// Used by the tests to see the window on a real X server.
#include <cstdio>
#include <exception>

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include "app/main_form.h"
#include "app/support/program_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
    return 2;
  }
  try {
    apptest::TProgramFolders folders;
    QImage image;
    {
      apptest::TProgramRun run;
      apptest::PrepareTone(run);
      image = apptest::GrabMainWindow(run);
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
    std::printf("%s: %dx%d on %s\n", argv[1], image.width(), image.height(),
                QGuiApplication::platformName().toLocal8Bit().constData());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
