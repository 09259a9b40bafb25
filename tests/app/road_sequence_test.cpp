// Random sequences of the chain's roads, as a user might take them one after another: the
// roads of the road-after-road table, the stops, the windows closed (and opened again by the
// roads that need them) and the clocks moving on. After every step no run says it runs on a
// closed device; at the end no node is left open. A fixed set of seeds runs here;
// AURALUX_ROAD_SEQUENCES=N runs N seeds from AURALUX_ROAD_FIRST_SEED (1 by default), so
// AURALUX_ROAD_SEQUENCES=1 AURALUX_ROAD_FIRST_SEED=S takes sequence S again. A failure names
// its seed and its steps.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/chain_roads.h"

namespace {

using namespace apptest;

class RoadSequence : public TChainRoads {
 protected:
  // The roads and what a user does between them.
  static const std::vector<TRoad>& Steps() {
    static const std::vector<TRoad> steps = [] {
      std::vector<TRoad> all = Roads();
      const std::vector<TRoad> more = {
          {"PlayerStopButton", static_cast<void (TChainRoads::*)()>(&RoadSequence::PlayerStopButton),
           static_cast<bool (TChainRoads::*)() const>(&RoadSequence::CanStopPlayer)},
          {"ListStopButton", static_cast<void (TChainRoads::*)()>(&RoadSequence::ListStopButton), &TChainRoads::CanList},
          {"PlayerClosed", static_cast<void (TChainRoads::*)()>(&RoadSequence::PlayerClosed)},
          {"ListClosed", static_cast<void (TChainRoads::*)()>(&RoadSequence::ListClosed)},
          {"BatchClosed", static_cast<void (TChainRoads::*)()>(&RoadSequence::BatchClosed)},
          {"TimersClock", static_cast<void (TChainRoads::*)()>(&RoadSequence::TimersClock)},
          {"AudioClock", static_cast<void (TChainRoads::*)()>(&RoadSequence::AudioClock)},
      };
      all.insert(all.end(), more.begin(), more.end());
      return all;
    }();
    return steps;
  }

  bool CanStopPlayer() const { return Reachable(player_, "btn_stop"); }
  void PlayerStopButton() { Player().Click("btn_stop"); }
  void ListStopButton() { Mix().Click("btnStop"); }
  void PlayerClosed() { player_->Close(); }
  void ListClosed() { mix_->Close(); }
  void BatchClosed() {
    if (batch_->Showing()) batch_->Close();
  }
  void TimersClock() { ExpectTimersEndOnlyTheirRun(); }
  // Half a second of sound: a play or a list may reach its end.
  void AudioClock() {
    for (int step = 0; step < 50; ++step) {
      VirtualWaveAdvance(441);
      run_->Env().Pump();
    }
  }

  // A window the next step needs is opened again as the user opens it.
  void OpenWhatIsClosed(std::mt19937& Random) {
    if (!player_->Showing() && Random() % 2 == 0) {
      steps_.push_back("(player opened)");
      run_->Driver().ClickMenu("WavMp3Player1");
    }
    if (!mix_->Showing() && Random() % 2 == 0) {
      steps_.push_back("(list opened)");
      ListWindow();
    }
  }

  // One sequence of 8 to 15 steps from Seed on a fresh program.
  void RunSequence(unsigned Seed) {
    std::mt19937 random(Seed);
    steps_.clear();
    const int length = 8 + static_cast<int>(random() % 8);
    for (int i = 0; i < length && !HasFailure(); ++i) {
      OpenWhatIsClosed(random);
      std::vector<const TRoad*> open;
      for (const TRoad& step : Steps())
        if (!step.Can || (this->*step.Can)()) open.push_back(&step);
      const TRoad& step = *open[random() % open.size()];
      steps_.push_back(step.Name);
      SCOPED_TRACE(Trace(Seed));
      const std::size_t boxes = run_->Env().MessageBoxes.Shown().size();
      VirtualWaveTakePlayed(kVirtualSilentOutput);
      (this->*step.Take)();
      ExpectRunsOnTheirDevices();
      EXPECT_EQ(std::vector<std::string>{}, BoxesSince(boxes)) << "a box on the way";
      ForgetEndedRefresh();
      if (!refreshing()) RemoveRefreshTargets();
    }
    SCOPED_TRACE(Trace(Seed));
    Main()->CloseDrivers();
    ExpectNoNodeOpen();
    ExpectRunsOnTheirDevices();
    ExpectTakeKept();
  }

  std::string Trace(unsigned Seed) const {
    std::string text = "seed " + std::to_string(Seed) + ":";
    for (const std::string& step : steps_) text += " " + step;
    return text;
  }

  std::vector<std::string> steps_;
};

unsigned FromEnvironment(const char* Name, unsigned Default) {
  const char* value = std::getenv(Name);
  return value && *value ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : Default;
}

// Seeds that once failed, run with the fixed set: 78, a Play after a refresh ended started
// where the render had read to (the file's end); 155, a Play while a play that reached the
// file's end still ran started at that end.
const std::vector<unsigned> kOnceFailed = {78, 155};

TEST_F(RoadSequence, NoRunOutlivesItsDeviceInARandomSequenceOfRoads) {
  const bool chosen = std::getenv("AURALUX_ROAD_SEQUENCES") != nullptr;
  const unsigned count = FromEnvironment("AURALUX_ROAD_SEQUENCES", 6);
  const unsigned first = FromEnvironment("AURALUX_ROAD_FIRST_SEED", 1);
  std::vector<unsigned> seeds;
  for (unsigned seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  if (!chosen) seeds.insert(seeds.end(), kOnceFailed.begin(), kOnceFailed.end());
  for (const unsigned seed : seeds) {
    if (seed != seeds.front()) {
      EndProgram();
      StartProgram();
    }
    RunSequence(seed);
    if (HasFailure()) {
      std::printf("failed: %s\n", Trace(seed).c_str());
      return;
    }
  }
}

}  // namespace
