/*
 * Tests ApplyFadeList on PCM buffers: constant Q14 gains with clipping, unity gains and non-PCM
 * formats leaving bytes alone, linear ramps that give the same samples however the buffer is cut,
 * byte positions past 32-bit range, volume interpolation, stable sorting, index errors, capacity
 * growth and Assign. Hold and RampOutput place the list's points and set its current position and
 * gains to the first point before applying it. ApplyFadeList then carries the current position and
 * gains forward from call to call, which is what lets a ramp span several buffers.
 */
#include "media/fade_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/chain_fixtures.h"
#include "platform/vcl/exceptions.h"

namespace {

// Mono or stereo PCM at 44100 Hz from the shared chain fixture.
WAVEFORMATEX Pcm(int bits, int channels) {
  return chaintest::PcmFormatOf(static_cast<WORD>(bits), static_cast<WORD>(channels), 44100);
}

TMMFadePoint Point(std::int64_t position, std::int32_t left, std::int32_t right, std::int32_t volume = 0) {
  TMMFadePoint p;
  p.Position = position;
  p.LeftGain = left;
  p.RightGain = right;
  p.Volume = volume;
  return p;
}

// A list that holds Left/Right from Start on.
void Hold(TMMFadeList& list, std::int64_t start, std::int64_t end, std::int32_t left, std::int32_t right) {
  list.Add(Point(start, left, right));
  list.Add(Point(end, left, right));
  // Current position and gains start at the first point, so nothing ramps before it.
  list.SetCurrentPosition(start);
  list.SetCurrentLeft(left);
  list.SetCurrentRight(right);
}

TEST(FadeList, ConstantGainsScaleAndReportClipping) {
  struct Case {
    int bits;
    int sample;
    std::int32_t gain;
    int expected;
    bool clipped;
  };
  // 16-bit 20000 at 32768 doubles to 40000 and clips to 32767, while 8192 halves it to 10000.
  // 8-bit samples are offset by 128: 200 is +72, halved to +36, giving 164. Gain 0 gives the
  // midpoint 128; 250 doubles +122 to +244 and clips to 255; 10 doubles -118 to -236 and clips to
  // 0.
  const Case cases[] = {
      {16, 20000, 32768, 32767, true},  {16, 20000, 8192, 10000, false}, {16, -20000, 32768, -32768, true},
      {16, 1234, 0, 0, false},          {8, 200, 8192, 164, false},      {8, 200, 0, 128, false},
      {8, 250, 32768, 255, true},       {8, 10, 32768, 0, true},
  };
  for (const Case& c : cases) {
    const WAVEFORMATEX f = Pcm(c.bits, 1);
    TMMFadeList list;
    Hold(list, 0, 64, c.gain, c.gain);
    int result = 0;
    bool clipped = false;
    if (c.bits == 16) {
      std::int16_t s[4] = {static_cast<std::int16_t>(c.sample), static_cast<std::int16_t>(c.sample),
                           static_cast<std::int16_t>(c.sample), static_cast<std::int16_t>(c.sample)};
      clipped = ApplyFadeList(&f, s, sizeof(s), &list);
      result = s[3];
    } else {
      std::uint8_t s[4] = {static_cast<std::uint8_t>(c.sample), static_cast<std::uint8_t>(c.sample),
                           static_cast<std::uint8_t>(c.sample), static_cast<std::uint8_t>(c.sample)};
      clipped = ApplyFadeList(&f, s, sizeof(s), &list);
      result = s[3];
    }
    EXPECT_EQ(result, c.expected) << c.bits << "-bit " << c.sample << " at " << c.gain;
    EXPECT_EQ(clipped, c.clipped) << c.bits << "-bit " << c.sample << " at " << c.gain;
  }
}

TEST(FadeList, UnityLeavesTheDataAndOtherFormatsAlone) {
  std::vector<std::uint8_t> data(400);
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::vector<std::uint8_t> original = data;
  for (int bits : {8, 16}) {
    const WAVEFORMATEX f = Pcm(bits, 2);
    TMMFadeList list;
    Hold(list, 0, 400, FADE_UNITY, FADE_UNITY);
    // Unity gains report no clipping and leave random bytes intact at both depths.
    EXPECT_FALSE(ApplyFadeList(&f, data.data(), 400, &list));
    EXPECT_EQ(data, original);
  }
  WAVEFORMATEX adpcm = Pcm(16, 2);
  // With a non-PCM tag, even zero gains leave the bytes untouched and report no clipping.
  adpcm.wFormatTag = 2;
  TMMFadeList silent;
  Hold(silent, 0, 400, 0, 0);
  EXPECT_FALSE(ApplyFadeList(&adpcm, data.data(), 400, &silent));
  EXPECT_EQ(data, original);
}

// 16-bit samples of 16384 come out as the Q14 gain they were scaled with.
std::vector<std::int16_t> RampOutput(std::int64_t start, int frames, int channels, const std::vector<int>& chunks,
                                     TMMFadeList& list) {
  const WAVEFORMATEX f = Pcm(16, channels);
  // Ramp length in bytes is frames × 2 bytes × channels: 100 stereo frames give 400.
  const std::int64_t rampBytes = static_cast<std::int64_t>(frames) * 2 * channels;
  // Left ramps from 0 to unity while right holds unity, so the right channel shows that a steady
  // unity gain changes nothing.
  list.Add(Point(start, 0, FADE_UNITY));
  list.Add(Point(start + rampBytes, FADE_UNITY, FADE_UNITY));
  list.SetCurrentPosition(start);
  list.SetCurrentLeft(0);
  list.SetCurrentRight(FADE_UNITY);
  // The buffer holds twice the ramp, so its second half shows what follows the last point.
  std::vector<std::int16_t> samples(static_cast<size_t>(frames * 2 * channels), 16384);
  size_t at = 0;
  for (int c : chunks) {
    // Chunks count frames and are clamped to what remains; a chunk of 0 makes an empty call.
    const size_t n = std::min(static_cast<size_t>(c) * channels, samples.size() - at);
    ApplyFadeList(&f, samples.data() + at, static_cast<std::int64_t>(n * 2), &list);
    at += n;
  }
  // Whatever the chunks leave is applied in one final call.
  ApplyFadeList(&f, samples.data() + at, static_cast<std::int64_t>((samples.size() - at) * 2), &list);
  return samples;
}

TEST(FadeList, AFadeInStartsAtZeroAndReachesUnityOnItsLastFrame) {
  for (int frames : {1, 3, 44, 100, 1000}) {
    TMMFadeList list;
    const std::vector<std::int16_t> s = RampOutput(0, frames, 1, {}, list);
    EXPECT_EQ(s[0], 0) << frames;
    for (int k = 1; k < frames; ++k) {
      // Frame k should come within 1 of 16384·k/frames: with 100 frames, frame 50 gives 8192.
      ASSERT_LE(std::abs(s[k] - 16384.0 * k / frames), 1.0) << frames << " frames, frame " << k;
      ASSERT_GE(s[k], s[k - 1]);
    }
    for (size_t k = static_cast<size_t>(frames); k < s.size(); ++k) ASSERT_EQ(s[k], 16384) << "unchanged after";
    EXPECT_EQ(list.GetCurrentLeft(), FADE_UNITY) << frames;
  }
}

TEST(FadeList, ARampCutIntoBuffersOfAnySizeGivesTheSameSamples) {
  TMMFadeList whole;
  const std::vector<std::int16_t> one = RampOutput(0, 1000, 2, {}, whole);
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    std::vector<int> chunks;
    // Thirty chunks of 0 to 96 frames usually cover only part of the 2000 frames; the final call
    // in RampOutput applies the rest.
    for (int i = 0; i < 30; ++i) chunks.push_back(static_cast<int>(rng() % 97));
    TMMFadeList list;
    ASSERT_EQ(RampOutput(0, 1000, 2, chunks, list), one) << "round " << round;
  }
  for (size_t k = 0; k < one.size(); k += 2) ASSERT_EQ(one[k + 1], 16384) << "the right channel stays at unity";
}

