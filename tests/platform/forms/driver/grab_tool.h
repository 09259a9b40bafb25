#pragma once
// The main() of the programs that grab one window on whatever display Qt was given, so the
// tests can see it on a real X server: `<program> <out.png> [<more>]`.

#include <cstdio>
#include <exception>
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QString>

namespace formstest {

// Writes Picture to Png and says its size and the platform; 0 when written, else 1.
inline int SavePicture(const QImage& Picture, const char* Png) {
  if (!Picture.save(QString::fromLocal8Bit(Png))) {
    std::fprintf(stderr, "cannot write %s\n", Png);
    return 1;
  }
  std::printf("%s: %dx%d on %s\n", Png, Picture.width(), Picture.height(),
              QGuiApplication::platformName().toLocal8Bit().constData());
  return 0;
}

// Checks the call (Usage names the arguments after the program; Extra more may follow the
// PNG's name) and runs GrabAndSave on the PNG's name, which returns the exit code. A wrong
// call returns 2; a failure thrown is said and returns 1.
inline int RunGrabTool(int argc, char** argv, const char* Usage, int Extra,
                       const std::function<int(const char* Png)>& GrabAndSave) {
  if (argc < 2 || argc > 2 + Extra) {
    std::fprintf(stderr, "usage: %s %s\n", argv[0], Usage);
    return 2;
  }
  try {
    return GrabAndSave(argv[1]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  return 1;
}

}  // namespace formstest
