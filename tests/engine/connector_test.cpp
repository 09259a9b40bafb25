#include "engine/connector.h"

#include <gtest/gtest.h>

#include <atomic>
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
  TFakeDisplay(TComponent* Owner, std::int32_t Block) : TComponent(Owner), block_(Block) {}
  TComponent* ConnectorComponent() override { return this; }
  void AssignWaveFormat(const WAVEFORMATEX* Format) override {
    std::lock_guard<std::mutex> guard(Lock);
    Format_ = *Format;
    ++Formats;
  }
  std::int32_t ConnectorBlockSize() const override { return block_; }
  void RefreshPcmData(const void* Data) override {
    std::lock_guard<std::mutex> guard(Lock);
    const auto* bytes = static_cast<const std::uint8_t*>(Data);
    Received.insert(Received.end(), bytes, bytes + block_);
    Times.push_back(MicrosecondClock());
    (IsMainThread() ? OnMain : OffMain)++;
  }
  void ResetData() override { ++Resets; }

  std::size_t ReceivedBytes() {
    std::lock_guard<std::mutex> guard(Lock);
    return Received.size();
  }

  std::mutex Lock;
  std::vector<std::uint8_t> Received;
  std::vector<std::int64_t> Times;
  WAVEFORMATEX Format_{};
  int Formats = 0;
  std::atomic<int> Resets{0}, OnMain{0}, OffMain{0};

 private:
  std::int32_t block_;
};

WAVEFORMATEX Pcm(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = Channels;
  F.nSamplesPerSec = Rate;
  F.wBitsPerSample = Bits;
  F.nBlockAlign = static_cast<WORD>(Channels * Bits / 8);
  F.nAvgBytesPerSec = Rate * F.nBlockAlign;
  return F;
}

// Source -> connector -> trigger -> sink: the trigger's thread pulls the audio through
// the connector.
struct TConnectorChain {
  explicit TConnectorChain(std::vector<std::uint8_t> Data, const WAVEFORMATEX& Format = Pcm(16, 2, 44100)) {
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

TEST(Connector, FeedsTheDisplaysExactlyTheBytesThatPassedOnTheStreamingThread) {
  const auto data = CounterBytes(8192 * 12);
  TConnectorChain c(data);
  auto* level = new TFakeDisplay(c.Owner.get(), 8192);
  auto* spectrum = new TFakeDisplay(c.Owner.get(), 8192);
  c.Connector->SetRealTime(false);
  c.Connector->SetSynchronize(false);
  c.Connector->SetLevel(1, level);
  c.Connector->SetSpectrum(3, spectrum);
  int triggers = 0;
  c.Connector->OnTrigger = [&](TObject*) { ++triggers; };
  c.RunToEnd();
  EXPECT_EQ(data, c.Sink->Captured);  // the audio passes unchanged
  EXPECT_EQ(data, level->Received);
  EXPECT_EQ(data, spectrum->Received);
  // On the thread of each pull: the trigger's first pull runs on the caller's thread.
  EXPECT_EQ(12, level->OnMain + level->OffMain);
  EXPECT_GT(level->OffMain, 0);
  EXPECT_EQ(12, triggers);
  EXPECT_EQ(16, level->Format_.wBitsPerSample);
  EXPECT_EQ(0, c.Connector->SilenceValue());
  // Stopped: the displays were reset once, and the copy is gone.
  EXPECT_EQ(1, level->Resets);
  EXPECT_EQ(nullptr, c.Connector->DisplayFormat());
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

TEST(Connector, RealTimeFeedsOnTheMainThreadPacedToPlayback) {
  for (TMMTriggerMethod method : {TMMTriggerMethod::tmMessage, TMMTriggerMethod::tmTimer}) {
    SCOPED_TRACE(method == TMMTriggerMethod::tmMessage ? "message loop" : "timer");
    auto owner = MakeOwner();
    const WAVEFORMATEX format = Pcm(16, 2, 44100);  // 176400 bytes a second
    auto* source = new TFakeSource(owner.get(), "Source", nullptr, {});
    source->SetWaveFormat(&format);
    auto* connector = new TMMConnector(owner.get());
    connector->SetInput(source);
    connector->SetBufferSize(16384);
    connector->SetTriggerMethod(method);
    auto* meter = new TFakeDisplay(owner.get(), 4096);
    connector->SetMeter(2, meter);
    connector->Start();
    PumpMainLoop(1000, [&] { return connector->Running(); });
    ASSERT_TRUE(connector->Running());

    const auto data = CounterBytes(16384);
    std::int64_t before = 0;
    std::thread streaming([&] {
      before = MicrosecondClock();
      connector->ProcessData(data.data(), 16384);
    });
    streaming.join();
    PumpMainLoop(5000, [&] { return meter->ReceivedBytes() >= 16384; });
    ASSERT_EQ(data, meter->Received);
    EXPECT_EQ(0, meter->OffMain);
    // Block i is due i * 4096 / 176400 s after the copy arrived: the second no earlier than
    // 23219 us, the fourth no earlier than 69659 us.
    EXPECT_GE(meter->Times[1] - before, 23219);
    EXPECT_GE(meter->Times[3] - before, 69659);
    connector->Stop();
    EXPECT_FALSE(connector->Running());
  }
}

TEST(Connector, WhilePausedTheDisplaysRunDownOnSilence) {
  SetTickTimerManual(true);
  auto owner = MakeOwner();
  const WAVEFORMATEX format = Pcm(8, 1, 8000);
  auto* source = new TFakeSource(owner.get(), "Source", nullptr, {});
  source->SetWaveFormat(&format);
  auto* connector = new TMMConnector(owner.get());
  connector->SetInput(source);
  connector->SetBufferSize(256);
  connector->SetSynchronize(false);
  auto* level = new TFakeDisplay(owner.get(), 256);
  connector->SetLevel(1, level);
  connector->Start();
  PumpMainLoop(1000, [&] { return connector->Running(); });
  const std::vector<std::uint8_t> loud(256, 250);
  connector->ProcessData(loud.data(), 256);
  PumpMainLoop(2000, [&] { return level->ReceivedBytes() >= 256; });
  ASSERT_EQ(256u, level->ReceivedBytes());

  connector->Pause();
  connector->ProcessData(loud.data(), 256);  // ignored while paused
  StepTickTimer();  // a tick every buffer's time, 32 ms: two steps of the shared 25 ms tick
  StepTickTimer();
  PumpMainLoop(2000, [&] { return level->ReceivedBytes() >= 512; });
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
  WAVEFORMATEX alaw = Pcm(8, 1, 8000);
  alaw.wFormatTag = WAVE_FORMAT_ALAW;
  const Case cases[] = {
      {"16-bit PCM", Pcm(16, 2, 44100), true, 1, 16, 0},
      {"8-bit PCM", Pcm(8, 1, 22050), true, 1, 8, 128},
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
