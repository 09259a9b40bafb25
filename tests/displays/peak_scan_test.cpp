#include "displays/peak_scan.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Under dmStepUp, a peak that the float state cannot tell apart from the falling value
// either replaces it (the needle meter) or is shown as the falling value (the level
// meter). Above 2^24 floats skip integers, so such a peak can differ from what is shown.
TEST(PeakDecay, StepUpTieDecidesWhichValueIsShown) {
  constexpr std::int32_t Loud = 1 << 30;
  auto Decayed = [](bool RiseOnEqual) {
    PeakDecay D(RiseOnEqual);
    D.SetMode(TMMDecayMode::dmStepUp);
    D.SetDecay(16);
    D.Step(Loud);
    return D;
  };
  PeakDecay Probe = Decayed(false);
  const std::int32_t Falling = Probe.Step(0);
  ASSERT_LT(Falling, Loud);
  // One more than the falling value rounds to the same float.
  ASSERT_EQ(static_cast<float>(Falling + 1), static_cast<float>(Falling));

  PeakDecay Strict = Decayed(false);
  EXPECT_EQ(Strict.Step(Falling + 1), Falling);
  PeakDecay Rising = Decayed(true);
  EXPECT_EQ(Rising.Step(Falling + 1), Falling + 1);
}

}  // namespace
