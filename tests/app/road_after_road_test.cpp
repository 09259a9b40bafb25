// Every road of the main window's chain taken after every other, as a user takes them: the
// second road starts and runs on what the first left behind (a run left going among them),
// every run ended on the way ends as its own Stop ends it, the timers' clock ends only the
// run it belongs to, and once the drivers close no node of the chain is left open.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/chain_roads.h"

namespace {

using namespace apptest;

class RoadAfterRoad : public TChainRoads, public ::testing::WithParamInterface<std::size_t> {};

std::string Joined(const std::vector<std::string>& Texts) {
  std::string all;
  for (const std::string& Text : Texts) all += "\n  " + Text;
  return all;
}

// One program per first road; the second roads follow it in turn, each where the user can
// take it after the first.
TEST_P(RoadAfterRoad, TheNextRoadRunsNoRunOutlivesItsDeviceAndNoNodeIsLeftOpen) {
  const TRoad& first = Roads()[GetParam()];
  for (const TRoad& next : Roads()) {
    SCOPED_TRACE(std::string(first.Name) + " then " + next.Name);
    // The song in the player again (a recording took its place).
    MainLoad();
    const std::size_t boxes = run_->Env().MessageBoxes.Shown().size();
    ForgetEndedRefresh();
    // What was played before is not what this road plays.
    VirtualWaveTakePlayed(kVirtualSilentOutput);
    (this->*first.Take)();
    ExpectRunsOnTheirDevices();
    // A refresh left going may have reached its end already: its target is not the next
    // road's to be asked about.
    ForgetEndedRefresh();
    if (!refreshing()) RemoveRefreshTargets();
    if (next.Can && !(this->*next.Can)()) {
      // Not a road the user can take after the first: the first ends, as the next pair
      // begins.
      Main()->CloseDrivers();
      ExpectTakeKept();
      RemoveRefreshTargets();
      continue;
    }
    VirtualWaveTakePlayed(kVirtualSilentOutput);
    (this->*next.Take)();
    ExpectRunsOnTheirDevices();
    ExpectTimersEndOnlyTheirRun();
    ExpectRunsOnTheirDevices();
    EXPECT_EQ(std::vector<std::string>{}, BoxesSince(boxes)) << "boxes on the way:" << Joined(BoxesSince(boxes));
    Main()->CloseDrivers();
    ExpectNoNodeOpen();
    ExpectRunsOnTheirDevices();
    ExpectTakeKept();
    RemoveRefreshTargets();
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EachFirst, RoadAfterRoad, ::testing::Range<std::size_t>(0, TChainRoads::Roads().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& Info) {
                           return std::string(TChainRoads::Roads()[Info.param].Name);
                         });

}  // namespace
