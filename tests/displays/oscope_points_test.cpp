/*
 * Tests the buffer that turns raw PCM blocks into the signed 16-bit points an oscilloscope draws.
 * The assigned format, together with the point count, zoom, channel and scroll settings, fixes how
 * many bytes one refresh needs. Fill then reads a block into Points, and LowPass smooths those
 * points in place. The free function OscopeRow maps one point to a row of a drawing area.
 */
#include "displays/oscope_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pcm.h"

namespace {

// Each 16-bit stereo point takes one 4-byte frame, so Count points need Count x 4 bytes at zoom 1.
TMMOscopePoints Stereo16(std::int32_t Count) {
  TMMOscopePoints P;
  WAVEFORMATEX F{};
  MakePcmFormat(F, 16, 2, 44100);
  P.AssignWaveFormat(&F);
  P.SetCount(Count);
  return P;
}

// A negative zoom -n shows each frame n + 1 times, so the byte count is ((Count x 4) div (n + 1) +
// 5) div 4 x 4. For zoom -9 that is (79 + 5) div 4 x 4 = 84. In scroll mode the zoom plays no
// part; an FFT length of 1000 gives 512 frames.
TEST(OscopePoints, BlockSizeFollowsZoomAndScroll) {
  struct Case {
    std::int32_t Zoom;
    bool Scroll;
    std::int32_t FFTLength;
    std::int32_t Bytes;
  } Cases[] = {
      {1, false, 128, 792}, {2, false, 128, 1584}, {-1, false, 128, 400},  // ((792 div 2) + 5) div 4 x 4
      {-9, false, 128, 84}, {3, true, 1000, 2048},                         // 512 frames of 4 bytes
  };
  for (const Case& C : Cases) {
    TMMOscopePoints P = Stereo16(198);
    P.SetZoom(C.Zoom);
    P.SetFFTLength(C.FFTLength);
    P.SetScroll(C.Scroll);
    EXPECT_EQ(P.BytesPerRefresh(), C.Bytes) << "zoom " << C.Zoom << " scroll " << C.Scroll;
  }
  // Zoom 0 leaves the previous zoom in place, 12 is cut to 9, a rate of 96000 becomes 88200, and
  // an FFT length of 0 is raised to 1.
  TMMOscopePoints P;
  P.SetZoom(-3);
  P.SetZoom(0);
  EXPECT_EQ(P.GetZoom(), -3) << "zoom 0 is ignored";
  P.SetZoom(12);
  EXPECT_EQ(P.GetZoom(), 9);
  P.SetSampleRate(96000);
  EXPECT_EQ(P.GetSampleRate(), 88200);
  P.SetFFTLength(0);
  EXPECT_EQ(P.GetFFTLength(), 1);
}

// Zoom 3 takes every third frame, and zoom -2 repeats each frame three times.
TEST(OscopePoints, ZoomPicksOrRepeatsFrames) {
  // 16-bit mono frames 0, 100, 200, ...
  std::vector<std::int16_t> Ramp(64);
  for (int i = 0; i < 64; ++i) Ramp[i] = static_cast<std::int16_t>(i * 100);
  TMMOscopePoints P;
  P.SetBitLength(TMMBits::b16Bit);
  P.SetCount(8);
  struct Case {
    std::int32_t Zoom;
    std::vector<std::int16_t> Points;
  } Cases[] = {
      {3, {0, 300, 600, 900, 1200, 1500, 1800, 2100}},
      {-2, {0, 0, 0, 100, 100, 100, 200, 200}},
  };
  for (const Case& C : Cases) {
    P.SetZoom(C.Zoom);
    // The 128 bytes are all 64 frames of the ramp.
    P.Fill(Ramp.data(), 128);
    EXPECT_EQ(std::vector<std::int16_t>(P.Points(), P.Points() + 8), C.Points) << "zoom " << C.Zoom;
  }
}

// 8-bit samples are centred at 128 and scaled by 256. Both channels are averaged first: 255 and 2
// give 257 >> 1 = 128, the centre. 16-bit averages truncate towards zero.
TEST(OscopePoints, ChannelsAndWidthsBecomeSignedPoints) {
  struct Case {
    int Bits, Channels;
    TMMChannel Channel;
    std::vector<std::uint8_t> Frame;
    std::int16_t Point;
  } Cases[] = {
      {8, 1, TMMChannel::chBoth, {0}, -32768},
      {8, 2, TMMChannel::chBoth, {255, 2}, 0},  // 257 >> 1 = 128
      {8, 2, TMMChannel::chRight, {255, 192}, 64 * 256},
      {16, 2, TMMChannel::chBoth, {0xFD, 0xFF, 0x00, 0x00}, -1},  // -3 / 2 towards zero
      {16, 2, TMMChannel::chLeft, {0x00, 0x80, 0xFF, 0x7F}, -32768},
      {16, 2, TMMChannel::chRight, {0x00, 0x80, 0xFF, 0x7F}, 32767},
  };
  for (const Case& C : Cases) {
    TMMOscopePoints P;
    WAVEFORMATEX F{};
    MakePcmFormat(F, static_cast<WORD>(C.Bits), static_cast<WORD>(C.Channels), 22050);
    P.AssignWaveFormat(&F);
    P.SetChannel(C.Channel);
    P.SetCount(4);
    std::vector<std::uint8_t> Block;
    for (int i = 0; i < 4; ++i) Block.insert(Block.end(), C.Frame.begin(), C.Frame.end());
    P.Fill(Block.data(), static_cast<std::int64_t>(Block.size()));
    // The last point is checked, so every frame of the block must be read the same way.
    EXPECT_EQ(P.Points()[3], C.Point) << C.Bits << " bits, " << C.Channels << " channels";
  }
}

// Only 40 bytes, ten frames, are given although 198 points are set. Points 10 onwards read as 0.
TEST(OscopePoints, ShortBlockReadsAsSilenceBeyondItsEnd) {
  TMMOscopePoints P = Stereo16(198);
  auto Block = std::make_unique<std::int16_t[]>(20);  // ten frames only
  for (int i = 0; i < 20; ++i) Block[i] = 1000;
  P.Fill(Block.get(), 40);
  EXPECT_EQ(P.Points()[9], 1000);
  EXPECT_EQ(P.Points()[10], 0);
  EXPECT_EQ(P.Points()[197], 0);
}

// In scroll mode a block of FFT-length frames becomes one column of two points, its maximum and
// minimum, with the earlier of them first. On the left channel 9000 at frame 1 comes before -7000
// at frame 2. In the 8-bit mono block the minimum 10 comes before the maximum 250.
TEST(OscopePoints, ScrollColumnHoldsTheExtremesInTimeOrder) {
  TMMOscopePoints P = Stereo16(50);
  P.SetFFTLength(4);
  P.SetScroll(true);
  const std::int16_t Block[] = {100, -50, 9000, 20, -7000, 600, 0, -4000};
  struct Case {
    TMMChannel Channel;
    std::int16_t First, Second;
  } Cases[] = {
      {TMMChannel::chLeft, 9000, -7000},
      {TMMChannel::chRight, 600, -4000},
      {TMMChannel::chBoth, (9000 + 600) / 2, (-7000 - 4000) / 2},
  };
  for (const Case& C : Cases) {
    P.SetChannel(C.Channel);
    P.Fill(Block, sizeof Block);
    EXPECT_EQ(P.Points()[0], C.First);
    EXPECT_EQ(P.Points()[1], C.Second);
  }
  TMMOscopePoints Mono8;
  Mono8.SetFFTLength(4);
  Mono8.SetScroll(true);
  const std::uint8_t Bytes[] = {128, 10, 250, 128};
  Mono8.Fill(Bytes, sizeof Bytes);
  EXPECT_EQ(Mono8.Points()[0], (10 - 128) * 256);
  EXPECT_EQ(Mono8.Points()[1], (250 - 128) * 256);
}

// Each point after the first becomes (raw before + 3 x raw) / 4, as in (0 + 1200) / 4 = 300. The
// third point takes the raw 400 before it rather than the smoothed 300, giving (400 + 1200) / 4 =
// 400.
TEST(OscopePoints, LowPassUsesTheUnsmoothedPointBefore) {
  TMMOscopePoints P;
  P.SetBitLength(TMMBits::b16Bit);
  const std::int16_t Block[] = {0, 400, 400, 0};
  P.Fill(Block, sizeof Block);
  P.LowPass();
  EXPECT_EQ(std::vector<std::int16_t>(P.Points(), P.Points() + 4), (std::vector<std::int16_t>{0, 300, 400, 100}));
}

// The cases fit M = (value x gain / 8 + 32767) x 198 div 65535 and Y = 197 - M. So 0 gives 98 and
// 99, and gain 16 pushes 32767 to M 296 and Y -99, a gain overflow. Full-scale 32767 counts as a
// PCM overflow; -32768 does not. For spikes M = |value| x 198 div 32767, so 16384 gives 99.
TEST(OscopePoints, ValuesMapToRowsWithTheirOverflows) {
  struct Case {
    std::int32_t Value, Gain8;
    bool Spikes;
    std::int32_t M, Y;
    bool Pcm, Gain;
  } Cases[] = {
      {0, 8, false, 98, 99, false, false},
      {32767, 8, false, 197, 0, true, false},
      {32767, 16, false, 296, -99, true, true},
      {-32768, 8, false, 0, 197, false, false},
      {-32768, 8, true, 198, -1, false, false},
      {16384, 8, true, 99, 98, false, false},
  };
  for (const Case& C : Cases) {
    const TMMOscopeRow R = OscopeRow(C.Value, C.Gain8, 198, C.Spikes);
    EXPECT_EQ(R.M, C.M) << C.Value << " spikes " << C.Spikes;
    EXPECT_EQ(R.Y, C.Y) << C.Value;
    EXPECT_EQ(R.PcmOverflow, C.Pcm) << C.Value;
    EXPECT_EQ(R.GainOverflow, C.Gain) << C.Value;
  }
}

// A four-channel format and a null pointer both throw and leave 44100 Hz stereo in place. The kept
// format has nBlockAlign 4 and 44100 x 4 = 176400 bytes a second.
TEST(OscopePoints, WaveFormatIsCheckedBeforeAnythingChanges) {
  TMMOscopePoints P = Stereo16(100);
  EXPECT_EQ(P.GetSampleRate(), 44100);
  WAVEFORMATEX Quad{};
  MakePcmFormat(Quad, 8, 4, 22050);
  EXPECT_THROW(P.AssignWaveFormat(&Quad), EMMOscopeError);
  EXPECT_THROW(P.AssignWaveFormat(nullptr), EMMOscopeError);
  EXPECT_EQ(P.GetSampleRate(), 44100);
  EXPECT_EQ(P.GetMode(), TMMMode::mStereo);
  const WAVEFORMATEX F = P.GetPcmFormat();
  EXPECT_EQ(F.nBlockAlign, 4);
  EXPECT_EQ(F.nAvgBytesPerSec, 176400u);
}

}  // namespace
