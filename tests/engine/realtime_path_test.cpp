// The real-time path on the virtual devices: a capture device pushes into a duplex ring
// buffer and a playing device pulls from it. A counter pattern fed into the input comes
// out of the output byte for byte, in order, after the ring's priming silence, with
// nothing dropped or repeated, in both notice modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/ring_buffer.h"
#include "engine/wave_in.h"
#include "engine/wave_out.h"
#include "platform/win/messages.h"
#include "platform/win/virtual/virtual_wave.h"

namespace {

using namespace chaintest;

// Never zero, so the priming silence in front of it is told apart from it.
std::vector<std::uint8_t> Counter(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t I = 0; I < Bytes; ++I) Data[I] = static_cast<std::uint8_t>(1 + (I * 7 + I / 253) % 255);
  return Data;
}

std::int32_t InputNumber(const char* Name) {
  for (std::int32_t I = 0; I < static_cast<std::int32_t>(waveInGetNumDevs()); ++I)
    if (GetWaveInDeviceName(I) == Name) return I;
  return -2;
}

std::int32_t OutputNumber(const char* Name) {
  for (std::int32_t I = 0; I < static_cast<std::int32_t>(waveOutGetNumDevs()); ++I)
    if (GetWaveOutDeviceName(I) == Name) return I;
  return -2;
}

}  // namespace

TEST(RealtimePath, InputThroughDuplexRingToOutputByteForByte) {
  constexpr std::int32_t Buffer = 4096;
  for (TMMCBMode Mode : {TMMCBMode::cmWindow, TMMCBMode::cmThread}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    VirtualWaveResetHooks();
    VirtualWaveSetClock(TVirtualClock::vcStepped);
    VirtualWaveRecordOutput(kVirtualSilentOutput, true);
    const auto Feed = Counter(60 * Buffer + 1500);
    VirtualWaveFeedInput(kVirtualSilentInput, Feed);

    // Counted on the device threads; they outlive the devices, which a failed check leaves
    // running until the owner frees them.
    std::atomic<std::size_t> Captured{0};
    std::atomic<int> Overflows{0}, Empties{0}, Errors{0}, Stops{0}, StopsOnMain{0};
    auto Owner = MakeOwner();
    auto* In = new TMMWaveIn(Owner.get());
    In->SetDeviceID(InputNumber(kVirtualSilentInput));
    In->SetBitLength(TMMBits::b16Bit);
    In->SetMode(TMMMode::mStereo);
    In->SetSampleRate(44100);
    In->SetBufferSize(Buffer);
    In->SetNumBuffers(4);
    In->SetCallBackMode(Mode);
    auto* Ring = new TMMRingBuffer(Owner.get());
    Ring->SetQueueMode(TMMQueueMode::qmDuplex);
    // Room for the scheduling lag of a loaded machine between the two devices' threads: the
    // clock is shared, so anything that still overflows is a fault of the path, not of timing.
    Ring->SetNumBuffers(32);
    auto* Out = new TMMWaveOut(Owner.get());
    Out->SetDeviceID(OutputNumber(kVirtualSilentOutput));
    Out->SetBufferSize(Buffer);
    Out->SetNumBuffers(4);
    Out->SetCallBackMode(Mode);
    In->SetOutput(Ring);
    Ring->SetOutput(Out);

    In->OnBufferReady = [&](TObject*, PWaveHdr H) { Captured += H->dwBytesRecorded; };
    Ring->OnOverlow = [&](TObject*) { ++Overflows; };
    Ring->OnEmpty = [&](TObject*) { ++Empties; };
    In->OnError = Out->OnError = [&](TObject*) { ++Errors; };
    In->OnStop = Out->OnStop = [&](TObject*) {
      ++Stops;
      StopsOnMain += IsMainThread();
    };

    In->StartDevice();
    ASSERT_NE(nullptr, In->GetHandle());
    ASSERT_NE(nullptr, Out->GetHandle());

    // Both devices move in small steps of the shared clock; each step waits until the
    // input has handed on what it captured and the output has played its share, so
    // neither runs out of buffers.
    std::vector<std::uint8_t> Played;
    std::size_t Advanced = 0;
    auto FeedOut = [&] {
      const auto First = std::find_if(Played.begin(), Played.end(), [](std::uint8_t B) { return B != 0; });
      return First != Played.end() && static_cast<std::size_t>(Played.end() - First) >= Feed.size();
    };
    for (int Step = 0; Step < 20000 && !FeedOut(); ++Step) {
      VirtualWaveAdvance(256);
      Advanced += 256 * 4;
      PumpMainLoop(10000, [&] {
        const auto More = VirtualWaveTakePlayed(kVirtualSilentOutput);
        Played.insert(Played.end(), More.begin(), More.end());
        return Captured + 2 * Buffer >= Advanced && Played.size() >= Advanced;
      });
    }
    In->StopDevice();
    In->CloseDevice();
    PumpMainLoop(50);

    const auto First = std::find_if(Played.begin(), Played.end(), [](std::uint8_t B) { return B != 0; });
    ASSERT_NE(First, Played.end()) << "nothing of the feed came out";
    ASSERT_GE(static_cast<std::size_t>(Played.end() - First), Feed.size());
    EXPECT_TRUE(std::equal(Feed.begin(), Feed.end(), First)) << "the feed came out changed";
    EXPECT_EQ(0, Overflows.load());
    EXPECT_EQ(0, Errors.load());
    EXPECT_EQ(nullptr, In->GetHandle());
    EXPECT_EQ(nullptr, Out->GetHandle());
    EXPECT_EQ(Stops.load(), StopsOnMain.load());
    EXPECT_GE(Stops.load(), 2);
  }
  VirtualWaveResetHooks();
}
