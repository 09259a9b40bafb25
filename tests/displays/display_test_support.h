#pragma once
// What the display tests share: a QApplication for the widgets, a panel the display under
// test sits on, and the folder where pictures for a person to look at go.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "displays/dib_canvas.h"
#include "engine/tick_timer.h"
#include "platform/forms/controls_groups.h"

namespace displaytest {

inline void EnsureApplication() {
  static int Argc = 1;
  static char Name[] = "test_displays";
  static char* Argv[] = {Name, nullptr};
  if (!QApplication::instance()) new QApplication(Argc, Argv);
}

// $AURALUX_TEST_OUTPUT, else the build folder's test-output/displays (the test binary
// runs from <build>/tests).
inline std::filesystem::path OutputFolder() {
  const char* Env = std::getenv("AURALUX_TEST_OUTPUT");
  std::filesystem::path Folder = Env && *Env ? std::filesystem::path(Env)
                                             : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                                   "test-output" / "displays";
  std::filesystem::create_directories(Folder);
  return Folder;
}

// The colour of pixel (X, Y) of a display's drawing canvas.
inline std::int32_t CanvasPixel(TMMDIBGraphicControl* Display, int X, int Y) {
  TMMDIBCanvas* C = Display->DIBCanvas();
  C->DIB_InitDrawing();
  const std::int32_t P = C->DIB_GetPixel(X, Y);
  C->DIB_DoneDrawing();
  return P;
}

// A test whose displays sit on a panel of Width x Height; with ManualTick the shared tick
// is stepped by hand until the panel is gone.
struct DisplayPanel : ::testing::Test {
  void OpenPanel(int Width, int Height, bool ManualTick = false) {
    EnsureApplication();
    manualTick_ = ManualTick;
    if (ManualTick) SetTickTimerManual(true);
    Panel.reset(new TPanel(nullptr));
    Panel->SetBounds(0, 0, Width, Height);
  }
  void TearDown() override {
    Panel.reset();
    if (manualTick_) SetTickTimerManual(false);
  }
  // A display of kind T placed on the panel.
  template <class T>
  T* Place() {
    auto* Display = new T(Panel.get());
    Display->SetParent(Panel.get());
    return Display;
  }
  TComponentPtr<TPanel> Panel;

 private:
  bool manualTick_ = false;
};

}  // namespace displaytest