TEST(FadeList, RampsBeyondFourHoursOfAudio) {
  // 16-bit stereo at 44100 Hz: 4.5 hours lie beyond what 32-bit byte positions hold.
  const std::int64_t start = 44100LL * 4 * 3600 * 9 / 2;
  TMMFadeList list;
  const std::vector<std::int16_t> s = RampOutput(start, 100, 2, {37}, list);
  EXPECT_EQ(s[0], 0);
  // s[100] is left frame 50 of a 100-frame stereo ramp: 16384·50/100 = 8192. s[200] is the first
  // frame after the ramp.
  EXPECT_EQ(s[100], 8192);
  EXPECT_EQ(s[200], 16384);
  // The expected current position is the last point's, start + 400 bytes, although 800 bytes were
  // applied.
  EXPECT_EQ(list.GetCurrentPosition(), start + 400);
}

TEST(FadeList, APointLessThanAFrameAwayIsReachedWithoutScaling) {
  const WAVEFORMATEX f = Pcm(16, 2);
  TMMFadeList list;
  // The first point lies 2 bytes away, less than one 4-byte stereo frame. Applying 2 bytes reaches
  // its gain of 8192 without scaling s[0].
  list.Add(Point(2, 8192, 8192));
  list.Add(Point(400, 8192, 8192));
  list.SetCurrentLeft(0);
  list.SetCurrentRight(0);
  std::vector<std::int16_t> s(4, 1000);
  ApplyFadeList(&f, s.data(), 2, &list);
  EXPECT_EQ(list.GetCurrentLeft(), 8192);
  EXPECT_EQ(s[0], 1000);
}

