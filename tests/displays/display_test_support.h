#pragma once
// What the display tests share: a QApplication for the widgets, a panel the display under
// test sits on, the folder where pictures for a person to look at go, and the tones they
// are fed.
#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "displays/dib_canvas.h"
#include "engine/pcm.h"
#include "engine/tick_timer.h"
#include "platform/forms/controls_groups.h"
#include "support/qt_application.h"

namespace displaytest {

inline void EnsureApplication() { testsupport::EnsureQtApplication<QApplication>("test_displays"); }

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

// Hands Display a PCM format of Bits, Channels and Rate.
template <class T>
void AssignPcm(T* Display, WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX Format{};
  MakePcmFormat(Format, Bits, Channels, Rate);
  Display->AssignWaveFormat(&Format);
}

// Frames frames of Channels interleaved 16-bit samples whose first channel holds a sine of
// Amplitude running Cycles times over Period frames (a frequency and the sample rate, or
// an FFT bin and the transform length) from Phase; the other channels stay silent.
inline std::vector<std::int16_t> SineFrames(std::size_t Frames, double Cycles, double Period, double Amplitude,
                                            int Channels = 1, double Phase = 0.0) {
  std::vector<std::int16_t> Block(Frames * static_cast<std::size_t>(Channels));
  for (std::size_t f = 0; f < Frames; ++f)
    Block[f * Channels] = static_cast<std::int16_t>(
        std::lround(Amplitude * std::sin(2.0 * std::numbers::pi * Cycles * static_cast<double>(f) / Period + Phase)));
  return Block;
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
