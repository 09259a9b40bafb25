/*
 * Exercises TMMLevel, the widget that draws a level reading as a bar of spots, by placing it on a
 * test panel and reading back canvas pixels or grabbed images. Tests cover how size, kind and spot
 * width set the spot count and zones, and which spots each direction lights. Others check that a
 * meter changed after painting matches one changed before, a custom bar handler, disabled meters,
 * feeding from a second thread and through a TMMConnector, and a saved tone picture. Reading()
 * exposes the shown level and peak spot that the pictures are checked against.
 */
#include "displays/level.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "displays/display_test_support.h"
#include "engine/connector.h"
#include "engine/pcm.h"
#include "engine/tick_timer.h"
#include "platform/forms/controls_groups.h"
#include "platform/forms/graphics.h"

namespace {

using displaytest::EnsureApplication;
using displaytest::OutputFolder;

// TColor values with red in the low byte, compared with what Pixel returns from the 24-bit canvas.
constexpr TColor Aqua = 16776960, Red = 255, Teal = 8421376, Maroon = 128;

// A 24-bit meter on a panel, the tick stepped by hand.
struct LevelMeter : displaytest::DisplayPanel {
  void SetUp() override {
    OpenPanel(240, 240, true);
    Meter = Place<TMMLevel>();
    Meter->SetBitsPerPixel(24);
  }
  // The colour of the drawing area's pixel (X, Y).
  std::int32_t Pixel(int X, int Y) { return displaytest::CanvasPixel(Meter, X, Y); }
  TMMLevel* Meter = nullptr;
};

TEST_F(LevelMeter, LayoutFollowsKindAndSpotWidth) {
  EXPECT_EQ(Meter->GetWidth(), 200);
  EXPECT_EQ(Meter->GetHeight(), 17);
  const RECT Inner = Meter->InnerRect();
  // One-pixel spots with one-pixel gaps in 198 pixels give 198 / 2 = 99 spots, with zone borders
  // at spots 49 and 84.
  ASSERT_EQ(Inner.right - Inner.left, 198) << "a one-pixel bevel";
  EXPECT_EQ(Meter->SpotCount(), 99);
  EXPECT_EQ(Meter->Zone1Spot(), 49);
  EXPECT_EQ(Meter->Zone2Spot(), 84);
  Meter->SetKind(TMMLevelKind::lkVertical);
  EXPECT_EQ(Meter->GetWidth(), 17);
  EXPECT_EQ(Meter->GetHeight(), 200);
  Meter->SetBounds(0, 0, 17, 152);
  Meter->SetSpotWidth(100);
  EXPECT_EQ(Meter->GetSpotWidth(), 50);
  EXPECT_EQ(Meter->SpotCount(), 2);
  Meter->SetBounds(0, 0, 4, 4);  // two pixels inside: no room for three
  Meter->SetSpotWidth(5);
  EXPECT_EQ(Meter->GetSpotWidth(), 1);
}

TEST_F(LevelMeter, BarShowsZonesPeakAndUnlitSpots) {
  // 99 spots of one pixel with one-pixel gaps: spot i at x = 2 (i - 1).
  Meter->UpdateLevel(32767);
  // These probe spots 1, 60 and 90 of a full bar, at x = 0, 118 and 178.
  EXPECT_EQ(Pixel(0, 7), Aqua);
  EXPECT_EQ(Pixel(1, 7), 0) << "the gap shows the background";
  EXPECT_EQ(Pixel(2 * 59, 7), Aqua);
  EXPECT_EQ(Pixel(2 * 89, 14), Red);
  // -20 dB lights 15/35 of the bar: 42 spots; the peak stays at the top.
  Meter->UpdateLevel(3277);
  EXPECT_EQ(Meter->Reading().ShownLevel(), 42);
  EXPECT_EQ(Pixel(2 * 41, 0), Aqua);
  EXPECT_EQ(Pixel(2 * 42, 0), Teal) << "unlit spot of the first zone";
  // x = 180 is spot 91 and x = 196 is spot 99, where the peak from the full-scale reading is still
  // held.
  EXPECT_EQ(Pixel(2 * 90, 0), Maroon) << "unlit spot of the top zone";
  EXPECT_EQ(Pixel(2 * 98, 0), Red) << "the peak spot";
}

TEST_F(LevelMeter, DirectionsAndKindsPlaceSpotOne) {
  struct Case {
    TMMLevelKind Kind;
    TMMLevelDirection Direction;
    int X, Y;        // first spot
    int OffX, OffY;  // second spot's offset from it
  } Cases[] = {
      {TMMLevelKind::lkHorizontal, TMMLevelDirection::dirNormal, 0, 5, 2, 0},
      {TMMLevelKind::lkHorizontal, TMMLevelDirection::dirReversed, 197, 5, -2, 0},
      {TMMLevelKind::lkVertical, TMMLevelDirection::dirNormal, 5, 197, 0, -2},
      {TMMLevelKind::lkVertical, TMMLevelDirection::dirReversed, 5, 0, 0, 2},
  };
  for (const Case& C : Cases) {
    Meter->SetKind(C.Kind);
    Meter->SetDirection(C.Direction);
    // With peaks off and data reset, only the two lit spots and the unlit third differ between
    // cases.
    Meter->SetNumPeaks(0);
    Meter->ResetData();
    Meter->UpdateLevel(632);  // -34.3 dB: two spots of 99
    // 20·log10(632/32767) ≈ −34.3 dB, 0.7 dB above the floor: 0.7/35 × 99 ≈ 1.98 rounds to 2.
    ASSERT_EQ(Meter->Reading().ShownLevel(), 2);
    EXPECT_EQ(Pixel(C.X, C.Y), Aqua);
    EXPECT_EQ(Pixel(C.X + C.OffX, C.Y + C.OffY), Aqua);
    EXPECT_EQ(Pixel(C.X + 2 * C.OffX, C.Y + 2 * C.OffY), Teal);
  }
}

TEST_F(LevelMeter, SymmetricMarkerAtLevelZeroLightsOnlySpotsInsideTheBar) {
  Meter->SetDirection(TMMLevelDirection::dirSymetric);
  Meter->ResetData();
  // Spots -1 .. 3 around spot 1; spot 1 ends at the right edge.
  EXPECT_EQ(Pixel(197, 3), Aqua);
  EXPECT_EQ(Pixel(193, 3), Aqua);
  // x = 191 lies past the lit run, in an unlit first-zone spot.
  EXPECT_EQ(Pixel(191, 3), Teal);
  EXPECT_EQ(Pixel(1, 3), Maroon) << "spot 99, unlit in the top zone";
}

TEST_F(LevelMeter, LitSpotsFollowEveryChangeOfTheBar) {
  // A meter shown, changed, shown and fed, against one changed before it was first shown.
  struct Case {
    const char* Name;
    std::function<void(TMMLevel*)> Change;
  } Cases[] = {
      {"bar colour", [](TMMLevel* M) { M->SetBarColor(1, clLime); }},
      {"lit spots dotted over dotted unlit ones",
       [](TMMLevel* M) {
         M->SetSpotWidth(4);
         M->SetInactiveDoted(true);
         M->SetActiveDoted(true);
       }},
      {"spot width and space",
       [](TMMLevel* M) {
         M->SetSpotWidth(3);
         M->SetSpotSpace(2);
       }},
      {"reversed", [](TMMLevel* M) { M->SetDirection(TMMLevelDirection::dirReversed); }},
      {"vertical", [](TMMLevel* M) { M->SetKind(TMMLevelKind::lkVertical); }},
      {"symmetric", [](TMMLevel* M) { M->SetDirection(TMMLevelDirection::dirSymetric); }},
      {"three peak spots", [](TMMLevel* M) { M->SetNumPeaks(3); }},
      {"eight bits", [](TMMLevel* M) { M->SetBitsPerPixel(8); }},
      {"background", [](TMMLevel* M) { M->SetColor(clNavy); }},
      {"zones", [](TMMLevel* M) { M->SetPoint1(20); }},
  };
  // Sends a full-scale then a −20 dB reading and grabs, so both meters are compared with the same
  // bar and a peak held at the top.
  auto Shown = [](TMMLevel* M) {
    M->UpdateLevel(32767);
    M->UpdateLevel(3277);
    return M->Widget()->grab().toImage();
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMMLevel* Changed = Place<TMMLevel>();
    Changed->SetBitsPerPixel(24);
    // This grab paints the meter before the change, so the comparison tests that the change
    // redraws a picture already painted.
    Changed->Widget()->grab();
    C.Change(Changed);
    Changed->Widget()->grab();
    TMMLevel* Fresh = Place<TMMLevel>();
    Fresh->SetBitsPerPixel(24);
    C.Change(Fresh);
    Fresh->Widget()->grab();
    EXPECT_EQ(Shown(Changed), Shown(Fresh));
    // Both meters are freed so each case starts with two new ones.
    Changed->Free();
    Fresh->Free();
  }
}

TEST_F(LevelMeter, DrawBarHandlerReplacesTheBuiltInBar) {
  std::int32_t Spots = -1, Peak = -1;
  RECT Area{};
  // The handler gets the meter as sender, a canvas in its drawing state, the inner rectangle, the
  // lit-spot count and the peak spot; here it fills the area red.
  Meter->SetOnDrawBar([&](TObject* Sender, TMMDIBCanvas* DIB, RECT R, std::int32_t N, std::int32_t P) {
    EXPECT_EQ(Sender, static_cast<TObject*>(Meter));
    EXPECT_TRUE(DIB->Drawing());
    DIB->DIB_SetTColor(Red);
    DIB->DIB_Clear();
    Spots = N;
    Peak = P;
    Area = R;
  });
  Meter->UpdateLevel(32767);
  EXPECT_EQ(Spots, 99);
  EXPECT_EQ(Peak, 99);
  // For a full bar both counts are 99; the area is 198 × 15, the 200 × 17 meter inside its bevel.
  EXPECT_EQ(Area.right, 198);
  EXPECT_EQ(Area.bottom, 15);
  EXPECT_EQ(Pixel(1, 1), Red) << "nothing of the built-in bar over the handler's drawing";
}

TEST_F(LevelMeter, DisabledMeterShowsOnlyTheUnlitBar) {
  Meter->UpdateLevel(32767);
  // Disabling clears the shown level and the peak at once.
  Meter->SetEnabled(false);
  EXPECT_EQ(Meter->Reading().ShownLevel(), 0);
  EXPECT_EQ(Meter->Reading().PeakSpot(), 0);
  std::vector<std::int16_t> Loud(2000, 30000);
  // 4000 bytes of loud 16-bit data fed while disabled still leave the bar empty.
  Meter->RefreshPcmData(Loud.data(), 4000);
  EXPECT_EQ(Meter->Reading().ShownLevel(), 0);
}

TEST_F(LevelMeter, StreamingThreadFeedsWhileTheWindowPaints) {
  Meter->SetBitLength(TMMBits::b16Bit);
  // The feeder alternates loud and quiet 63-sample blocks 400 times while the main thread paints
  // 40 times, then ends on a full-scale block.
  std::thread Feeder([this] {
    std::vector<std::int16_t> Block(63);
    for (int i = 0; i < 400; ++i) {
      std::fill(Block.begin(), Block.end(), static_cast<std::int16_t>(i % 2 ? 32000 : 3000));
      Meter->RefreshPcmData(Block.data(), 126);
    }
    Meter->RefreshPcmData(std::vector<std::int16_t>(63, 32767).data(), 126);
  });
  for (int i = 0; i < 40; ++i) Meter->Widget()->grab();
  Feeder.join();
  // The last block decides the bar: 99 spots, and in the grabbed image, red in the high byte, spot
  // 1 shows 0x00FFFF.
  EXPECT_EQ(Meter->Reading().ShownLevel(), 99);
  EXPECT_EQ(Meter->Widget()->grab().toImage().pixel(1, 8) & 0xFFFFFF, 0x00FFFFu);
}

// The connector shows the newest due block at most about 30 times a second; a loud block it
// skips must still reach the meter's last peak (what the overload read-out shows) and its
// held peak.
TEST_F(LevelMeter, ALoudBlockTheConnectorSkipsStillShowsInThePeaks) {
  constexpr std::int16_t Quiet = 1000, Loud = 32000;
  struct Case {
    const char* Name;
    // Each buffer's blocks by amplitude, and the pause before each buffer.
    std::vector<std::vector<std::int16_t>> Buffers;
    std::vector<int> PauseMs;
  };
  // The first case sends three one-block buffers, pausing 40 ms before the last; the second sends
  // one three-block buffer with the loud block in the middle.
  const Case Cases[] = {
      {"a loud buffer while the pass is held back", {{Quiet}, {Loud}, {Quiet}}, {0, 0, 40}},
      {"a loud block the jump to the newest passes", {{Quiet, Loud, Quiet}}, {0}},
  };
  WAVEFORMATEX Format{};
  MakePcmFormat(Format, 16, 2, 44100);
  // A reference meter fed the loud block directly gives the peak spot that block should produce.
  auto* Reference = Place<TMMLevel>();
  Reference->AssignWaveFormat(&Format);
  const std::int32_t Block = Reference->ConnectorBlockSize();
  const std::vector<std::int16_t> LoudBlock(static_cast<std::size_t>(Block / 2), Loud);
  Reference->RefreshPcmData(LoudBlock.data());
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case gets its own connector and meter; this Meter hides the fixture's member.
    auto* Connector = new TMMConnector(Panel.get());
    Connector->SetWaveFormat(&Format);
    Connector->SetBufferSize(Block * 3);
    Connector->SetRealTime(false);
    Connector->SetSynchronize(false);
    auto* Meter = Place<TMMLevel>();
    Connector->SetLevel(1, Meter);
    Connector->Start();
    for (std::size_t b = 0; b < C.Buffers.size(); ++b) {
      std::this_thread::sleep_for(std::chrono::milliseconds(C.PauseMs[b]));
      std::vector<std::int16_t> Data;
      for (std::int16_t A : C.Buffers[b]) Data.insert(Data.end(), static_cast<std::size_t>(Block / 2), A);
      // The byte count is twice the number of 16-bit values.
      Connector->ProcessData(Data.data(), static_cast<std::int32_t>(Data.size() * 2));
    }
    // The newest block is quiet in both cases, so only the loud one can set these values.
    EXPECT_EQ(Meter->LastPeak(), Loud);
    EXPECT_EQ(Meter->Reading().PeakSpot(), Reference->Reading().PeakSpot());
    Connector->Stop();
  }
}