TEST(FadeList, VolumeAtInterpolatesAndSortKeepsEqualPositionsInOrder) {
  TMMFadeList list;
  list.Add(Point(0, 0, 0, 0));
  list.Add(Point(1000, 0, 0, 16384));
  struct Case {
    std::int64_t position;
    std::int32_t volume;
  };
  for (const Case& c : {Case{500, 8192}, Case{1500, 24576}, Case{-10, 0}, Case{0, 0}, Case{1000, 16384}}) {
    // 500 is halfway, giving 8192. 1500 lies past the last point and follows the same slope to
    // 24576. -10 lies before the first point and gives 0.
    EXPECT_EQ(list.VolumeAt(c.position), c.volume) << c.position;
  }
  TMMFadeList same;
  same.Add(Point(100, 0, 0, 5));
  same.Add(Point(100, 0, 0, 9));
  EXPECT_EQ(same.VolumeAt(100), 0) << "two points at one position";
  TMMFadeList empty;
  // An empty list finds no index and reports volume 0.
  EXPECT_EQ(empty.FindIndex(5), -1);
  EXPECT_EQ(empty.VolumeAt(5), 0);

  TMMFadeList few;
  // Volumes 1 to 4 sit at positions 20, 10, 20, 10, and volume 5 at 5. Sorting gives 5, then 2 and
  // 4 at 10, then 1 and 3 at 20, each pair in insertion order.
  for (int v : {1, 2, 3, 4}) few.Add(Point(v % 2 == 0 ? 10 : 20, 0, 0, v));
  few.Add(Point(5, 0, 0, 5));
  few.Sort();
  std::vector<int> order;
  for (int i = 0; i < few.GetCount(); ++i) order.push_back(few.GetPoint(i).Volume);
  EXPECT_EQ(order, (std::vector<int>{5, 2, 4, 1, 3}));

  TMMFadeList many;
  std::mt19937 rng(9);
  for (int i = 0; i < 200; ++i) many.Add(Point(rng() % 1000, 0, 0, i));
  many.Sort();
  for (int i = 1; i < many.GetCount(); ++i) ASSERT_LE(many.GetPoint(i - 1).Position, many.GetPoint(i).Position);
}

TEST(FadeList, IndexErrorsGrowthAndAssignment) {
  TMMFadeList list;
  try {
    list.GetPoint(5);
    FAIL() << "no error";
  } catch (const EListError& e) {
    // The message carries the offending index.
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  EXPECT_THROW(list.SetCapacity(-1), EListError);
  // Capacity must lie within 0 to MM_MAXLISTSIZE.
  EXPECT_THROW(list.SetCapacity(MM_MAXLISTSIZE + 1), EListError);
  std::vector<std::int32_t> capacities;
  for (int i = 0; i < 17; ++i) {
    TMMFadePoint p = Point(i, 0, 0);
    p.Spare = 7;
    list.Add(p);
    capacities.push_back(list.GetCapacity());
  }
  // Capacity starts at 4 and doubles when full: 4 after the first Add, 8 after the fifth, 16 after
  // the ninth and 32 after the seventeenth.
  EXPECT_EQ(capacities[0], 4);
  EXPECT_EQ(capacities[4], 8);
  EXPECT_EQ(capacities[8], 16);
  EXPECT_EQ(capacities[16], 32);

  TMMFadeList copy;
  copy.Assign(&list);
  ASSERT_EQ(copy.GetCount(), 17);
  EXPECT_EQ(copy.GetPoint(16).Position, 16);
  // Spare is set to 7 on every original point but reads 0 in the copy.
  EXPECT_EQ(copy.GetPoint(3).Spare, 0);
  copy.Assign(nullptr);
  EXPECT_EQ(copy.GetCount(), 0);
  TPersistent other;
  EXPECT_THROW(copy.Assign(&other), EConvertError);
}

}  // namespace
