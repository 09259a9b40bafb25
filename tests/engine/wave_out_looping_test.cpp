// Looping through the wave output: the output hands its loop wishes to the source with every
// pull, and each wrap the source reports comes back as one OnLooping and one Looped on the
// nodes of the stretch, with the position counting again from the loop's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/wave_out.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace chaintest;

// A source that plays Data and wraps to its start while the header asks for loops left.
class TLoopingSource : public TLogging<TMMDSPComponent> {
 public:
  TLoopingSource(TComponent* Owner, std::vector<std::uint8_t> Data)
      : TLogging<TMMDSPComponent>(Owner, "Source", nullptr, false, true), data_(std::move(Data)) {}

  std::atomic<int> PullsWithLoopWish{0};

  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    TMMBufferHeader* H = MMBufferHeaderOf(lpWaveHdr);
    if (H->Looping == MMTrue && H->LoopCount == 2) ++PullsWithLoopWish;
    DWORD Filled = 0;
    while (Filled < lpWaveHdr->dwBufferLength) {
      if (pos_ == data_.size()) {
        if (H->Looping != MMTrue || H->LoopsLeft <= 0) break;
        --H->LoopsLeft;
        H->LoopRestarted = MMTrue;
        pos_ = 0;
      }
      const std::size_t N = std::min<std::size_t>(lpWaveHdr->dwBufferLength - Filled, data_.size() - pos_);
      std::memcpy(lpWaveHdr->lpData + Filled, data_.data() + pos_, N);
      pos_ += N;
      Filled += static_cast<DWORD>(N);
    }
    lpWaveHdr->dwBytesRecorded = Filled;
    MoreBuffers = pos_ < data_.size() || (H->Looping == MMTrue && H->LoopsLeft > 0);
  }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

TEST(WaveOutLooping, EveryWrapOfTheSourceIsReportedOnceAndPlayedSeamlessly) {
  VirtualWaveResetHooks();
  VirtualWaveSetClock(TVirtualClock::vcFast);
  VirtualWaveRecordOutput(kVirtualSilentOutput, true);
  TChainLog Log;
  auto Owner = MakeOwner();

  std::vector<std::uint8_t> Data(3 * 4096 + 1200);
  for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  auto* Source = new TLoopingSource(Owner.get(), Data);
  const WAVEFORMATEX F = PcmFormat();
  Source->SetWaveFormat(&F);
  auto* Middle = new TLoggingNode(Owner.get(), "Middle", &Log);
  Middle->SetInput(Source);
  auto* Out = new TMMWaveOut(Owner.get());
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(waveOutGetNumDevs()); ++i)
    if (GetWaveOutDeviceName(i) == kVirtualSilentOutput) Out->SetDeviceID(i);
  Out->SetBufferSize(4096);
  Out->SetNumBuffers(4);
  Out->SetCallBackMode(TMMCBMode::cmWindow);  // the log is written on the main thread only
  Out->SetTimeFormat(TMMTimeFormats::tfByte);
  Out->SetInput(Middle);
  Out->SetLooping(true);
  Out->SetLoopCount(2);

  int Loopings = 0;
  std::vector<std::int64_t> PositionsAtLoop;
  Out->OnLooping = [&](TObject*) {
    ++Loopings;
    PositionsAtLoop.push_back(Out->GetPosition());
  };
  int Stops = 0;
  Out->OnStop = [&](TObject*) { ++Stops; };
  Out->StartDevice();
  PumpMainLoop(20000, [&] { return Stops > 0; });

  // The data three times over, with no gap or repeat at the seams.
  std::vector<std::uint8_t> Expected;
  for (int i = 0; i < 3; ++i) Expected.insert(Expected.end(), Data.begin(), Data.end());
  EXPECT_EQ(Expected, VirtualWaveTakePlayed(kVirtualSilentOutput));
  EXPECT_EQ(2, Loopings);
  EXPECT_EQ(2, std::count(Log.Lines.begin(), Log.Lines.end(), "Middle.Looped"));
  EXPECT_GT(Source->PullsWithLoopWish.load(), 0);
  // Right after a wrap the position counts from the loop's start, so it stays within one pass.
  for (std::int64_t P : PositionsAtLoop) {
    EXPECT_GE(P, 0);
    EXPECT_LE(P, static_cast<std::int64_t>(Data.size()));
  }
  Out->CloseDevice();
  Owner.reset();
  VirtualWaveResetHooks();
}

}  // namespace
