/*
 * Drives a needle meter widget through its public calls and checks the results both as numbers and
 * as pixels grabbed from the widget. A fixture puts one default-sized meter on a panel. Each test
 * feeds it single amplitudes through UpdateNeedle or raw PCM blocks through RefreshPcmData, and
 * steps the tick timer by hand to move the peak needle. It then reads NeedlePos, PeakPos, the tick
 * list or the grabbed image. Pixel checks work in coordinates of the drawing area inside the
 * bevel, where the pivot sits at (84, 118), so InkNear adds InnerRect's corner before sampling.
 */
#include "displays/meter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "displays/display_test_support.h"
#include "engine/mm_errors.h"
#include "engine/pcm.h"
#include "engine/tick_timer.h"
#include "platform/forms/controls_groups.h"

namespace {

using displaytest::EnsureApplication;
using displaytest::OutputFolder;

// A meter of the default size (170 x 90, one-pixel bevel: a 168 x 88 area) on a panel,
// the tick stepped by hand.
struct NeedleMeter : displaytest::DisplayPanel {
  void SetUp() override {
    OpenPanel(240, 240, true);
    Meter = Place<TMMMeter>();
  }
  // Renders the widget through Qt's grab, so every check sees a fresh paint of the current state.
  QImage Grab() { return Meter->Widget()->grab().toImage(); }
  TMMMeter* Meter = nullptr;
};

// True when a pixel within one of (X, Y) in the drawing area has the colour RGB.
bool InkNear(const QImage& Picture, const RECT& Inner, double X, double Y, QRgb RGB) {
  // Samples the 3 x 3 block around the rounded point, so a line drawn one pixel off its ideal
  // position still counts. The alpha byte is masked off, and points outside the image are skipped
  // rather than read.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int PX = Inner.left + static_cast<int>(std::lround(X)) + dx;
      const int PY = Inner.top + static_cast<int>(std::lround(Y)) + dy;
      if (Picture.valid(PX, PY) && (Picture.pixel(PX, PY) & 0xFFFFFF) == RGB) return true;
    }
  return false;
}

// Each angle is 45 + 90 x position / 32767 degrees. For 3277, about -20 dB, the position is 32767
// x 30 / 50 = 19661 and the angle 45 + 54 = 99.
TEST_F(NeedleMeter, NeedleStandsAtTheAngleOfTheLevel) {
  // -50 dB at the left end (45 degrees from the left horizontal), 0 dB at the right
  // (135 degrees); the pivot 30 pixels below the 168 x 88 area.
  struct Case {
    std::int32_t Amplitude;
    double Degrees;
  } Cases[] = {
      {32767, 135.0},   // 0 dB
      {16384, 124.16},  // -6.02 dB
      {3277, 99.0},     // -20 dB
      {1036, 81.0},     // -30 dB
      {104, 45.0},      // -50 dB
  };
  // Scale, caption and peak needle are turned off, so white pixels near the arc can only come from
  // the needle.
  Meter->SetDrawScale(false);
  Meter->SetCaption("");
  Meter->SetShowPeak(false);
  for (const Case& C : Cases) {
    // Clears the reading, so no earlier case's position lingers into the next picture.
    Meter->ResetData();
    Meter->UpdateNeedle(C.Amplitude);
    const QImage Picture = Grab();
    const RECT Inner = Meter->InnerRect();
    const double A = C.Degrees * std::numbers::pi / 180.0;
    // Three radii along the needle, so a stub drawn only near the pivot would fail.
    for (double R : {50.0, 70.0, 95.0}) {
      EXPECT_TRUE(InkNear(Picture, Inner, 84 - R * std::cos(A), 118 - R * std::sin(A), 0xFFFFFF))
          << "needle missing at radius " << R << " for " << C.Amplitude;
      // Near 90 degrees the mirrored point lies within a pixel or two of the needle itself, so the
      // mirror check is made only when the angle is more than 10 degrees away from it.
      if (std::abs(C.Degrees - 90.0) > 10.0) {
        EXPECT_FALSE(InkNear(Picture, Inner, 84 + R * std::cos(A), 118 - R * std::sin(A), 0xFFFFFF))
            << "needle on the mirrored side for " << C.Amplitude;
      }
    }
  }
}

