#include "engine/connector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/clock.h"
#include "engine/tick_timer.h"
#include "engine/trigger.h"
#include "platform/acm/msacm.h"
#include "platform/win/messages.h"

using namespace chaintest;

namespace {

std::vector<std::uint8_t> CounterBytes(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t I = 0; I < Bytes; ++I) Data[I] = static_cast<std::uint8_t>(I * 7 + (I >> 10));
  return Data;
}

// A display that keeps every block it is given, and when and on which thread it came.
class TFakeDisplay : public TComponent, public IConnectorDisplay {
 public:
  // Step: how far the feed moves on after each block (0: the block size).
  TFakeDisplay(TComponent* Owner, std::int32_t Block, std::int32_t Step = 0)
      : TComponent(Owner), block_(Block), step_(Step) {}
  TComponent* ConnectorComponent() override { return this; }
  void AssignWaveFormat(const WAVEFORMATEX* Format) override {
    std::lock_guard<std::mutex> guard(Lock);
    Format_ = *Format;
    ++Formats;
  }
  std::int32_t ConnectorBlockSize() const override { return block_; }
  std::int32_t ConnectorStep() const override { return step_; }
  void RefreshPcmData(const void* Data) override {
    std::lock_guard<std::mutex> guard(Lock);
    const auto* bytes = static_cast<const std::uint8_t*>(Data);
    Received.insert(Received.end(), bytes, bytes + block_);
    Times.push_back(MicrosecondClock());
    (IsMainThread() ? OnMain : OffMain)++;
  }
  void PassedOverPcmData(const void* Data) override {
    std::lock_guard<std::mutex> guard(Lock);
    const auto* bytes = static_cast<const std::uint8_t*>(Data);
    PassedOver.insert(PassedOver.end(), bytes, bytes + block_);
    if (!IsMainThread()) ++PassedOffMain;
  }
  void ResetData() override { ++Resets; }

  std::size_t ReceivedBytes() {
    std::lock_guard<std::mutex> guard(Lock);
    return Received.size();
  }

  std::mutex Lock;
  std::vector<std::uint8_t> Received;
  std::vector<std::uint8_t> PassedOver;
  std::vector<std::int64_t> Times;
  WAVEFORMATEX Format_{};
  int Formats = 0;
  std::atomic<int> Resets{0}, OnMain{0}, OffMain{0}, PassedOffMain{0};

 private:
  std::int32_t block_;
  std::int32_t step_;
};

// Source -> connector -> trigger -> sink: the trigger's thread pulls the audio through
// the connector.
struct TConnectorChain {
  explicit TConnectorChain(std::vector<std::uint8_t> Data,
                           const WAVEFORMATEX& Format = PcmFormatOf(16, 2, 44100)) {
    Source = new TFakeSource(Owner.get(), "Source", nullptr, std::move(Data));
    Source->SetWaveFormat(&Format);
    Connector = new TMMConnector(Owner.get());
    Trigger = new TMMTrigger(Owner.get());
    Sink = new TCaptureSink(Owner.get(), "Sink", nullptr);
    Connector->SetInput(Source);
    Trigger->SetInput(Connector);
    Trigger->SetOutput(Sink);
    Trigger->SetBufferSize(8192);
    Trigger->OnStop = [this](TObject*) { ++Stops; };
  }
  void RunToEnd() {
    Trigger->StartTrigger();
    PumpMainLoop(20000, [this] { return Stops > 0; });
    ASSERT_EQ(1, Stops);
  }

  TComponentPtr<TComponent> Owner = MakeOwner();
  TFakeSource* Source;
  TMMConnector* Connector;
  TMMTrigger* Trigger;
  TCaptureSink* Sink;
  std::atomic<int> Stops{0};
};

