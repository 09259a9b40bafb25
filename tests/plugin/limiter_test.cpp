/*
 * Tests the look-ahead limiter and boost stage, which process doubles frame by frame. A lone spike
 * reaches the ceiling after the 512-sample delay while its neighbours dip. Random, square and
 * impulse signals never exceed the threshold times 512/511. ClearDelay zeroes the next 512 outputs
 * but keeps the gain. The boost table, the shelf's handling of NaN and SaturateToInt16 are pinned
 * at fixed points and limits.
 */
#include "plugin/limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "plugin/boost_stage.h"

using vivifier::BoostStage;
using vivifier::LookAheadLimiter;
using vivifier::SaturateToInt16;

namespace {

constexpr double kTheta = LookAheadLimiter::kThreshold;

TEST(LookAheadLimiter, ASpikeInAQuietSignalComesOutAtTheCeilingAndItsNeighboursDip) {
  LookAheadLimiter limiter;
  std::vector<double> out;
  constexpr int kSpike = 3000;
  for (int n = 0; n < kSpike + 2000; ++n) {
    const double y = n == kSpike ? 32767.0 : 1000.0;
    double o = 0.0;
    limiter.Step<1>(std::fabs(y), &y, &o);
    out.push_back(o);
  }
  // A quiet signal runs at the settled gain 512/511, so 1000 comes out as about 1001.96.
  const double quiet = 1000.0 * 512.0 / 511.0;
  EXPECT_DOUBLE_EQ(quiet, out[kSpike - 1]);
  // The spike leaves the 512-sample delay here and truncates to the ceiling 32749.
  EXPECT_EQ(32749, SaturateToInt16(out[kSpike + 512]));
  // While the spike is inside the look-ahead window the gain falls step by step to θ/p.
  const double dipped = quiet * kTheta / 32767.0;
  EXPECT_LT(out[kSpike + 511], quiet);
  EXPECT_GT(out[kSpike + 511], dipped);
  EXPECT_LT(out[kSpike + 513], quiet);
  EXPECT_LT(out[kSpike + 300], out[kSpike]);
  // About 1500 samples after the spike the gain is back within 0.3 % of quiet.
  EXPECT_NEAR(quiet, out[kSpike + 1500], quiet * 0.003) << "recovered";
}

struct Stress {
  const char* what;
  int channels;
  int kind;  // 0 random, 1 square, 2 impulses
};
void PrintTo(const Stress& S, std::ostream* Os) { *Os << S.what; }

class LimiterBound : public ::testing::TestWithParam<Stress> {};

TEST_P(LimiterBound, NoOutputExceedsTheCeiling) {
  const Stress s = GetParam();
  LookAheadLimiter limiter;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> wide(-400000.0, 400000.0);
  double worst = 0.0;
  for (int n = 0; n < 20000; ++n) {
    double y[2];
    for (int c = 0; c < s.channels; ++c) {
      switch (s.kind) {
        case 0: y[c] = wide(random); break;
        // ±4 · 32767, switching every 37 samples.
        case 1: y[c] = (n / 37) % 2 ? 131068.0 : -131068.0; break;
        // Channel c spikes when n % 700 == c, so stereo peaks fall on neighbouring samples.
        default: y[c] = n % 700 == c ? 250000.0 : 3000.0; break;
      }
    }
    const double p = s.channels == 1 ? std::fabs(y[0]) : std::max(std::fabs(y[0]), std::fabs(y[1]));
    double o[2];
    if (s.channels == 1)
      limiter.Step<1>(p, y, o);
    else
      limiter.Step<2>(p, y, o);
    for (int c = 0; c < s.channels; ++c) worst = std::max(worst, std::fabs(o[c]));
  }
  // The settled gain can reach 512/511 of the threshold, so the bound allows that factor.
  EXPECT_LE(worst, kTheta * 512.0 / 511.0 + 1e-6);
  EXPECT_GT(worst, 20000.0) << "the limiter must limit, not mute";
}

INSTANTIATE_TEST_SUITE_P(Signals, LimiterBound,
                         ::testing::Values(Stress{"random_mono", 1, 0}, Stress{"random_stereo", 2, 0},
                                           Stress{"square_stereo", 2, 1},
                                           Stress{"impulses_stereo", 2, 2}),
                         [](const auto& Info) { return std::string(Info.param.what); });

TEST(LookAheadLimiter, ClearDelaySilencesTheNext512Outputs) {
  LookAheadLimiter limiter;
  for (int n = 0; n < 2000; ++n) {
    const double y = 5000.0;
    double o;
    limiter.Step<1>(y, &y, &o);
  }
  limiter.ClearDelay();
  for (int n = 0; n < 600; ++n) {
    const double y = 5000.0;
    double o;
    limiter.Step<1>(y, &y, &o);
    // After the clear, the 512 delayed samples are zeros; then 5000 returns at the unchanged gain
    // 512/511.
    if (n < 512)
      ASSERT_EQ(0.0, o) << n;
    else
      ASSERT_DOUBLE_EQ(5000.0 * 512.0 / 511.0, o);
  }
}

TEST(BoostStage, TableFollowsTheLinearGainThenTheSineArc) {
  BoostStage boost;
  // 5000 · 10^(4/20) ≈ 7924.7, truncated.
  EXPECT_EQ(7924, boost.Table(5000));
  // The linear part ends at output 20000, reached at input 20000/1.585 ≈ 12619.
  EXPECT_NEAR(20000, boost.Table(static_cast<int>(20000.0 / std::pow(10.0, 4.0 / 20.0))), 2);
  EXPECT_EQ(31252, boost.Table(32766));
  int peak = 0;
  for (int n = -32766; n <= 32766; ++n) {
    ASSERT_EQ(-boost.Table(n), boost.Table(-n)) << n;
    peak = std::max(peak, int(boost.Table(n)));
  }
  EXPECT_EQ(32749, peak);
  // Indices beyond ±32766 are clamped to the table's ends.
  EXPECT_EQ(boost.Table(32766), boost.Table(99999)) << "indices are held to the table";
  EXPECT_EQ(boost.Table(-32766), boost.Table(-99999));
}

TEST(BoostStage, FullScaleSquareStaysOnTheTable) {
  BoostStage boost;
  boost.Design(44100.0);
  int lowest = 0, highest = 0;
  for (int n = 0; n < 20000; n += 2) {
    // Sample n to the left channel, n + 1 to the right.
    vivifier::ChannelPair o;
    // ±32749.75 with a 200-sample period; the right channel runs one sample ahead.
    for (int c = 0; c < 2; ++c) o[c] = ((n + c) / 100) % 2 ? 32749.75 : -32749.75;
    std::int16_t out[2];
    boost.BoostRun<2>(&o, out, 1, 2);
    lowest = std::min({lowest, int(out[0]), int(out[1])});
    highest = std::max({highest, int(out[0]), int(out[1])});
  }
  EXPECT_LE(highest, 32749);
  EXPECT_GE(lowest, -32749);
}

TEST(BoostStage, ANanDoesNotSettleInTheShelf) {
  BoostStage boost;
  boost.Design(44100.0);
  const auto boostOne = [&boost](double O) {
    const vivifier::ChannelPair o = {O, 0.0};
    std::int16_t out = 0;
    boost.BoostRun<1>(&o, &out, 1, 1);
    return out;
  };
  // A NaN input gives 0, and 2000 following samples of 5000 must still come out above 4000.
  EXPECT_EQ(0, boostOne(std::nan("")));
  int last = 0;
  for (int n = 0; n < 2000; ++n) last = boostOne(5000.0);
  EXPECT_GT(last, 4000);
}

TEST(SaturateToInt16, TruncatesAndSaturates) {
  EXPECT_EQ(32767, SaturateToInt16(1e9));
  EXPECT_EQ(-32768, SaturateToInt16(-1e9));
  EXPECT_EQ(-12, SaturateToInt16(-12.9));
  EXPECT_EQ(12, SaturateToInt16(12.9));
  EXPECT_EQ(0, SaturateToInt16(std::nan("")));
}

}  // namespace