// At angle 90 the arc runs from 45 to 135 degrees, and 100 x cos 45 = 70.7 rounds to 71. At angle
// 45 it runs from 67.5 to 112.5, so value 0 lands 100 x cos 67.5 = 38.3 left and 100 x sin 67.5 =
// 92.4 up. An angle of 10 gives that same point because it is raised to 45.
TEST_F(NeedleMeter, NeedlePointSpansTheArcSymmetrically) {
  // Pivot (84, 118), radius 100.
  struct Case {
    std::int32_t Angle, Value;
    POINT Expected;
  } Cases[] = {
      {90, 0, {84 - 71, 118 - 71}},   // 45 degrees up to the left
      {90, 32767, {84 + 71, 118 - 71}},
      {90, 16384, {84, 118 - 100}},   // straight up
      {180, 0, {84 - 100, 118}},      // the arc is a half circle
      {180, 32767, {84 + 100, 118}},
      {45, 0, {84 - 38, 118 - 92}},   // 67.5 degrees
      {10, 0, {84 - 38, 118 - 92}},   // clamped to 45
  };
  for (const Case& C : Cases) {
    Meter->SetScaleAngle(C.Angle);
    const POINT P = Meter->NeedlePoint(C.Value, 100);
    EXPECT_EQ(P.x, C.Expected.x) << C.Angle << " " << C.Value;
    EXPECT_EQ(P.y, C.Expected.y) << C.Angle << " " << C.Value;
  }
}

TEST_F(NeedleMeter, ReadingMapsAmplitudesToNeedlePositions) {
  struct Case {
    bool LogAmp;
    std::int32_t Sensitivy, Gain, Amplitude, Position;
  } Cases[] = {
      {true, -50, 0, 16384, 28822},   // -6.02 dB of 50
      {true, -50, 0, -16384, 28822},  // the magnitude counts
      {true, -50, 0, 3277, 19661},
      {true, -50, 0, 104, 21},
      {true, -50, 0, 1, 0},           // below the left end
      {true, -50, 8, 8192, 28822},    // twice the gain: 6 dB up
      {false, -50, 0, 16384, 16332},  // linear, the left end at 103.6
      {false, -50, 0, 50, 0},
  };
  for (const Case& C : Cases) {
    TMMMeterReading R(true);
    R.SetLogAmp(C.LogAmp);
    R.SetSensitivy(C.Sensitivy);
    // Gain 8 lifts 8192 to the reading that 16384 gives at gain 0.
    R.SetGain(C.Gain);
    R.UpdateNeedle(C.Amplitude);
    EXPECT_EQ(R.NeedlePos(), C.Position) << C.Amplitude << (C.LogAmp ? " log" : " linear") << " gain " << C.Gain;
  }
}

// Gain 8 lifts 30000 past 32767, which pins the needle at full scale and fires only the gain
// event. A PCM sample of magnitude 32768 fires the PCM event. In 8-bit, 255 lies 32512 above the
// middle and stays silent, while 0 lies 32768 below and fires.
TEST_F(NeedleMeter, OverflowsPinTheNeedleAndReport) {
  int Gain = 0, Pcm = 0;
  Meter->OnGainOverflow = [&](TObject*) { ++Gain; };
  Meter->OnPcmOverflow = [&](TObject*) { ++Pcm; };
  Meter->SetGain(8);
  Meter->UpdateNeedle(30000);
  EXPECT_EQ(Meter->NeedlePos(), 32767);
  EXPECT_EQ(Gain, 1);
  EXPECT_EQ(Pcm, 0);

  Meter->SetGain(0);
  WAVEFORMATEX F{};
  MakePcmFormat(F, 16, 1, 44100);
  Meter->AssignWaveFormat(&F);
  std::vector<std::int16_t> Block(50, 0);
  // The loud sample is the last of the 50, so the scan has to reach the block's end to see it.
  Block[49] = -32768;
  Meter->RefreshPcmData(Block.data());
  EXPECT_EQ(Pcm, 1);
  EXPECT_EQ(Meter->NeedlePos(), 32767);

  // 8-bit: 255 is 32512 from the middle, 0 is 32768.
  MakePcmFormat(F, 8, 1, 44100);
  Meter->AssignWaveFormat(&F);
  std::vector<std::uint8_t> Bytes(50, 255);
  Meter->RefreshPcmData(Bytes.data());
  EXPECT_EQ(Pcm, 1);
  Bytes[0] = 0;
  Meter->RefreshPcmData(Bytes.data());
  EXPECT_EQ(Pcm, 2);
}