// A connector of BufferSize over a silent source of Format, owned by Owner, for a test to
// feed by hand through ProcessData.
TMMConnector* HandFedConnector(TComponent* Owner, const WAVEFORMATEX& Format, std::int32_t BufferSize) {
  auto* source = new TFakeSource(Owner, "Source", nullptr, {});
  source->SetWaveFormat(&Format);
  auto* connector = new TMMConnector(Owner);
  connector->SetInput(source);
  connector->SetBufferSize(BufferSize);
  return connector;
}

// Starts the connector and waits for its real-time feed to run.
void StartRunning(TMMConnector* Connector) {
  Connector->Start();
  PumpMainLoop(10000, [&] { return Connector->Running(); });
}

// Which whole blocks of Data, in steps of Block, Received holds; -1 for a block that is none.
std::vector<int> BlockIndices(const std::vector<std::uint8_t>& Data, const std::vector<std::uint8_t>& Received,
                              std::size_t Block) {
  std::vector<int> Indices;
  for (std::size_t At = 0; At + Block <= Received.size(); At += Block) {
    int Found = -1;
    for (std::size_t K = 0; (K + 1) * Block <= Data.size() && Found < 0; ++K)
      if (std::equal(Data.begin() + K * Block, Data.begin() + (K + 1) * Block, Received.begin() + At))
        Found = static_cast<int>(K);
    Indices.push_back(Found);
  }
  return Indices;
}

bool StrictlyRising(const std::vector<int>& V) {
  for (std::size_t I = 1; I < V.size(); ++I)
    if (V[I] <= V[I - 1]) return false;
  return true;
}

TEST(Connector, FeedsTheDisplaysWholeBuffersThatPassedOnTheStreamingThread) {
  const auto data = CounterBytes(8192 * 12);
  int triggers = 0;  // outlives the chain, whose streaming thread counts until it is freed
  TConnectorChain c(data);
  auto* level = new TFakeDisplay(c.Owner.get(), 8192);
  auto* spectrum = new TFakeDisplay(c.Owner.get(), 8192);
  c.Connector->SetRealTime(false);
  c.Connector->SetSynchronize(false);
  c.Connector->SetLevel(1, level);
  c.Connector->SetSpectrum(3, spectrum);
  c.Connector->OnTrigger = [&](TObject*) { ++triggers; };
  c.RunToEnd();
  EXPECT_EQ(data, c.Sink->Captured);  // the audio passes unchanged
  // Whole buffers as they passed, the first first, in their order; at the screen's pace
  // not necessarily every one.
  const std::vector<int> shown = BlockIndices(data, level->Received, 8192);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(0, shown.front());
  EXPECT_TRUE(StrictlyRising(shown)) << ::testing::PrintToString(shown);
  EXPECT_EQ(level->Received, spectrum->Received);
  EXPECT_EQ(static_cast<int>(shown.size()), triggers);
  EXPECT_EQ(static_cast<int>(shown.size()), level->OnMain + level->OffMain);
  EXPECT_EQ(16, level->Format_.wBitsPerSample);
  EXPECT_EQ(0, c.Connector->SilenceValue());
  // Stopped: the displays were reset once, and the copy is gone.
  EXPECT_EQ(1, level->Resets);
  EXPECT_EQ(nullptr, c.Connector->DisplayFormat());
}

