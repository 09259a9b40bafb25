#include "engine/trigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "engine/clock.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "support/caught_errors.h"

using namespace chaintest;

namespace {

const WAVEFORMATEX Stereo16 = PcmFormat();

std::vector<std::uint8_t> CounterBytes(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t I = 0; I < Bytes; ++I) Data[I] = static_cast<std::uint8_t>(I * 7 + (I >> 10));
  return Data;
}

// A sink that also records whether every push ran on the main thread.
class TThreadCheckingSink : public TCaptureSink {
 public:
  TThreadCheckingSink(TComponent* Owner) : TCaptureSink(Owner, "Sink", nullptr) {}
  std::atomic<int> OffMain{0}, OnMain{0};
  std::atomic<int> Count{0};
  void BufferReady(PWaveHdr lpWaveHdr) override {
    (IsMainThread() ? OnMain : OffMain)++;
    if (OnBufferReady) OnBufferReady(this, lpWaveHdr);
    TCaptureSink::BufferReady(lpWaveHdr);
    ++Count;
  }
};

// A source serving Data that, at the pulls listed in Failing (counted from 1), gives no
// bytes while announcing more.
class TStallingSource : public TFakeSource {
 public:
  TStallingSource(TComponent* Owner, std::vector<std::uint8_t> Data, std::vector<int> Failing)
      : TFakeSource(Owner, "Source", nullptr, std::move(Data)), failing_(std::move(Failing)) {}
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    ++pulls_;
    if (std::find(failing_.begin(), failing_.end(), pulls_) != failing_.end()) {
      lpWaveHdr->dwBytesRecorded = 0;
      MoreBuffers = true;
      return;
    }
    TFakeSource::BufferLoad(lpWaveHdr, MoreBuffers);
  }

 private:
  std::vector<int> failing_;
  int pulls_ = 0;
};

using testsupport::TCaughtErrors;

// Source -> plain node -> trigger -> sink, all owned by one owner.
struct TTriggerChain : TLoggedChain {
  template <class MakeSource>
  explicit TTriggerChain(MakeSource Make) : Source(Make(Owner.get())) {
    Source->SetWaveFormat(&Stereo16);
    Middle = new TLoggingNode(Owner.get(), "Middle", &Log);
    Trigger = new TMMTrigger(Owner.get());
    Sink = new TThreadCheckingSink(Owner.get());
    Middle->SetInput(Source);
    Trigger->SetInput(Middle);
    Trigger->SetOutput(Sink);
    Trigger->OnStop = [this](TObject*) {
      OnStopOnMain = IsMainThread();
      ++Stops;
    };
    Trigger->OnClose = [this](TObject*) { ++Closes; };
    Trigger->OnBufferFilled = [this](TObject*, PWaveHdr) { ++Filled; };
    Trigger->OnError = [this](TObject*) { ++Errors; };
  }
  void WaitForStop() { PumpMainLoop(20000, [this] { return Stops > 0; }); }

  TMMDSPComponent* Source;
  TLoggingNode* Middle;
  TMMTrigger* Trigger;
  TThreadCheckingSink* Sink;
  std::atomic<int> Stops{0}, Closes{0}, Filled{0}, Errors{0};
  bool OnStopOnMain = false;
};

auto Serving(std::vector<std::uint8_t> Data) {
  return [Data](TComponent* Owner) { return new TFakeSource(Owner, "Source", nullptr, Data); };
}

// A source of silence without end.
TMMDSPComponent* Endless(TComponent* Owner) {
  auto* Source = new TFakeSource(Owner, "Source", nullptr, {});
  Source->Enabled = false;
  return Source;
}

}  // namespace

TEST(Trigger, PropertiesAndOpenChecks) {
  TTriggerChain C(Serving(CounterBytes(100)));
  C.Trigger->SetInterval(-5);
  EXPECT_EQ(C.Trigger->GetInterval(), 0);
  C.Trigger->SetBufferSize(10);
  EXPECT_EQ(C.Trigger->GetBufferSize(), 32);

  C.Trigger->OpenTrigger();
  try {
    C.Trigger->SetBufferSize(4096);
    ADD_FAILURE() << "accepted while open";
  } catch (const EMMTriggerError& E) {
    EXPECT_STREQ(E.what(), "Change to property while device was open");
  }
  C.Trigger->CloseTrigger();

  auto Owner = MakeOwner();
  auto* Lone = new TMMTrigger(Owner.get());
  int Errors = 0;
  Lone->OnError = [&](TObject*) { ++Errors; };
  try {
    Lone->OpenTrigger();
    ADD_FAILURE() << "opened without a format";
  } catch (const EMMTriggerError& E) {
    EXPECT_STREQ(E.what(), "Invalid wave format");
  }
  EXPECT_EQ(Errors, 1);
  EXPECT_FALSE(Lone->IsOpen());
}