// Samples 10 of 16-bit stereo makes a 40-byte block, 10 frames of 4 bytes. The eleventh frame
// carries full scale on the right only, so a scan that read past 40 bytes would move the needle.
TEST_F(NeedleMeter, ScanReadsSamplesFramesOfTheChosenChannelOnly) {
  displaytest::AssignPcm(Meter, 16, 2, 44100);
  Meter->SetSamples(10);
  ASSERT_EQ(Meter->ConnectorBlockSize(), 40);
  // Frame 10 lies past the block: a scan of it would see the loud right channel.
  std::vector<std::int16_t> Frames(2 * 11, 0);
  for (int f = 0; f < 10; ++f) Frames[2 * f] = 3277;
  Frames[2 * 10 + 1] = 32767;
  Meter->SetChannel(TMMChannel::chRight);
  Meter->RefreshPcmData(Frames.data());
  EXPECT_EQ(Meter->NeedlePos(), 0);
  Meter->SetChannel(TMMChannel::chLeft);
  Meter->RefreshPcmData(Frames.data());
  EXPECT_EQ(Meter->NeedlePos(), 19661);
  // Clears the left reading, so the both-channels result is not just the needle left over from
  // before.
  Meter->ResetData();
  Meter->SetChannel(TMMChannel::chBoth);
  Meter->SetDCOffsetL(-3277);  // the left channel's offset removed: 6554 / 2 = -20 dB
  Meter->RefreshPcmData(Frames.data());
  EXPECT_EQ(Meter->NeedlePos(), 19661);
}

// A non-PCM wFormatTag and a six-channel format each throw EMMMeterError. Afterwards the meter
// still holds 16-bit stereo, and its 200 bytes are 50 frames of 4.
TEST_F(NeedleMeter, InvalidFormatIsRefusedAndChangesNothing) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, 16, 2, 44100);
  Meter->AssignWaveFormat(&F);
  WAVEFORMATEX Bad = F;
  Bad.wFormatTag = 2;
  try {
    Meter->AssignWaveFormat(&Bad);
    FAIL() << "no error";
  } catch (const EMMMeterError& E) {
    EXPECT_EQ(std::string(E.what()), "Invalid WaveFormat");
  }
  WAVEFORMATEX Six = F;
  MakePcmFormat(Six, 16, 6, 44100);
  EXPECT_THROW(Meter->AssignWaveFormat(&Six), EMMMeterError);
  EXPECT_EQ(Meter->GetBitLength(), TMMBits::b16Bit);
  EXPECT_EQ(Meter->GetMode(), TMMMode::mStereo);
  EXPECT_EQ(Meter->BytesPerRefresh(), 200);
}

// A higher reading lifts the peak at once and a lower one leaves it. The peak stands through 40
// ticks and on the 41st drops straight to the needle's 28822, leaving PeakPending set so the next
// reading repaints it.
TEST_F(NeedleMeter, PeakNeedleHoldsThenSnapsToTheNeedle) {
  Meter->UpdateNeedle(32767);
  Meter->UpdateNeedle(16384);
  ASSERT_EQ(Meter->PeakPos(), 32767);
  for (int t = 0; t < 40; ++t) StepTickTimer();
  EXPECT_EQ(Meter->PeakPos(), 32767) << "held for 2 x PeakDelay + 1 ticks";
  StepTickTimer();
  EXPECT_EQ(Meter->PeakPos(), 28822);
  EXPECT_TRUE(Meter->Reading().PeakPending()) << "the next reading redraws";
}

