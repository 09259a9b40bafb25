// The scales a display keeps between full paints are drawn again whenever what they show
// changes: after each change the picture is the one a display made with the change from the
// start shows.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

#include "displays/display_test_support.h"
#include "displays/oscope.h"
#include "displays/spectrogram.h"
#include "displays/spectrum.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/graphics.h"

namespace {

// The panel opened here is shared by every display a test places; ExpectRedrawnScales frees each
// pair with Free before trying the next change, so the displays of one change never share the
// panel with those of another.
struct ScaleLayer : displaytest::DisplayPanel {
  void SetUp() override { OpenPanel(900, 700); }

  // For each change: a display painted once, changed, painted again, against one made with
  // the change before its first paint.
  template <class T>
  void ExpectRedrawnScales(const std::function<void(T*)>& Make,
                           std::initializer_list<std::pair<const char*, std::function<void(T*)>>> Changes) {
    // For each named change, two displays are built by the same Make. One is painted before the
    // change, so its kept scales already exist; the other gets the change before it is ever
    // painted. Equal images show that the change made the first display draw its kept scales again
    // instead of reusing stale ones.
    for (const auto& [Name, Change] : Changes) {
      SCOPED_TRACE(Name);
      T* Changed = Place<T>();
      Make(Changed);
      // The image from this grab is thrown away: it only forces a first paint. Without it, both
      // displays would first paint after the change, and a kept layer that never updates would
      // still pass.
      Changed->Widget()->grab();
      Change(Changed);
      const QImage After = Changed->Widget()->grab().toImage();
      T* Fresh = Place<T>();
      Make(Fresh);
      Change(Fresh);
      const QImage Expected = Fresh->Widget()->grab().toImage();
      EXPECT_EQ(After, Expected);
      Changed->Free();
      Fresh->Free();
    }
  }
};

// Both scales are on at 24 bits per pixel, so amplitude and frequency labels are present. Each
// change alters what a scale shows, its size or its colours, adds a bevel, or removes one scale.
TEST_F(ScaleLayer, SpectrumScalesFollowRangeSizeAndLook) {
  ExpectRedrawnScales<TMMSpectrum>(
      [](TMMSpectrum* S) {
        S->SetBitsPerPixel(24);
        S->SetBounds(0, 0, 360, 200);
        S->SetDrawAmpScale(true);
        S->SetDrawFreqScale(true);
        // The sample rate fixes the top of the frequency scale, so the "sample rate" change
        // reassigns the same format at 22050 to move it.
        displaytest::AssignPcm(S, 16, 2, 44100);
      },
      {{"logarithmic amplitude", [](TMMSpectrum* S) { S->SetLogAmp(true); }},
       {"logarithmic frequency", [](TMMSpectrum* S) { S->SetLogFreq(true); }},
       {"vertical scale", [](TMMSpectrum* S) { S->SetVerticalScale(5); }},
       {"sample rate", [](TMMSpectrum* S) { displaytest::AssignPcm(S, 16, 2, 22050); }},
       {"size", [](TMMSpectrum* S) { S->SetBounds(0, 0, 420, 260); }},
       {"scale text colour", [](TMMSpectrum* S) { S->SetScaleTextColor(clRed); }},
       {"scale line colour", [](TMMSpectrum* S) { S->SetScaleLineColor(clLime); }},
       {"bevel", [](TMMSpectrum* S) { S->GetBevel()->SetBevelOuter(TBevelCut::bvRaised); }},
       {"no amplitude scale", [](TMMSpectrum* S) { S->SetDrawAmpScale(false); }}});
}

TEST_F(ScaleLayer, ScopeAndSpectrogramScalesFollowRangeSizeAndLook) {
  ExpectRedrawnScales<TMMOscope>(
      [](TMMOscope* S) {
        S->SetBitsPerPixel(24);
        S->SetBounds(0, 0, 300, 200);
        S->SetDrawAmpScale(true);
        S->SetDrawTimeScale(true);
      },
      {{"sample rate", [](TMMOscope* S) { S->SetSampleRate(22050); }},
       {"zoom", [](TMMOscope* S) { S->SetZoom(4); }},
       {"kind", [](TMMOscope* S) { S->SetKind(TMMOscopeKind::okSpikes); }},
       {"size", [](TMMOscope* S) { S->SetBounds(0, 0, 340, 260); }},
       {"scale text colour", [](TMMOscope* S) { S->SetRoleColor(TMMOscope::crScaleText, clRed); }},
       {"bevel", [](TMMOscope* S) { S->GetBevel()->SetBevelOuter(TBevelCut::bvRaised); }}});
  // The format is assigned before the scale is turned on. Make does this in the same order for
  // both displays, so only the change differs between them.
  ExpectRedrawnScales<TMMSpectrogram>(
      [](TMMSpectrogram* S) {
        S->SetBounds(0, 0, 300, 200);
        displaytest::AssignPcm(S, 16, 1, 44100);
        S->SetDrawScale(true);
      },
      {{"sample rate", [](TMMSpectrogram* S) { displaytest::AssignPcm(S, 16, 1, 22050); }},
       {"frequency scale", [](TMMSpectrogram* S) { S->SetFrequencyScale(4); }},
       {"frequency base", [](TMMSpectrogram* S) { S->SetFrequencyBase(1000); }},
       {"scale text colour", [](TMMSpectrogram* S) { S->SetScaleTextColor(clRed); }}});
}

// A full paint from the kept scales leaves the drawing area to the spectrum: nothing of an
// earlier picture stays in it.
TEST_F(ScaleLayer, AFullPaintFromTheKeptScalesShowsOnlyTheSpectrumOfNow) {
  // Grid, peak display and both scales are on, so a full paint from the kept layer has lines and a
  // peak trace that could leave traces of an earlier picture.
  auto Make = [this] {
    auto* S = Place<TMMSpectrum>();
    S->SetBitsPerPixel(24);
    S->SetBounds(0, 0, 360, 200);
    S->SetDrawAmpScale(true);
    S->SetDrawFreqScale(true);
    S->SetDrawGrid(true);
    S->SetDisplayPeak(true);
    displaytest::AssignPcm(S, 16, 1, 11025);
    return S;
  };
  TMMSpectrum* Used = Make();
  // ConnectorBlockSize() / 2 gives one block of 16-bit samples, two bytes each, so a single
  // RefreshPcmData draws one complete spectrum.
  const std::vector<std::int16_t> Tone =
      displaytest::SineFrames(static_cast<std::size_t>(Used->ConnectorBlockSize() / 2), 8, 64, 30000);
  Used->RefreshPcmData(Tone.data());
  const QImage Loud = Used->Widget()->grab().toImage();
  // ResetData drops the fed tone. The grab after it must then equal a display that was never fed,
  // so no spectrum line or peak of the tone may survive in the drawing area.
  Used->ResetData();
  const QImage Quiet = Used->Widget()->grab().toImage();
  TMMSpectrum* Fresh = Make();
  const QImage Expected = Fresh->Widget()->grab().toImage();
  // This guards against a test that proves nothing: if the tone had drawn nothing, Quiet would
  // equal Expected anyway.
  EXPECT_NE(Loud, Expected) << "the tone showed";
  EXPECT_EQ(Quiet, Expected);
}

}  // namespace
