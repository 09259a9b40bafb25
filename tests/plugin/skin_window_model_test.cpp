// The skinned window's arithmetic without a window: slider hits and knob images, where a
// dragged window snaps and docks, and the picture composed from a skin.

#include <gtest/gtest.h>

#include <QImage>

#include "plugin/skin_face.h"
#include "plugin/skin_slider.h"
#include "plugin/window_snap.h"

namespace {

// Builds the slider every SkinSlider test uses: a track from x 13 to 260 between borders at y 22
// and 33, with values 0 to 100. MinImage is passed on so that the image test can try both 0 and 1.
SkinSlider Track(int MinImage = 1) {
  SkinSlider s;
  s.SetGeometry(13, 22, 260, 33);
  s.SetRange(0, 100);
  s.SetMinImage(MinImage);
  return s;
}

TEST(SkinSlider, PressAlongTheTrackSetsTheValueFromTheKnobCentre) {
  struct Case {
    int x, y;
    bool hit;
    int value;
  };
  const Case cases[] = {
      {13, 27, true, 0},     // the left end of the track
      {260, 27, true, 100},  // the right end
      {135, 27, true, 49},   // 100·(135 − 13 − 11)/224 = 49.55
      {12, 27, false, 57},   // left of the track
      {261, 27, false, 57},  // right of the track
      {100, 22, false, 57},  // on the top border
      {100, 33, false, 57},  // on the bottom border
  };
  for (const Case& c : cases) {
    SkinSlider s = Track();
    // 57 differs from every expected hit value, so a miss that still changed the value would show.
    s.SetValue(57);
    EXPECT_EQ(c.hit, s.HitTest(c.x, c.y)) << c.x << "," << c.y;
    EXPECT_EQ(c.value, s.GetValue()) << c.x << "," << c.y;
  }
}

// The knob's left edge runs from 13 at the minimum to 13 + 224 = 237 at the maximum. The same 224
// px is the divisor in the press case at x 135.
TEST(SkinSlider, KnobTravelsTheTrackLessTheKnob) {
  SkinSlider s = Track();
  s.SetValue(0);
  EXPECT_EQ(13, s.GetPos());
  s.SetValue(100);
  EXPECT_EQ(13 + 224, s.GetPos());
  s.SetValue(250);  // held to the range
  EXPECT_EQ(100, s.GetValue());
  EXPECT_EQ(13 + 224, s.GetPos());
}

TEST(SkinSlider, ImageIndexShowsOffAtTheMinimumOnlyForEffectSwitches) {
  // Pairs of value and expected image; both minimum images give the same images here, and only
  // value 0 differs.
  const std::pair<int, int> steps[] = {{1, 1}, {50, 5}, {99, 9}, {100, 10}};
  for (int minImage : {0, 1}) {
    SkinSlider s = Track(minImage);
    s.SetValue(0);
    EXPECT_EQ(minImage, s.ImageIndex());
    for (const auto& [value, image] : steps) {
      s.SetValue(value);
      EXPECT_EQ(image, s.ImageIndex()) << value;
    }
  }
}

// Each position is window + mouse − press. For example, 100 + 19 − 100 = 19 lies within 20 px of
// the left edge and so becomes 0. At the bottom right, 510 and 360 snap to 525 and 368, which are
// 800 and 600 less a 275 by 232 window.
TEST(WindowSnap, SnapsAndDocksByTheTable) {
  const TRect desktop{0, 0, 800, 600};
  // The host's right edge is 600 and its bottom edge is 400, as the expected positions show; Dx
  // and Dy are the docked position less that corner.
  const TRect host{300, 100, 600, 400};
  struct Case {
    const char* what;
    std::optional<TRect> host;
    TPoint window, mouse, press;
    TPoint expected;
    bool docked;
    int dx, dy;
    // The window's outer size; a window manager's decoration makes it larger.
    TPoint size{kSkinWindowWidth, kSkinWindowHeight};
  };
  // Left of the host: 30 + 5 = 35, whose right edge at 310 lies near the host's left at 300. So x
  // = 300 − 275 = 25 and y = 400 − 232 = 168, giving Dx −575 and Dy −232. A 277 by 253 frame gives
  // 23 and 147 instead.
  const Case cases[] = {
      {"19 px from the desktop's left edge snaps", std::nullopt, {100, 100}, {19, 0}, {100, 0}, {0, 100}, false, 0, 0},
      {"20 px from it does not", std::nullopt, {100, 100}, {20, 0}, {100, 0}, {20, 100}, false, 0, 0},
      {"near the desktop's bottom right", std::nullopt, {500, 300}, {10, 60}, {0, 0}, {525, 368}, false, 0, 0},
      {"right of the host, aligned to its bottom", host, {620, 150}, {0, 0}, {10, 0}, {600, 168}, true, 0, -232},
      {"left of the host, aligned to its bottom", host, {30, 150}, {5, 0}, {0, 0}, {25, 168}, true, -575, -232},
      {"below the host, 20 px from its left edge stays", host, {280, 410}, {0, 0}, {0, 10}, {280, 400}, true, -320, 0},
      {"above the host, aligned to its left edge", host, {310, -120}, {0, 0}, {0, 0}, {300, -132}, true, -300, -532},
      {"far from the host", host, {15, 450}, {0, 0}, {0, 0}, {0, 450}, false, 0, 0},
      {"a decorated frame near the desktop's bottom right", std::nullopt, {500, 300}, {10, 60}, {0, 0}, {523, 347},
       false, 0, 0, {277, 253}},
      {"a decorated frame left of the host", host, {30, 150}, {5, 0}, {0, 0}, {23, 147}, true, -577, -253, {277, 253}},
  };
  for (const Case& c : cases) {
    const TSnapResult r = SnapWindow(TSnapRequest{desktop, c.host, c.window, c.mouse, c.press, c.size.X, c.size.Y});
    EXPECT_EQ(c.expected.X, r.Position.X) << c.what;
    EXPECT_EQ(c.expected.Y, r.Position.Y) << c.what;
    EXPECT_EQ(c.docked, r.Docked) << c.what;
    // Offsets are compared only for docked results.
    if (c.docked) {
      EXPECT_EQ(c.dx, r.Dx) << c.what;
      EXPECT_EQ(c.dy, r.Dy) << c.what;
    }
  }
}

// A skin with one colour per region: knob image k of the plain row is (k, 0, 200), of the
// highlighted row (k, 200, 0).
QImage RegionSkin() {
  // Any pixel taken from an unpainted place reads 10, 10, 10.
  QImage skin(kSkinSize, kSkinSize, QImage::Format_RGB32);
  skin.fill(qRgb(10, 10, 10));
  // The power-off look, colour 1, 47 by 15 px.
  for (int x = 13; x < 60; ++x)
    for (int y = 234; y < 249; ++y) skin.setPixel(x, y, qRgb(1, 1, 1));
  // The boost-off look, colour 2, the same size.
  for (int x = 63; x < 110; ++x)
    for (int y = 234; y < 249; ++y) skin.setPixel(x, y, qRgb(2, 2, 2));
  // The marker, colour 3, 25 by 10 px.
  for (int x = 249; x < 274; ++x)
    for (int y = 243; y < 253; ++y) skin.setPixel(x, y, qRgb(3, 3, 3));
  for (int k = 0; k < 11; ++k)
    for (int x = 25 * k; x < 25 * k + 25; ++x)
      for (int y = 0; y < 10; ++y) {
        skin.setPixel(x, 254 + y, qRgb(k, 0, 200));
        skin.setPixel(x, 265 + y, qRgb(k, 200, 0));
      }
  return skin;
}

TEST(SkinFace, ComposesFaceMarkerOffLooksAndKnobsFromTheirRegions) {
  TFaceState state;
  // Each knob steps 20 right and 19 down, so no two 25 by 10 knobs overlap; knob i shows image i.
  for (int i = 0; i < 10; ++i) state.Knobs[i] = TKnobLook{13 + 20 * i, 22 + 19 * i, i};
  // ActiveSlider counts from 1, so 3 highlights knob index 2 at (53, 60).
  state.ActiveSlider = 3;  // the third slider's knob is highlighted
  state.MarkerPos = 230;
  state.Power = false;
  state.Boosted = true;
  const QImage face = ComposeFace(RegionSkin(), state);
  // Smaller than the 275-square skin, whose rows from y 234 hold the regions.
  ASSERT_EQ(QSize(275, 232), face.size());
  EXPECT_EQ(qRgb(10, 10, 10), face.pixel(5, 5));
  // The marker drawn at x 230 covers x 240.
  EXPECT_EQ(qRgb(3, 3, 3), face.pixel(240, 25)) << "marker";
  EXPECT_EQ(qRgb(1, 1, 1), face.pixel(20, 215)) << "power off look";
  EXPECT_EQ(qRgb(10, 10, 10), face.pixel(70, 215)) << "boost is on: no off look";
  EXPECT_EQ(qRgb(0, 0, 200), face.pixel(14, 23)) << "first knob, image 0, plain row";
  // Knob 1 sits at (33, 41); its far corner still shows image 1, so the knob spans 25 by 10.
  EXPECT_EQ(qRgb(1, 0, 200), face.pixel(33 + 24, 41 + 9)) << "second knob's far corner";
  EXPECT_EQ(qRgb(2, 200, 0), face.pixel(53, 60)) << "the active knob from the highlighted row";
  // x 78 is one past the active knob's last column at 53 + 24.
  EXPECT_EQ(qRgb(10, 10, 10), face.pixel(53 + 25, 60)) << "right of that knob";
}

// A missing file and a non-image both give a null image.
TEST(SkinFace, OnlyA275SquareBitmapLoadsAsASkin) {
  EXPECT_TRUE(LoadSkinImage(AURALUX_SOURCE_DIR "/data/vivifier/missing.bmp").isNull());
  EXPECT_TRUE(LoadSkinImage(AURALUX_SOURCE_DIR "/data/vivifier/vivifier.htm").isNull());
  const QImage shipped = LoadSkinImage(AURALUX_SOURCE_DIR "/data/vivifier/vivifier_skin.bmp");
  ASSERT_FALSE(shipped.isNull());
  EXPECT_EQ(QSize(275, 275), shipped.size());
}

}  // namespace