// With delay 0 and speed 2 the peak falls 500 on the first tick, then 500 on every second tick.
// The last step is cut off at the needle's 28822 instead of reaching 28767.
TEST_F(NeedleMeter, PeakNeedleFallsStepwiseButNeverBelowTheNeedle) {
  Meter->SetPeakSpeed(2);
  Meter->SetPeakDelay(0);
  Meter->UpdateNeedle(32767);
  Meter->UpdateNeedle(16384);  // needle at 28822
  StepTickTimer();
  EXPECT_EQ(Meter->PeakPos(), 32267);
  std::vector<std::int32_t> Seen;
  for (int t = 0; t < 16; ++t) {
    StepTickTimer();
    Seen.push_back(Meter->PeakPos());
  }
  const std::vector<std::int32_t> Expected{32267, 31767, 31767, 31267, 31267, 30767, 30767, 30267,
                                           30267, 29767, 29767, 29267, 29267, 28822, 28822, 28822};
  EXPECT_EQ(Seen, Expected);
}

// Red pixels at radius 80 on the 135 degree line show the held peak; after the hold ends, the same
// spot loses its red.
TEST_F(NeedleMeter, PeakNeedleIsDrawnWhereTheTickLeftIt) {
  Meter->SetDrawScale(false);
  Meter->SetCaption("");
  Meter->SetPeakDelay(0);
  Meter->UpdateNeedle(32767);  // both needles at 135 degrees
  Meter->UpdateNeedle(104);    // needle at 45 degrees, the peak stays right
  const RECT Inner = Meter->InnerRect();
  const double Right = 135.0 * std::numbers::pi / 180.0;
  EXPECT_TRUE(InkNear(Grab(), Inner, 84 - 80 * std::cos(Right), 118 - 80 * std::sin(Right), 0xFF0000));
  StepTickTimer();  // the hold is over: the peak snaps to the needle
  // A reading after the tick is what repaints the moved peak.
  Meter->UpdateNeedle(104);
  EXPECT_FALSE(InkNear(Grab(), Inner, 84 - 80 * std::cos(Right), 118 - 80 * std::sin(Right), 0xFF0000));
}

// In step-up mode a zero reading does not drop the needle; the held amplitude only shrinks block
// by block. After one block the position is within 1 of 28822, and after 5000 more it is lower but
// still above 0.
TEST_F(NeedleMeter, StepUpDecayHoldsTheLevelAndFallsSlowly) {
  Meter->SetDecayMode(TMMDecayMode::dmStepUp);
  Meter->SetDecay(16);
  Meter->UpdateNeedle(16384);
  Meter->UpdateNeedle(0);
  EXPECT_NEAR(Meter->NeedlePos(), 28822, 1) << "the held amplitude falls by 0.014 % a block";
  for (int i = 0; i < 5000; ++i) Meter->UpdateNeedle(0);
  EXPECT_LT(Meter->NeedlePos(), 28822);
  EXPECT_GT(Meter->NeedlePos(), 0);
}

// GetValue divides the gain back out of the needle position, so a percentage set under a gain
// reads back unchanged. With a gain that leaves nothing to divide by, it returns 0 although the
// needle stands.
TEST_F(NeedleMeter, ValueReadsThePercentageWithTheGainTakenOut) {
  Meter->SetValue(50);
  EXPECT_EQ(Meter->GetValue(), 50);
  Meter->SetGain(8);
  Meter->SetValue(25);  // shown as 50 %
  EXPECT_EQ(Meter->GetValue(), 25);
  // The needle stands while the gain drops to nothing: no level to divide back out.
  Meter->SetGain(-8);
  ASSERT_GT(Meter->NeedlePos(), 0);
  EXPECT_EQ(Meter->GetValue(), 0);
}

