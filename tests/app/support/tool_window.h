#pragma once
// One of the program's small tool windows made on its own, on a program folder of the
// test's own, with the program's start-up wiring and the forms layer's fakes; and the
// wait for what the window's threads post to it.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/startup_wiring.h"
#include "app/support/program_fixture.h"
#include "platform/forms/driver/form_driver.h"
#include "support/temp_dir.h"

namespace apptest {

template <class TWindow>
class TToolWindow {
 public:
  TToolWindow() {
    WireProgramStartUp();
    window_ = env_.App()->CreateForm<TWindow>();
    window_->Show();
    env_.Pump();
  }

  formstest::FormsTestEnvironment& Env() { return env_; }
  TWindow* Window() const { return window_; }
  formstest::FormDriver Driver() const { return formstest::FormDriver(window_); }
  const TProgramFolders& Folders() const { return folders_; }
  const testsupport::TempDir& Dir() const { return dir_; }
  std::string File(const std::string& Name) const { return dir_.File(Name); }

  // Serves the GUI thread until Done holds (at most 60 s, a failure then).
  void PumpUntil(const std::function<bool()>& Done) {
    if (!env_.PumpUntil(Done)) {
      ADD_FAILURE() << "the window did not finish in time";
      return;
    }
    env_.Pump();
  }

  // The window as it shows now, saved as <output folder>/<Name>.png for a person to look at.
  QImage Grab(const std::string& Name) {
    env_.Pump();
    QCoreApplication::processEvents();
    QImage Picture = window_->Widget()->grab().toImage();
    EXPECT_TRUE(Picture.save(QString::fromStdString(OutputFolder() + "/" + Name + ".png")));
    return Picture;
  }

 private:
  TProgramFolders folders_{false};
  testsupport::TempDir dir_;
  // Goes first, with the window, while its files are still there.
  formstest::FormsTestEnvironment env_;
  TWindow* window_ = nullptr;
};

}  // namespace apptest