// A run pulls the whole source through the chain, byte for byte, and ends by itself with
// OnStop on the main thread; the OnStop handler may close the trigger.
TEST(Trigger, RunsTheSourceThroughTheChainAndStopsByItself) {
  struct TCase {
    const char* Name;
    std::size_t Bytes;
    bool Synchronize;
  };
  const std::vector<TCase> Cases = {
      {"one buffer", 8192, false},
      {"several MB", 6 * 1024 * 1024 + 1234, false},
      {"pushes on the main thread", 300000, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto Data = CounterBytes(Case.Bytes);
    // Declared before the chain: a run still going when a check gives up stops (and fires
    // these handlers) as the chain is freed.
    int StopsSeenByHandler = 0;
    std::atomic<bool> FirstFilledOnMain{false};
    TTriggerChain C(Serving(Data));
    C.Trigger->SetBufferSize(8192);
    C.Trigger->SetSynchronize(Case.Synchronize);
    C.Trigger->OnStop = [&](TObject*) {
      C.OnStopOnMain = IsMainThread();
      ++StopsSeenByHandler;
      ++C.Stops;
      C.Trigger->CloseTrigger();
    };
    C.Trigger->OnBufferFilled = [&](TObject*, PWaveHdr) {
      if (C.Filled++ == 0) FirstFilledOnMain = IsMainThread();
    };
    C.Log.Clear();
    C.Trigger->StartTrigger();
    EXPECT_TRUE(FirstFilledOnMain);  // the first pull runs on the caller's thread
    C.WaitForStop();
    ASSERT_EQ(C.Stops, 1);
    EXPECT_TRUE(C.OnStopOnMain);
    EXPECT_EQ(C.Closes, 1);
    EXPECT_FALSE(C.Trigger->IsOpen());
    EXPECT_EQ(C.Sink->Captured, Data);
    const int Buffers = static_cast<int>((Case.Bytes + 8191) / 8192);
    EXPECT_EQ(C.Filled, Buffers);
    EXPECT_EQ(C.Sink->Pushes, Buffers);
    if (Case.Synchronize) {
      EXPECT_EQ(C.Sink->OffMain, 0);
    } else {
      EXPECT_EQ(C.Sink->OnMain, 0);
    }
    EXPECT_EQ(C.Errors, 0);
    const std::vector<std::string> Expected = {"Middle.SetBufferSize(8192)", "Middle.Open", "Middle.Start",
                                               "Middle.Stop", "Middle.Close"};
    EXPECT_EQ(C.Log.Lines, Expected);
    PumpMainLoop(20);
    EXPECT_EQ(StopsSeenByHandler, 1);
  }
}

// With an Interval the worker waits that long between transfers.
TEST(Trigger, IntervalSpacesTheTransfers) {
  // Outlive the chain, whose trigger thread pushes until it is stopped.
  std::mutex Lock;
  std::vector<std::int64_t> Pushed;
  TTriggerChain C(Serving(CounterBytes(6 * 4096)));
  C.Trigger->SetBufferSize(4096);
  C.Trigger->SetInterval(50);
  C.Sink->OnBufferReady = [&](TObject*, PWaveHdr) {
    std::lock_guard<std::mutex> Guard(Lock);
    Pushed.push_back(MicrosecondClock());
  };
  C.Trigger->StartTrigger();
  C.WaitForStop();
  ASSERT_EQ(C.Stops, 1);
  std::lock_guard<std::mutex> Guard(Lock);
  // One push per transfer; the source's last block goes out in the transfer that pulled it.
  ASSERT_EQ(Pushed.size(), 6u);
  for (std::size_t I = 1; I + 1 < Pushed.size(); ++I) EXPECT_GE(Pushed[I] - Pushed[I - 1], 50000) << I;
  EXPECT_EQ(C.Sink->Captured, CounterBytes(6 * 4096));
  C.Trigger->CloseTrigger();
}

TEST(Trigger, StartWithoutDataFailsAndLeavesItClosed) {
  TTriggerChain C(Serving({}));
  try {
    C.Trigger->StartTrigger();
    ADD_FAILURE() << "started without data";
  } catch (const EMMTriggerError& E) {
    EXPECT_STREQ(E.what(), "TriggerStart:\n\rUnable to start device");
  }
  EXPECT_GE(C.Errors, 1);
  EXPECT_FALSE(C.Trigger->IsOpen());
  PumpMainLoop(20);
  EXPECT_EQ(C.Stops, 0);
  EXPECT_EQ(C.Sink->Pushes, 0);
}

TEST(Trigger, PauseHoldsTheRunAndRestartGoesOn) {
  for (bool PausedBeforeStart : {false, true}) {
    SCOPED_TRACE(PausedBeforeStart);
    TTriggerChain C(Endless);
    C.Trigger->SetBufferSize(1024);
    if (PausedBeforeStart) C.Trigger->PauseTrigger();
    C.Trigger->StartTrigger();
    if (!PausedBeforeStart) {
      PumpMainLoop(5000, [&] { return C.Sink->Count >= 5; });
      C.Trigger->PauseTrigger();
    }
    EXPECT_TRUE(C.Trigger->IsPaused());
    const int Held = C.Sink->Count;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(C.Sink->Count, Held);

    C.Trigger->RestartTrigger();
    PumpMainLoop(5000, [&] { return C.Sink->Count >= Held + 5; });
    EXPECT_GE(C.Sink->Count, Held + 5);
    C.Trigger->StopTrigger();
    C.WaitForStop();
    EXPECT_EQ(C.Stops, 1);
    const int AfterStop = C.Sink->Count;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(C.Sink->Count, AfterStop);
    C.Trigger->CloseTrigger();
    EXPECT_FALSE(C.Trigger->IsOpen());
    EXPECT_EQ(C.Closes, 1);
  }
}

// Stop and close asked for from a handler on the trigger thread complete once the cycle
// has returned, each event once, and nothing is pushed after the cycle that asked.
TEST(Trigger, StopAndCloseFromAPushHandlerAreDeferred) {
  std::atomic<int> PushesAtStop{-1};  // outlives the chain, whose thread reads it
  TTriggerChain C(Endless);
  C.Sink->OnBufferReady = [&](TObject*, PWaveHdr) {
    if (C.Sink->Count == 3 && PushesAtStop < 0) {
      PushesAtStop = C.Sink->Count + 1;
      C.Trigger->StopTrigger();
      C.Trigger->CloseTrigger();
    }
  };
  C.Trigger->StartTrigger();
  PumpMainLoop(5000, [&] { return C.Closes > 0; });
  EXPECT_EQ(C.Stops, 1);
  EXPECT_EQ(C.Closes, 1);
  EXPECT_FALSE(C.Trigger->IsOpen());
  EXPECT_EQ(C.Sink->Count, PushesAtStop);
}

// A pull that gives nothing while more was announced: the run fails with the trigger's
// error through OnError and the application's handler, the trigger ends closed and a new
// run works; an OnErrorEx handler that declares it handled keeps the run going instead.
TEST(Trigger, FailingPullClosesTheTriggerOrIsHandled) {
  for (bool Handle : {false, true}) {
    SCOPED_TRACE(Handle);
    TCaughtErrors Caught;
    const auto Data = CounterBytes(20 * 1024);
    int ErrorsEx = 0;  // outlives the chain, whose thread may still fail as it is freed
    TTriggerChain C([&Data](TComponent* Owner) { return new TStallingSource(Owner, Data, {4}); });
    C.Trigger->SetBufferSize(1024);
    C.Trigger->OnErrorEx = [&](TObject*, bool& Handled) {
      ++ErrorsEx;
      Handled = Handle;
    };
    C.Trigger->StartTrigger();
    if (Handle) {
      C.WaitForStop();
      EXPECT_EQ(C.Sink->Captured, Data);
      EXPECT_EQ(Caught.Count(), 0u);
      EXPECT_TRUE(C.Trigger->IsOpen());
    } else {
      PumpMainLoop(5000, [&] { return Caught.Count() > 0 && !C.Trigger->IsOpen(); });
      ASSERT_EQ(Caught.Count(), 1u);
      EXPECT_EQ(Caught.Texts[0], "Error filling wave buffer");
      EXPECT_FALSE(C.Trigger->IsOpen());
      EXPECT_EQ(C.Sink->Captured.size(), 3u * 1024);
    }
    EXPECT_EQ(ErrorsEx, 1);
    EXPECT_GE(C.Errors, 1);

    if (!Handle) {
      // Reusable: a new run over the rest of the source.
      C.Stops = 0;
      C.Sink->Captured.clear();
      C.Trigger->StartTrigger();
      C.WaitForStop();
      EXPECT_EQ(C.Stops, 1);
      EXPECT_EQ(C.Sink->Captured, std::vector<std::uint8_t>(Data.begin() + 3 * 1024, Data.end()));
    }
    C.Trigger->CloseTrigger();
  }
}

// Freeing the chain while a run goes on: the sink goes first (last made), which stops the
// trigger before the link is cut; no push reaches freed memory (the sanitizers watch).
TEST(Trigger, FreeingARunningChainIsSafe) {
  auto C = std::make_unique<TTriggerChain>(Endless);
  int Closes = 0;
  C->Trigger->OnClose = [&](TObject*) { ++Closes; };
  C->Trigger->StartTrigger();
  PumpMainLoop(5000, [&] { return C->Sink->Count >= 3; });
  C->Owner.reset();
  EXPECT_EQ(Closes, 1);
  PumpMainLoop(20);
}