// The default scale has 41 ticks: every 4th is large and every 8th is labelled, so label k reads
// -50 + 10 x k dB. Colours are TColor values in blue-green-red order, where 32768 is green, 65535
// yellow and 255 red. Tick 24 sits at 60 % and tick 32 at 80 %.
TEST_F(NeedleMeter, DefaultScaleLabelsAndLargeTicks) {
  const std::vector<TMMMeterTick> Ticks = Meter->ScaleTickList();
  ASSERT_EQ(Ticks.size(), 41u);
  std::vector<std::pair<int, int>> Labels;
  for (int i = 0; i < 41; ++i) {
    EXPECT_EQ(Ticks[i].Large, i % 4 == 0) << i;
    if (Ticks[i].Labelled) Labels.emplace_back(i, Ticks[i].Label);
  }
  const std::vector<std::pair<int, int>> Expected{{0, -50}, {8, -40}, {16, -30}, {24, -20}, {32, -10}, {40, 0}};
  EXPECT_EQ(Labels, Expected);
  // Zones: green up to 60 %, yellow up to 80 %, red beyond.
  EXPECT_EQ(Ticks[24].Color, 32768);
  EXPECT_EQ(Ticks[25].Color, 65535);
  EXPECT_EQ(Ticks[32].Color, 65535);
  EXPECT_EQ(Ticks[33].Color, 255);
  // Inner origin: a large tick runs 8 pixels inwards from radius 102, a small one 4.
  const POINT Pivot = Meter->Pivot();
  EXPECT_EQ(Ticks[20].From.y, Pivot.y - 102);
  EXPECT_EQ(Ticks[20].To.y, Pivot.y - 94);
  // Tick 21 is small, so it starts at radius 102 - 4 = 98 on the needle line for 21 / 40 of full
  // scale.
  EXPECT_EQ(Ticks[21].From.x, Meter->NeedlePoint(32767 * 21 / 40, 98).x);

  // In linear mode the labels keep their ticks but show each position's dB. At 20 % of the range
  // above 103.6 the amplitude is about 6636, which is -13.9 dB and rounds to -14; 40 %, 60 % and
  // 80 % give about -7.9, -4.4 and -1.9.
  Meter->SetLogAmp(false);
  Labels.clear();
  for (const TMMMeterTick& T : Meter->ScaleTickList())
    if (T.Labelled) Labels.emplace_back(0, T.Label);
  const std::vector<std::pair<int, int>> Linear{{0, -50}, {0, -14}, {0, -8}, {0, -4}, {0, -2}, {0, 0}};
  EXPECT_EQ(Labels, Linear);
}

// Counts below 0 are raised to 0 and large ones are cut to MaxScaleTicks, and a single tick yields
// an empty list. Enlarge-every and text-every of 0 make every tick large and label none, and a
// paint with these settings must still finish.
TEST_F(NeedleMeter, TickCountsOutsideTheirRangeAreBounded) {
  Meter->SetScaleTicks(1);
  EXPECT_TRUE(Meter->ScaleTickList().empty());
  Meter->SetScaleTicks(-5);
  EXPECT_EQ(Meter->GetScaleTicks(), 0);
  EXPECT_TRUE(Meter->ScaleTickList().empty());
  Meter->SetScaleTicks(2000000000);
  EXPECT_EQ(Meter->GetScaleTicks(), TMMCustomMeter::MaxScaleTicks);
  Meter->SetScaleTicksEnlargeEvery(-3);
  Meter->SetScaleTicksTextEvery(-3);
  Meter->SetTopSpace(-40);
  EXPECT_EQ(Meter->GetScaleTicksEnlargeEvery(), 0);
  EXPECT_EQ(Meter->GetScaleTicksTextEvery(), 0);
  EXPECT_EQ(Meter->GetTopSpace(), 0);
  const std::vector<TMMMeterTick> Ticks = Meter->ScaleTickList();
  EXPECT_TRUE(Ticks.front().Large && Ticks.back().Large) << "EnlargeEvery 0: every tick large";
  EXPECT_FALSE(Ticks.front().Labelled);
  Grab();  // paints without trouble
}

