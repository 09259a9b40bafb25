#pragma once
// The one Qt application of a test process, made before the first window or painter.
#include <QCoreApplication>

#include <string>

namespace testsupport {

// Makes a TApp (QApplication for widgets, QGuiApplication for painting alone) named Name,
// unless the process has its application already. Qt keeps argc and argv for the life of the
// application, so they are kept here for good.
template <class TApp>
void EnsureQtApplication(const char* Name) {
  if (QCoreApplication::instance()) return;
  static int Argc = 1;
  static std::string Arg0 = Name;
  static char* Argv[] = {Arg0.data(), nullptr};
  new TApp(Argc, Argv);
}

}  // namespace testsupport
