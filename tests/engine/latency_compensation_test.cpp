#include "engine/latency_compensation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/equalizer.h"

namespace {

using namespace chaintest;

std::vector<std::uint8_t> BytesOf(const std::vector<std::int16_t>& Samples) {
  std::vector<std::uint8_t> B(Samples.size() * 2);
  std::memcpy(B.data(), Samples.data(), B.size());
  return B;
}

std::vector<std::int16_t> SamplesOf(const std::vector<std::uint8_t>& Bytes) {
  std::vector<std::int16_t> S(Bytes.size() / 2);
  std::memcpy(S.data(), Bytes.data(), S.size() * 2);
  return S;
}

// A file-to-file road as the refresh has it: source -> flush -> equalizer -> trim -> sink,
// driven as a trigger drives it (pull from the flush, push into the equalizer).
struct TRoad {
  TComponentPtr<TComponent> Owner = MakeOwner();
  TFakeSource* Source;
  TMMLatencyFlush* Flush = new TMMLatencyFlush(Owner.get());
  TMMEqualizer* Eq = new TMMEqualizer(Owner.get());
  TMMLatencyTrim* Trim = new TMMLatencyTrim(Owner.get());
  TCaptureSink* Sink = new TCaptureSink(Owner.get(), "Sink", nullptr);

  TRoad(const std::vector<std::int16_t>& In, std::int32_t FFTLength)
      : Source(new TFakeSource(Owner.get(), "Source", nullptr, BytesOf(In))) {
    const WAVEFORMATEX Format = PcmFormat(2, 44100, 4);
    Source->SetWaveFormat(&Format);
    Source->SetOutput(Flush);
    Eq->SetOutput(Trim);
    Trim->SetOutput(Sink);
    Eq->SetWaveFormat(&Format);
    Eq->SetFFTLength(FFTLength);
    for (TMMDSPComponent* N : {static_cast<TMMDSPComponent*>(Source), static_cast<TMMDSPComponent*>(Flush),
                               static_cast<TMMDSPComponent*>(Eq), static_cast<TMMDSPComponent*>(Trim)}) {
      N->Open();
      N->Start();
    }
  }
  void SetFrames(std::int32_t Frames) {
    Flush->SetFrames(Frames);
    Trim->SetFrames(Frames);
    Flush->Reset();
    Trim->Reset();
  }
  // Pulls buffers of Bytes until the flush ends the stream; what reached the sink.
  std::vector<std::int16_t> Run(std::size_t Bytes) {
    TTestBuffer Buffer(Bytes);
    bool More = true;
    for (int Guard = 0; More && Guard < 100000; ++Guard) {
      PullInto(Flush, Buffer, More);
      if (Buffer.Header.wh.dwBytesRecorded > 0) Eq->BufferReady(Buffer.Hdr());
    }
    EXPECT_FALSE(More);
    return SamplesOf(Sink->Captured);
  }
};

std::vector<std::int16_t> Ramp(std::size_t Frames) {
  std::vector<std::int16_t> S(Frames * 2);
  for (std::size_t I = 0; I < Frames; ++I) {
    S[2 * I] = static_cast<std::int16_t>(std::lround(9000 * std::sin(I * 0.05)));
    S[2 * I + 1] = static_cast<std::int16_t>(std::lround(7000 * std::sin(I * 0.031 + 1)));
  }
  return S;
}

// Flushed at the end and trimmed at the start by the equalizer's latency, the road hands the
// sink the source aligned and whole, whatever the buffer size (smaller than the latency,
// between, larger, odd).
TEST(LatencyCompensation, TheEqualizersDelayIsUndoneForAnyBufferSize) {
  const std::vector<std::int16_t> In = Ramp(5000);
  const double FlatGain = std::pow(10.0, 6.0 / 20.0) / 2.0;
  for (const std::size_t Bytes : {100u, 1022u, 4096u, 8190u, 40000u}) {
    SCOPED_TRACE(Bytes);
    TRoad Road(In, 512);
    ASSERT_EQ(384, Road.Eq->GetLatency());
    Road.SetFrames(Road.Eq->GetLatency());
    const std::vector<std::int16_t> Out = Road.Run(Bytes);
    ASSERT_EQ(In.size(), Out.size());
    for (std::size_t I = 0; I < In.size(); ++I) ASSERT_NEAR(FlatGain * In[I], Out[I], 1.01) << "sample " << I;
  }
}

TEST(LatencyCompensation, NoFramesPassEverythingAndFramesShiftTheStreamByThemselves) {
  const std::vector<std::int16_t> In = Ramp(3000);
  TRoad Road(In, 256);
  Road.Eq->SetEnabled(false);
  EXPECT_EQ(0, Road.Eq->GetLatency());
  EXPECT_EQ(In, Road.Run(1000));

  // Frames without a delaying node between: the front is cut and silence added at the end.
  TRoad Shifted(In, 256);
  Shifted.Eq->SetEnabled(false);
  Shifted.SetFrames(10);
  const std::vector<std::int16_t> Out = Shifted.Run(1000);
  ASSERT_EQ(In.size(), Out.size());
  EXPECT_TRUE(std::equal(In.begin() + 20, In.end(), Out.begin()));
  EXPECT_TRUE(std::all_of(Out.end() - 20, Out.end(), [](std::int16_t V) { return V == 0; }));
}

}  // namespace