// Only pixels within 1.5 pixels of the old or new needle line, out to radius 104, may differ
// between the two paints.
TEST_F(NeedleMeter, NewReadingChangesOnlyPixelsNearTheNeedles) {
  Meter->SetShowPeak(false);
  Meter->UpdateNeedle(3277);
  const QImage Before = Grab();
  Meter->UpdateNeedle(16384);
  const QImage After = Grab();
  const RECT Inner = Meter->InnerRect();
  const POINT Pivot = Meter->Pivot();
  auto NearLine = [&](int X, int Y, std::int32_t Value) {
    const POINT Tip = Meter->NeedlePoint(Value, 104);
    const double DX = Tip.x - Pivot.x, DY = Tip.y - Pivot.y;
    // Distance from (X, Y) to the line through pivot and tip: the cross product divided by the
    // line's length.
    const double Distance = std::abs(DY * (X - Pivot.x) - DX * (Y - Pivot.y)) / std::hypot(DX, DY);
    return Distance < 1.5;
  };
  int Changed = 0;
  for (int y = 0; y < Before.height(); ++y)
    for (int x = 0; x < Before.width(); ++x) {
      if (Before.pixel(x, y) == After.pixel(x, y)) continue;
      ++Changed;
      const int X = x - Inner.left, Y = y - Inner.top;
      EXPECT_TRUE(NearLine(X, Y, 19661) || NearLine(X, Y, 28822)) << x << "," << y;
    }
  EXPECT_GT(Changed, 0);
  // The old needle is gone: the cached scale was put back under the new one.
  const double Old = 99.0 * std::numbers::pi / 180.0;
  EXPECT_TRUE(InkNear(Before, Inner, 84 - 70 * std::cos(Old), 118 - 70 * std::sin(Old), 0xFFFFFF));
  EXPECT_FALSE(InkNear(After, Inner, 84 - 70 * std::cos(Old), 118 - 70 * std::sin(Old), 0xFFFFFF));
}