// An offline render hands its buffers over far faster than they play: the displays get the
// newest of them at most about 30 times a second, not each one.
TEST(Connector, OfflineBuffersReachTheDisplaysAtTheScreensPace) {
  constexpr std::size_t Buffer = 1024;
  constexpr int Buffers = 40;
  const auto data = CounterBytes(Buffer * Buffers);
  auto owner = MakeOwner();
  auto* connector = HandFedConnector(owner.get(), PcmFormatOf(16, 2, 44100), Buffer);
  connector->SetRealTime(false);
  connector->SetSynchronize(false);
  auto* level = new TFakeDisplay(owner.get(), Buffer);
  connector->SetLevel(1, level);
  connector->Start();
  const std::int64_t begin = MicrosecondClock();
  for (int b = 0; b < Buffers; ++b) {
    connector->ProcessData(data.data() + b * Buffer, Buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::int64_t spent = MicrosecondClock() - begin;
  connector->Stop();
  const std::vector<int> shown = BlockIndices(data, level->Received, Buffer);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(0, shown.front()) << "the first buffer at once";
  EXPECT_TRUE(StrictlyRising(shown)) << ::testing::PrintToString(shown);
  EXPECT_GE(shown.size(), 2u);
  // Passes at least 1/30 s apart fit this many into the time the buffers took.
  EXPECT_LE(static_cast<std::int64_t>(shown.size()), 1 + spent / (1000000 / 30));
}

// The level meters' peaks must see every block, so the blocks the paced feed skips reach
// them passed over; the other displays get only the blocks shown.
TEST(Connector, LevelSlotsSeeEveryBlockTheScreensPaceSkips) {
  constexpr std::size_t Buffer = 1024, Block = 256;
  constexpr int Buffers = 30;
  // Every block of its own bytes.
  std::vector<std::uint8_t> data(Buffer * Buffers);
  for (std::size_t I = 0; I < data.size(); ++I) data[I] = static_cast<std::uint8_t>(I * 7 + I / Block * 3);
  auto owner = MakeOwner();
  auto* connector = HandFedConnector(owner.get(), PcmFormatOf(16, 2, 44100), Buffer);
  connector->SetRealTime(false);
  connector->SetSynchronize(false);
  auto* level = new TFakeDisplay(owner.get(), Block);
  auto* spectrum = new TFakeDisplay(owner.get(), Block);
  connector->SetLevel(2, level);
  connector->SetSpectrum(1, spectrum);
  connector->Start();
  for (int b = 0; b < Buffers; ++b) {
    connector->ProcessData(data.data() + b * Buffer, Buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  connector->Stop();
  const std::vector<int> shown = BlockIndices(data, level->Received, Block);
  const std::vector<int> passed = BlockIndices(data, level->PassedOver, Block);
  ASSERT_LT(shown.size(), data.size() / Block) << "the pace skipped nothing";
  EXPECT_TRUE(StrictlyRising(passed)) << ::testing::PrintToString(passed);
  std::vector<bool> seen(data.size() / Block, false);
  for (const auto* indices : {&shown, &passed})
    for (int i : *indices)
      if (i >= 0) seen[static_cast<std::size_t>(i)] = true;
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "block " << i;
  EXPECT_EQ(level->Received, spectrum->Received);
  EXPECT_TRUE(spectrum->PassedOver.empty());
}

// In real time the message loop steps only at the screen's pace, while copies of a few
// level blocks each replace one another several times between two passes: the level blocks a copy had due
// when the next one came still reach the meters, on the main thread, at the next pass.
TEST(Connector, RealTimeLevelSlotsSeeTheBlocksOfCopiesReplacedBetweenPasses) {
  constexpr std::size_t Buffer = 1024, Block = 256;  // 5.8 ms and 1.45 ms of audio
  constexpr int Buffers = 40;
  std::vector<std::uint8_t> data(Buffer * Buffers);
  for (std::size_t I = 0; I < data.size(); ++I) data[I] = static_cast<std::uint8_t>(I * 7 + I / Block * 3);
  auto owner = MakeOwner();
  auto* connector = HandFedConnector(owner.get(), PcmFormatOf(16, 2, 44100), Buffer);
  auto* level = new TFakeDisplay(owner.get(), Block);
  connector->SetLevel(1, level);
  StartRunning(connector);
  ASSERT_TRUE(connector->Running());

  std::atomic<bool> fed{false};
  std::thread streaming([&] {
    // Each copy two buffers' time after the one before: the blocks not yet due when a copy
    // is replaced are never shown, and on a busy machine this thread may lose the processor
    // between taking the time and handing the copy over.
    for (int b = 0; b < Buffers; ++b) {
      const auto arrival = std::chrono::steady_clock::now();
      connector->ProcessData(data.data() + b * Buffer, Buffer);
      std::this_thread::sleep_until(arrival + std::chrono::microseconds(11610));
    }
    fed = true;
  });
  const std::size_t blocks = data.size() / Block;
  auto seen = [&] {
    std::vector<bool> Seen(blocks, false);
    std::lock_guard<std::mutex> guard(level->Lock);
    for (const auto* bytes : {&level->Received, &level->PassedOver})
      for (int i : BlockIndices(data, *bytes, Block))
        if (i >= 0) Seen[static_cast<std::size_t>(i)] = true;
    return Seen;
  };
  PumpMainLoop(10000, [&] {
    const std::vector<bool> Seen = seen();
    return fed && std::all_of(Seen.begin(), Seen.end(), [](bool b) { return b; });
  });
  streaming.join();
  connector->Stop();
  const std::vector<bool> Seen = seen();
  for (std::size_t i = 0; i < blocks; ++i) EXPECT_TRUE(Seen[i]) << "block " << i;
  EXPECT_TRUE(StrictlyRising(BlockIndices(data, level->PassedOver, Block)));
  EXPECT_LT(level->Received.size(), data.size() / 2) << "the screen's pace shows few of the blocks";
  EXPECT_EQ(0, level->OffMain);
  EXPECT_EQ(0, level->PassedOffMain);
}

TEST(Connector, OneBlockPerKindAndPassWithoutRealTime) {
  // Blocks smaller than the buffer: each pass feeds the next block of the copy, and the
  // copy runs out after two passes for 4096-byte blocks of an 8192-byte copy.
  const auto data = CounterBytes(8192);
  TConnectorChain c(data);
  auto* scope = new TFakeDisplay(c.Owner.get(), 4096);
  c.Connector->SetRealTime(false);
  c.Connector->SetSynchronize(false);
  c.Connector->SetAutoTrigger(false);
  c.Connector->SetOscope(1, scope);
  c.Connector->SetOscope(2, scope);  // already in the other slot: ignored
  EXPECT_EQ(nullptr, c.Connector->GetOscope(2));
  c.Trigger->OpenTrigger();
  c.Connector->Start();
  c.Connector->ProcessData(data.data(), 8192);
  EXPECT_EQ(0u, scope->ReceivedBytes());  // no automatic pass
  for (int i = 0; i < 4; ++i) c.Connector->Trigger();
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()), scope->Received);
  c.Connector->Stop();
  c.Trigger->CloseTrigger();
}

// The connector's copy of a buffer, fed by hand: no real time, no pacing, passes on request.
struct THandFed {
  THandFed(const std::vector<std::uint8_t>& Data, const WAVEFORMATEX& Format) : c(Data, Format) {
    c.Connector->SetRealTime(false);
    c.Connector->SetSynchronize(false);
    c.Connector->SetAutoTrigger(false);
  }
  void Run(const std::vector<std::uint8_t>& Data, int Passes) {
    c.Trigger->OpenTrigger();
    c.Connector->Start();
    c.Connector->ProcessData(Data.data(), static_cast<std::int32_t>(Data.size()));
    for (int i = 0; i < Passes; ++i) c.Connector->Trigger();
    c.Connector->Stop();
    c.Trigger->CloseTrigger();
  }
  TConnectorChain c;
};

std::vector<std::uint8_t> Blocks(const std::vector<std::uint8_t>& Data, std::initializer_list<std::size_t> Starts,
                                 std::size_t Block) {
  std::vector<std::uint8_t> Out;
  for (std::size_t Start : Starts) Out.insert(Out.end(), Data.begin() + Start, Data.begin() + Start + Block);
  return Out;
}

// 16-bit mono frames: a square wave rising at 150 + 400k and falling at 350 + 400k, or a
// saw climbing from -20000 by 100 a frame and dropping back every 400 frames.
enum class TWave { Square, Saw };
std::vector<std::uint8_t> Wave(TWave Kind, std::size_t Frames) {
  std::vector<std::int16_t> S(Frames);
  for (std::size_t n = 0; n < Frames; ++n) {
    const long phase = (static_cast<long>(n) - 150 + 400) % 400;
    S[n] = Kind == TWave::Square ? (phase < 200 ? 20000 : -20000) : static_cast<std::int16_t>(-20000 + (n % 400) * 100);
  }
  std::vector<std::uint8_t> Bytes(Frames * 2);
  std::memcpy(Bytes.data(), S.data(), Bytes.size());
  return Bytes;
}

struct TTriggerCase {
  const char* Name;
  TWave Kind;
  TMMTriggerMode Mode;
  std::int32_t Level;
  std::initializer_list<std::size_t> Starts;  // bytes, of the first three scope blocks
};

// Each scope block starts at the next crossing of the trigger level in the trigger's
// direction, searched from where the last block's feed ended; without one the block starts
// where the feed stands.
TEST(Connector, ScopeBlocksStartAtTheTriggerPoint) {
  const TTriggerCase Cases[] = {
      {"no trigger", TWave::Square, TMMTriggerMode::tmNone, 0, {0, 512, 1024}},
      {"square rising through 0", TWave::Square, TMMTriggerMode::tmUpFlank, 0, {300, 1100, 1900}},
      {"square falling through 0", TWave::Square, TMMTriggerMode::tmDownFlank, 0, {700, 1500, 2300}},
      {"square never reaching 70 %", TWave::Square, TMMTriggerMode::tmUpFlank, 70, {0, 512, 1024}},
      {"saw rising through 0", TWave::Saw, TMMTriggerMode::tmUpFlank, 0, {400, 1200, 2000}},
      {"saw rising through 50 %", TWave::Saw, TMMTriggerMode::tmUpFlank, 50, {728, 1528, 2328}},
      {"saw falling through -50 %", TWave::Saw, TMMTriggerMode::tmDownFlank, 50, {800, 1600, 2400}},
  };
  for (const TTriggerCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto data = Wave(C.Kind, 4096);
    THandFed f(data, PcmFormatOf(16, 1, 44100));
    auto* scope = new TFakeDisplay(f.c.Owner.get(), 512);
    f.c.Connector->SetOscope(1, scope);
    f.c.Connector->SetTriggerMode(C.Mode);
    f.c.Connector->SetTriggerLevel(C.Level);
    f.Run(data, 3);
    EXPECT_EQ(Blocks(data, C.Starts, 512), scope->Received);
  }
}

// Two spectrograms move through the copy each at its own pace: an accelerated one by a
// quarter of its block, the other by its whole block. Each is fed while its block fits the
// copy; the kind is done only when neither fits.
TEST(Connector, SpectrogramSlotsKeepTheirOwnFeed) {
  const auto data = CounterBytes(8192);
  THandFed f(data, PcmFormatOf(16, 2, 44100));
  auto* accelerated = new TFakeDisplay(f.c.Owner.get(), 1024, 256);
  auto* plain = new TFakeDisplay(f.c.Owner.get(), 2048);
  f.c.Connector->SetSpectrogram(1, accelerated);
  f.c.Connector->SetSpectrogram(2, plain);
  f.Run(data, 40);
  std::vector<std::uint8_t> quarterSteps;
  for (std::size_t start = 0; start + 1024 <= 8192; start += 256)
    quarterSteps.insert(quarterSteps.end(), data.begin() + start, data.begin() + start + 1024);
  EXPECT_EQ(quarterSteps, accelerated->Received);
  EXPECT_EQ(data, plain->Received);
}

TEST(Connector, RealTimeFeedsOnTheMainThreadPacedToPlayback) {
  for (TMMTriggerMethod method : {TMMTriggerMethod::tmMessage, TMMTriggerMethod::tmTimer}) {
    SCOPED_TRACE(method == TMMTriggerMethod::tmMessage ? "message loop" : "timer");
    auto owner = MakeOwner();
    auto* connector = HandFedConnector(owner.get(), PcmFormatOf(16, 2, 44100), 16384);  // 176400 bytes a second
    connector->SetTriggerMethod(method);
    auto* meter = new TFakeDisplay(owner.get(), 4096);
    connector->SetMeter(2, meter);
    StartRunning(connector);
    ASSERT_TRUE(connector->Running());

    const auto data = CounterBytes(16384);
    const std::vector<std::uint8_t> last(data.end() - 4096, data.end());
    std::int64_t before = 0;
    std::thread streaming([&] {
      before = MicrosecondClock();
      connector->ProcessData(data.data(), 16384);
    });
    streaming.join();
    PumpMainLoop(5000, [&] {
      std::lock_guard<std::mutex> guard(meter->Lock);
      return meter->Received.size() >= 4096 && std::equal(last.begin(), last.end(), meter->Received.end() - 4096);
    });
    connector->Stop();
    EXPECT_FALSE(connector->Running());
    // Whole blocks in their order, the newest at last; at the screen's pace a block may give
    // way to a newer one that is due by then.
    const std::vector<int> shown = BlockIndices(data, meter->Received, 4096);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(3, shown.back());
    EXPECT_TRUE(StrictlyRising(shown)) << ::testing::PrintToString(shown);
    EXPECT_EQ(0, meter->OffMain);
    // Block k is due k * 4096 / 176400 s after the copy arrived: 23219 us apart.
    for (std::size_t i = 0; i < shown.size(); ++i)
      EXPECT_GE(meter->Times[i] - before, shown[i] * 23219) << "block " << shown[i];
    // Passes at least 1/30 s apart, all after the copy arrived, fit this many in.
    EXPECT_LE(static_cast<std::int64_t>(shown.size()), 1 + (meter->Times.back() - before) / (1000000 / 30));
  }
}

TEST(Connector, WhilePausedTheDisplaysRunDownOnSilence) {
  SetTickTimerManual(true);
  auto owner = MakeOwner();
  auto* connector = HandFedConnector(owner.get(), PcmFormatOf(8, 1, 8000), 256);
  connector->SetSynchronize(false);
  auto* level = new TFakeDisplay(owner.get(), 256);
  connector->SetLevel(1, level);
  StartRunning(connector);
  const std::vector<std::uint8_t> loud(256, 250);
  connector->ProcessData(loud.data(), 256);
  PumpMainLoop(10000, [&] { return level->ReceivedBytes() >= 256; });
  ASSERT_EQ(256u, level->ReceivedBytes());

  connector->Pause();
  connector->ProcessData(loud.data(), 256);  // ignored while paused
  StepTickTimer();  // a tick every buffer's time, 32 ms: two steps of the shared 25 ms tick
  StepTickTimer();
  PumpMainLoop(10000, [&] { return level->ReceivedBytes() >= 512; });
  ASSERT_EQ(512u, level->ReceivedBytes());
  EXPECT_EQ(std::vector<std::uint8_t>(256, 128),
            std::vector<std::uint8_t>(level->Received.begin() + 256, level->Received.end()));
  connector->Restart();
  connector->Stop();
  SetTickTimerManual(false);
}

TEST(Connector, BuffersAfterStopAreIgnored) {
  TConnectorChain c({});
  c.Source->Enabled = false;  // silence without end
  auto* level = new TFakeDisplay(c.Owner.get(), 8192);
  c.Connector->SetRealTime(false);
  c.Connector->SetSynchronize(false);
  c.Connector->SetLevel(2, level);
  c.Trigger->StartTrigger();
  PumpMainLoop(5000, [&] { return level->ReceivedBytes() >= 8192 * 4; });
  c.Trigger->StopTrigger();
  PumpMainLoop(5000, [&] { return c.Stops > 0; });
  const std::size_t fed = level->ReceivedBytes();
  EXPECT_EQ(1, level->Resets);
  // A buffer that comes late, on another thread, after the copy was freed.
  std::vector<std::uint8_t> late(8192, 0x55);
  std::thread streaming([&] { c.Connector->ProcessData(late.data(), 8192); });
  streaming.join();
  c.Connector->Trigger();
  EXPECT_EQ(fed, level->ReceivedBytes());
  // And after a stop and a new start the displays are fed again.
  c.Stops = 0;
  c.Trigger->StartTrigger();
  PumpMainLoop(5000, [&] { return level->ReceivedBytes() > fed; });
  EXPECT_GT(level->ReceivedBytes(), fed);
  c.Trigger->StopTrigger();
  PumpMainLoop(5000, [&] { return c.Stops > 0; });
}

TEST(Connector, DisplayFormatsAndSilence) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    bool autoConvert;
    int formats;  // AssignWaveFormat calls expected at start
    WORD bits;
    int silence;
  };
  WAVEFORMATEX alaw = PcmFormatOf(8, 1, 8000);
  alaw.wFormatTag = WAVE_FORMAT_ALAW;
  const Case cases[] = {
      {"16-bit PCM", PcmFormatOf(16, 2, 44100), true, 1, 16, 0},
      {"8-bit PCM", PcmFormatOf(8, 1, 22050), true, 1, 8, 128},
      {"A-law converted", alaw, true, 1, 16, 0},
      {"A-law without conversion", alaw, false, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto owner = MakeOwner();
    auto* source = new TFakeSource(owner.get(), "Source", nullptr, {});
    auto* connector = new TMMConnector(owner.get());
    connector->SetInput(source);
    connector->SetAutoConvert(k.autoConvert);
    connector->SetRealTime(false);
    connector->SetSynchronize(false);
    auto* display = new TFakeDisplay(owner.get(), 64);
    connector->SetLevel(1, display);
    source->SetWaveFormat(&k.format);
    display->Formats = 0;
    connector->Start();
    EXPECT_EQ(k.formats, display->Formats);
    if (k.formats == 0) {
      EXPECT_FALSE(connector->Started());
      std::vector<std::uint8_t> audio(256, 0xD5);
      connector->ProcessData(audio.data(), 256);
      EXPECT_EQ(0u, display->ReceivedBytes());
      continue;
    }
    EXPECT_EQ(k.bits, display->Format_.wBitsPerSample);
    EXPECT_EQ(WAVE_FORMAT_PCM, display->Format_.wFormatTag);
    EXPECT_EQ(k.silence, connector->SilenceValue());
    std::vector<std::uint8_t> audio(256, 0xD5);  // A-law 0xD5 is the smallest positive step
    connector->ProcessData(audio.data(), 256);
    ASSERT_EQ(64u, display->ReceivedBytes());
    if (k.format.wFormatTag == WAVE_FORMAT_ALAW) {
      std::int16_t first;
      std::memcpy(&first, display->Received.data(), 2);
      EXPECT_EQ(8, first);
    }
    connector->Stop();
  }
}

TEST(Connector, AFreedDisplayLeavesItsSlot) {
  auto owner = MakeOwner();
  auto* connector = new TMMConnector(owner.get());
  auto* display = new TFakeDisplay(owner.get(), 64);
  connector->SetSpectrum(1, display);
  connector->SetSpectrum(4, display);  // a spectrum may sit in several slots
  EXPECT_EQ(display, connector->GetSpectrum(4));
  display->Free();
  EXPECT_EQ(nullptr, connector->GetSpectrum(1));
  EXPECT_EQ(nullptr, connector->GetSpectrum(4));
}

TEST(Connector, RealTimeCannotChangeWhileOpen) {
  TConnectorChain c({});
  c.Trigger->OpenTrigger();
  try {
    c.Connector->SetRealTime(false);
    ADD_FAILURE() << "accepted while open";
  } catch (const EMMConnectorError& e) {
    EXPECT_STREQ("Change to property while device was open", e.what());
  }
  EXPECT_TRUE(c.Connector->GetRealTime());
  c.Trigger->CloseTrigger();
}

}  // namespace
