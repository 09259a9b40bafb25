#include "plugin/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "plugin/reverb.h"

using vivifier::DryHighPass;
using vivifier::ReverbChannel;
using vivifier::RlcLowPass;

namespace {

struct Section {
  double f0, c, r;
};

// A series 20 Ω source into a load R settles at the divider ratio R/(R+20) for DC.
TEST(RlcLowPass, SettlesAtTheResistiveDividerForDc) {
  for (const Section s : {Section{125, 2e-6, 500}, Section{100, 5e-6, 500}, Section{115, 2e-6, 1000},
                          Section{90, 2e-6, 1300}}) {
    for (double rate : {8000.0, 44100.0, 96000.0}) {
      RlcLowPass section;
      section.Design(s.f0, s.c, s.r, rate);
      double y = 0.0;
      for (int n = 0; n < int(rate); ++n) y = section.Step(1.0);
      EXPECT_NEAR(s.r / (s.r + 20.0), y, 1e-9) << s.f0 << " Hz at " << rate;
    }
  }
}

TEST(DryHighPass, BlocksDcAndGivesOneDbAtNyquist) {
  for (double rate : {8000.0, 44100.0, 96000.0}) {
    DryHighPass hp;
    hp.Design(rate);
    double y = 1.0;
    for (int n = 0; n < int(rate); ++n) y = hp.Step(1.0);
    EXPECT_NEAR(0.0, y, 1e-6);
    hp.ClearHistory();
    for (int n = 0; n < int(rate); ++n) y = hp.Step(n % 2 ? 1.0 : -1.0);
    EXPECT_NEAR(1.0, 20.0 * std::log10(std::fabs(y)), 1e-6) << rate;
  }
}

TEST(ReverbChannel, SecondChannelGrowsWithTheRateUpToTheLine) {
  ReverbChannel first, second;
  first.Setup(48000, false);
  second.Setup(48000, true);
  EXPECT_EQ(2202, first.CombLength(0));
  EXPECT_EQ(3840, first.CombLength(4));
  EXPECT_EQ(3115, second.CombLength(0));  // trunc(2.6 · 1101 · 48000/44100)
  EXPECT_EQ(4999, second.CombLength(4));  // 5433 held to the line
  EXPECT_EQ(792, second.AllpassLimit(3));
  ReverbChannel fast;
  fast.Setup(192000, true);
  EXPECT_EQ(1999, fast.AllpassLimit(3));
}

// At low rates a second-channel tap starts beyond its wrap length; every index must still
// stay inside the lines and the reverb must die away.
TEST(ReverbChannel, LowRatesStayInsideTheLinesAndDecay) {
  for (double rate : {1000.0, 8000.0, 22050.0}) {
    ReverbChannel reverb;
    reverb.Setup(rate, true);
    reverb.SetRange(1.0, rate);
    double tail = 0.0;
    for (int n = 0; n < int(rate) * 12; ++n) {
      double out = n < 100 ? 10000.0 : 0.0;
      reverb.Run<false>(&out, &out, 1, 1);
      if (n > int(rate) * 11) tail = std::max(tail, std::fabs(out));
    }
    EXPECT_LT(tail, 10.0) << rate;
  }
}

// A block runs its lines several samples to a step; it must give exactly what the same
// samples give one at a time, at every rate (where the lines wrap at other places and a
// second-channel tap may start beyond its line) and for blocks of any length.
TEST(ReverbChannel, BlocksGiveWhatSingleSamplesGive) {
  for (double rate : {1000.0, 8000.0, 44100.0, 96000.0}) {
    for (bool second : {false, true}) {
      auto blocks = std::make_unique<ReverbChannel>();
      auto single = std::make_unique<ReverbChannel>();
      for (ReverbChannel* r : {blocks.get(), single.get()}) {
        r->Setup(rate, second);
        r->SetRange(0.7, rate);
      }
      std::vector<double> in(20000), out(in.size());
      for (std::size_t n = 0; n < in.size(); ++n) in[n] = n < 3000 ? double((n * 7919) % 2001) - 1000.0 : 0.0;
      double watchedBlocks = 0.0, watchedSingle = 0.0;
      for (std::size_t n = 0, len = 1; n < in.size(); n += len, len = len % 300 + 37) {
        const int frames = static_cast<int>(std::min(len, in.size() - n));
        watchedBlocks = std::max(watchedBlocks, blocks->Run<true>(&in[n], &out[n], frames, 1));
      }
      for (std::size_t n = 0; n < in.size(); ++n) {
        double y = in[n];
        watchedSingle = std::max(watchedSingle, single->Run<true>(&y, &y, 1, 1));
        ASSERT_EQ(y, out[n]) << rate << (second ? " second" : " first") << " sample " << n;
      }
      EXPECT_EQ(watchedSingle, watchedBlocks) << rate;
    }
  }
}

}  // namespace