// The caption is drawn in silver (0xC0C0C0) in the bottom band inside the one-pixel bevel, and an
// empty caption leaves none there. OnPostPaint must fire on a paint.
TEST_F(NeedleMeter, CaptionAndBackgroundPictureUnderTheNeedles) {
  Meter->SetDrawScale(false);
  Meter->SetShowPeak(false);
  int Shown = 0;
  Meter->OnPostPaint = [&](TObject*) { ++Shown; };
  // Silver pixels in the bottom band where the caption goes (the needle at rest lies
  // outside the area).
  auto CaptionInk = [&] {
    const QImage Picture = Grab();
    int Ink = 0;
    for (int y = 60; y < 89; ++y)
      for (int x = 1; x < 169; ++x) Ink += (Picture.pixel(x, y) & 0xFFFFFF) == 0xC0C0C0;
    return Ink;
  };
  EXPECT_GT(CaptionInk(), 0) << "\"dB\" near the bottom";
  EXPECT_GT(Shown, 0);
  Meter->SetCaption("");
  EXPECT_EQ(CaptionInk(), 0);

  // A 2 x 2 picture, blue on top and red below, stretched over the whole area.
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  Info.bmiHeader.biWidth = 2;
  Info.bmiHeader.biHeight = -2;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  // 32-bit pixels in blue, green, red, reserved byte order. The negative height makes the first
  // row the top, so the top row is blue and the bottom row red.
  const std::uint8_t Bits[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0};
  TMMDIBBitmap Picture;
  ASSERT_TRUE(Picture.LoadFromDIB(Info, Bits));
  Meter->SetBackGroundDIB(&Picture);
  QImage Shot = Grab();
  // Column 160 lies right of any needle, so only the stretched picture colours it.
  EXPECT_EQ(Shot.pixel(160, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Shot.pixel(160, 80) & 0xFFFFFF, 0xFF0000u);
  Meter->UpdateNeedle(3277);  // a reading restores the picture under the needle
  Shot = Grab();
  EXPECT_EQ(Shot.pixel(160, 80) & 0xFFFFFF, 0xFF0000u);
}

// Disabling drops both needles to 0, and PCM blocks fed while disabled are ignored. The same block
// fed after enabling moves the needle.
TEST_F(NeedleMeter, DisabledMeterIgnoresDataAndShowsTheScale) {
  Meter->UpdateNeedle(32767);
  Meter->SetEnabled(false);
  EXPECT_EQ(Meter->NeedlePos(), 0);
  EXPECT_EQ(Meter->PeakPos(), 0);
  std::vector<std::uint8_t> Loud(50, 250);
  Meter->RefreshPcmData(Loud.data());
  EXPECT_EQ(Meter->NeedlePos(), 0);
  Meter->SetEnabled(true);
  Meter->RefreshPcmData(Loud.data());
  EXPECT_GT(Meter->NeedlePos(), 0);
}

// A 2 x 2 widget leaves no drawing area after the bevel, yet readings are still taken and a paint
// must not fail. Growing back to 170 x 90 paints at full size again.
TEST_F(NeedleMeter, AreaTooSmallForBitmapsTakesReadings) {
  Meter->SetBounds(0, 0, 2, 2);  // the bevel takes it all
  Meter->UpdateNeedle(16384);
  EXPECT_EQ(Meter->NeedlePos(), 28822);
  Grab();
  Meter->SetBounds(0, 0, 170, 90);
  Meter->UpdateNeedle(3277);
  EXPECT_EQ(Grab().size(), QSize(170, 90));
}

// One thread feeds 400 blocks and steps the tick every 50 while the main thread paints 40 times.
// The last block, i = 399, is odd and so holds 16384, which leaves the needle at 28822.
TEST_F(NeedleMeter, StreamingThreadFeedsWhileTheWindowPaints) {
  displaytest::AssignPcm(Meter, 16, 1, 44100);
  std::thread Feeder([this] {
    std::vector<std::int16_t> Block(50);
    for (int i = 0; i < 400; ++i) {
      std::fill(Block.begin(), Block.end(), static_cast<std::int16_t>(i % 2 ? 16384 : 3277));
      Meter->RefreshPcmData(Block.data());
      if (i % 50 == 0) StepTickTimer();
    }
  });
  for (int i = 0; i < 40; ++i) Grab();
  Feeder.join();
  EXPECT_EQ(Meter->NeedlePos(), 28822);
}

// The 441 stereo frames at 44.1 kHz hold ten 1 kHz cycles with a -12 dB crest. That puts the
// needle near 38 / 50 of the scale, at 45 + 90 x 0.76 = 113.4 degrees. The earlier full reading
// keeps the red peak at 135 degrees, which is 84 + 60 x cos 45 to the right.
TEST_F(NeedleMeter, FedToneIsGrabbedToPng) {
  displaytest::AssignPcm(Meter, 16, 2, 44100);
  Meter->SetSamples(441);
  std::vector<std::int16_t> Tone(2 * 441);
  const double Amp = 32767.0 * std::pow(10.0, -12.0 / 20.0);  // -12 dB, 1 kHz
  for (std::size_t f = 0; f < 441; ++f)
    Tone[2 * f] = Tone[2 * f + 1] =
        static_cast<std::int16_t>(std::lround(Amp * std::sin(2.0 * std::numbers::pi * 1000.0 * f / 44100.0)));
  Meter->UpdateNeedle(32767);  // an earlier peak, held by the red needle
  Meter->RefreshPcmData(Tone.data());
  EXPECT_NEAR(Meter->NeedlePos(), 38 * 32767 / 50, 40);
  const QImage Picture = Grab();
  ASSERT_EQ(Picture.size(), QSize(170, 90));
  const RECT Inner = Meter->InnerRect();
  const double A = (45.0 + 90.0 * 38.0 / 50.0) * std::numbers::pi / 180.0;
  EXPECT_TRUE(InkNear(Picture, Inner, 84 - 60 * std::cos(A), 118 - 60 * std::sin(A), 0xFFFFFF));
  EXPECT_TRUE(InkNear(Picture, Inner, 84 + 60 * std::cos(std::numbers::pi / 4), 118 - 60 * std::sin(std::numbers::pi / 4),
                      0xFF0000));
  // The scale stands under needles drawn before any full paint: the large green tick
  // straight up runs from radius 102 to 94.
  EXPECT_EQ(Picture.pixel(Inner.left + 84, Inner.top + 118 - 98) & 0xFFFFFF, 0x008000u);
  // Saves the picture into the output folder for viewing.
  EXPECT_TRUE(Picture.save(QString::fromStdString((OutputFolder() / "meter-tone.png").string())));
}

}  // namespace