TEST_F(LevelMeter, FedToneIsGrabbedToPng) {
  Meter->SetSpotWidth(2);
  displaytest::AssignPcm(Meter, 16, 2, 44100);
  Meter->SetChannel(TMMChannel::chLeft);
  const std::int32_t Block = Meter->ConnectorBlockSize();
  // 945 frames of 16-bit stereo, 4 bytes each.
  ASSERT_EQ(Block, 945 * 4);
  const double Amp = 32767.0 * std::pow(10.0, -6.0 / 20.0);  // -6 dB, 1 kHz
  const std::vector<std::int16_t> Tone =
      displaytest::SineFrames(static_cast<std::size_t>(Block / 4), 1000.0, 44100.0, Amp, 2);
  Meter->RefreshPcmData(Tone.data());
  // Two-pixel spots with one-pixel gaps give 198 / 3 = 66 spots, and −6 dB lies 29 dB above the
  // floor: 66 × 29 / 35 = 54 in integer division, within one spot.
  EXPECT_NEAR(Meter->Reading().ShownLevel(), 66 * 29 / 35, 1);
  const QImage Picture = Meter->Widget()->grab().toImage();
  ASSERT_EQ(Picture.size(), QSize(200, 17));
  // Spot 1 lit, right of the bevel; the top zone unlit.
  EXPECT_EQ(Picture.pixel(1, 8) & 0xFFFFFF, 0x00FFFFu);
  EXPECT_EQ(Picture.pixel(197, 8) & 0xFFFFFF, 0x800000u);
  // Written as level-tone.png in the test output folder; save returns false if it cannot write.
  EXPECT_TRUE(Picture.save(QString::fromStdString((OutputFolder() / "level-tone.png").string())));
}

}  // namespace
