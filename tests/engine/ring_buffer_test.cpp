#include "engine/ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/chain_fixtures.h"
#include "platform/vcl/exceptions.h"
#include "platform/win/messages.h"
#include "support/caught_errors.h"

using namespace chaintest;

namespace {

const WAVEFORMATEX Stereo16 = PcmFormat();

TMMRingBuffer* MakeRing(TComponent* Owner, TMMQueueMode Mode, std::int32_t BufferSize, std::int32_t NumBuffers,
                        const WAVEFORMATEX& Format = PcmFormat()) {
  auto* Ring = new TMMRingBuffer(Owner);
  Ring->SetQueueMode(Mode);
  Ring->SetBufferSize(BufferSize);
  Ring->SetNumBuffers(NumBuffers);
  Ring->SetWaveFormat(&Format);
  return Ring;
}

// A write-behind ring pushing on into a sink that keeps what it gets.
struct TWriteBehind {
  TMMRingBuffer* Ring;
  TCaptureSink* Sink;
};
TWriteBehind MakeWriteBehind(TComponent* Owner, std::int32_t BufferSize, std::int32_t NumBuffers) {
  TMMRingBuffer* Ring = MakeRing(Owner, TMMQueueMode::qmWrite, BufferSize, NumBuffers);
  auto* Sink = new TCaptureSink(Owner, "Sink", nullptr);
  Ring->SetOutput(Sink);
  return {Ring, Sink};
}

// A block whose every byte is tied to its number and position, never zero, so that a torn,
// repeated or shifted block and silence are all told apart from it.
std::uint8_t PatternByte(std::uint32_t Block, std::size_t Index) {
  return static_cast<std::uint8_t>(1 + (Block * 31 + Index * 7 + (Index >> 8)) % 255);
}

std::vector<std::uint8_t> PatternBlock(std::uint32_t Block, std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t I = 0; I < Bytes; ++I) Data[I] = PatternByte(Block, I);
  std::memcpy(Data.data(), &Block, sizeof Block);
  return Data;
}

// The number of an intact pattern block; -1 for silence; fails the test for anything else.
std::int64_t BlockNumber(const std::uint8_t* Data, std::size_t Bytes) {
  bool Silent = true;
  for (std::size_t I = 0; I < Bytes && Silent; ++I) Silent = Data[I] == 0;
  if (Silent) return -1;
  std::uint32_t Block = 0;
  std::memcpy(&Block, Data, sizeof Block);
  for (std::size_t I = sizeof Block; I < Bytes; ++I)
    if (Data[I] != PatternByte(Block, I)) {
      ADD_FAILURE() << "block " << Block << " damaged at byte " << I;
      return -2;
    }
  return Block;
}

// Bytes 1..255 repeating: a stream in which silence cannot hide.
std::vector<std::uint8_t> CounterBytes(std::size_t Bytes) {
  std::vector<std::uint8_t> Data(Bytes);
  for (std::size_t I = 0; I < Bytes; ++I) Data[I] = static_cast<std::uint8_t>(1 + I % 255);
  return Data;
}

void Push(TMMDSPComponent* Node, const std::vector<std::uint8_t>& Data) {
  TTestBuffer B(Data.size());
  std::memcpy(B.Data.data(), Data.data(), Data.size());
  B.Header.wh.dwBytesRecorded = static_cast<DWORD>(Data.size());
  Node->BufferReady(B.Hdr());
}

using testsupport::TCaughtErrors;

// A source that can be held back (its pulls wait until it is released) or made to fail.
class TGatedSource : public TFakeSource {
 public:
  TGatedSource(TComponent* Owner, std::vector<std::uint8_t> Data) : TFakeSource(Owner, "Source", nullptr, std::move(Data)) {}

  std::atomic<bool> Fail{false};

  void Hold() {
    std::lock_guard<std::mutex> Guard(lock_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> Guard(lock_);
    held_ = false;
    cv_.notify_all();
  }

  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    {
      std::unique_lock<std::mutex> Guard(lock_);
      cv_.wait(Guard, [this] { return !held_; });
    }
    if (Fail) throw std::runtime_error("source broke");
    TFakeSource::BufferLoad(lpWaveHdr, MoreBuffers);
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool held_ = false;
};

}  // namespace

TEST(RingBuffer, SettersRefusedWhileOpenAcceptedWhileClosed) {
  struct TCase {
    const char* Name;
    std::function<void(TMMRingBuffer*)> Set;
  };
  const std::vector<TCase> Cases = {
      {"BufferSize", [](TMMRingBuffer* R) { R->SetBufferSize(4096); }},
      {"NumBuffers", [](TMMRingBuffer* R) { R->SetNumBuffers(8); }},
      {"QueueMode", [](TMMRingBuffer* R) { R->SetQueueMode(TMMQueueMode::qmDuplex); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Owner = MakeOwner();
    TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmRead, 2048, 4);
    Ring->Open();
    try {
      C.Set(Ring);
      ADD_FAILURE() << "accepted while open";
    } catch (const EMMBufferError& E) {
      EXPECT_STREQ(E.what(), "Change to property while device was open");
    }
    Ring->Close();
    C.Set(Ring);
  }
}

TEST(RingBuffer, SetterLimits) {
  auto Owner = MakeOwner();
  auto* Ring = new TMMRingBuffer(Owner.get());
  EXPECT_EQ(Ring->GetNumBuffers(), 20);
  Ring->SetNumBuffers(1);
  EXPECT_EQ(Ring->GetNumBuffers(), 20);
  Ring->SetNumBuffers(2);
  EXPECT_EQ(Ring->GetNumBuffers(), 2);
  Ring->SetBufferSize(5);
  EXPECT_EQ(Ring->GetBufferSize(), 32);
}

TEST(RingBuffer, DuplexPrimesThenDeliversInOrderAndHandlesOverflowAndUnderflow) {
  struct TCase {
    const char* Name;
    WAVEFORMATEX Format;
    std::uint8_t Silence;
  };
  for (const TCase& C : {TCase{"16-bit", PcmFormat(), 0}, TCase{"8-bit", PcmFormatOf(8, 1, 8000), 0x80}}) {
    SCOPED_TRACE(C.Name);
    auto Owner = MakeOwner();
    TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmDuplex, 1024, 2, C.Format);
    int Overflows = 0, Empties = 0;
    Ring->OnOverlow = [&](TObject*) { ++Overflows; };
    Ring->OnEmpty = [&](TObject*) { ++Empties; };
    Ring->Open();
    Ring->Start();

    TTestBuffer Out(1024);
    bool More = false;
    const std::vector<std::uint8_t> Silent(1024, C.Silence);
    // Not primed: silence of the full length, more to come.
    PullInto(Ring, Out, More);
    EXPECT_TRUE(More);
    EXPECT_EQ(Out.Data, Silent);

    Push(Ring, PatternBlock(1, 1024));
    Push(Ring, PatternBlock(2, 1024));
    Push(Ring, PatternBlock(3, 1024));  // the queue is full: dropped
    EXPECT_EQ(Overflows, 1);

    PullInto(Ring, Out, More);  // primes on this pull
    EXPECT_EQ(Out.Data, Silent);
    for (std::uint32_t Block : {1u, 2u}) {
      PullInto(Ring, Out, More);
      EXPECT_TRUE(More);
      EXPECT_EQ(Out.Data, PatternBlock(Block, 1024));
    }
    EXPECT_EQ(Empties, 0);
    PullInto(Ring, Out, More);
    EXPECT_EQ(Empties, 1);
    EXPECT_TRUE(More);
    EXPECT_EQ(Out.Header.wh.dwBytesRecorded, 1024u);
    EXPECT_EQ(Out.Data, Silent);
    Ring->Close();
  }
}

// A read from an empty queue gives the last block again when the ring loops, and always for
// audio that is not PCM, where silence would not decode; plain PCM gets silence.
TEST(RingBuffer, AnEmptyQueueRepeatsTheLastBlockWhenLoopingOrNotPcm) {
  WAVEFORMATEX Adpcm = PcmFormat();
  Adpcm.wFormatTag = 2;  // Microsoft ADPCM
  Adpcm.wBitsPerSample = 4;
  Adpcm.nBlockAlign = 1024;
  struct TCase {
    const char* Name;
    WAVEFORMATEX Format;
    bool Loop;
    bool Repeats;
  };
  for (const TCase& C : {TCase{"PCM", PcmFormat(), false, false}, TCase{"PCM, looping", PcmFormat(), true, true},
                         TCase{"ADPCM", Adpcm, false, true}}) {
    SCOPED_TRACE(C.Name);
    auto Owner = MakeOwner();
    TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmDuplex, 1024, 2, C.Format);
    Ring->SetLoopIfEmpty(C.Loop);
    int Empties = 0;
    Ring->OnEmpty = [&](TObject*) { ++Empties; };
    Ring->Open();
    Ring->Start();
    TTestBuffer Out(1024);
    bool More = false;
    Push(Ring, PatternBlock(1, 1024));
    Push(Ring, PatternBlock(2, 1024));
    PullInto(Ring, Out, More);  // primes
    for (std::uint32_t Block : {1u, 2u}) {
      PullInto(Ring, Out, More);
      ASSERT_EQ(Out.Data, PatternBlock(Block, 1024));
    }
    for (int Round = 1; Round <= 2; ++Round) {
      PullInto(Ring, Out, More);
      EXPECT_EQ(Empties, Round);
      EXPECT_TRUE(More);
      EXPECT_EQ(Out.Header.wh.dwBytesRecorded, 1024u);
      EXPECT_EQ(Out.Data, C.Repeats ? PatternBlock(2, 1024) : std::vector<std::uint8_t>(1024, 0)) << Round;
    }
    Ring->Close();
  }
}

TEST(RingBuffer, PartialPullLeavesTheRestInTheSlot) {
  auto Owner = MakeOwner();
  TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmDuplex, 8192, 2);
  Ring->Open();
  Ring->Start();
  TTestBuffer Small(3000), Big(8192);
  bool More = false;
  PullInto(Ring, Small, More);
  const auto First = PatternBlock(7, 8192), Second = PatternBlock(8, 8192);
  Push(Ring, First);
  Push(Ring, Second);
  PullInto(Ring, Small, More);  // primes
  PullInto(Ring, Small, More);
  ASSERT_EQ(Small.Header.wh.dwBytesRecorded, 3000u);
  EXPECT_TRUE(std::equal(Small.Data.begin(), Small.Data.end(), First.begin()));
  PullInto(Ring, Big, More);
  ASSERT_EQ(Big.Header.wh.dwBytesRecorded, 5192u);
  EXPECT_TRUE(std::equal(Big.Data.begin(), Big.Data.begin() + 5192, First.begin() + 3000));
  PullInto(Ring, Big, More);
  EXPECT_EQ(Big.Data, Second);
  Ring->Close();
}

// A started duplex ring of Count buffers of Bytes that counts the blocks it lost.
struct TCountingDuplexRing {
  TCountingDuplexRing(std::size_t Bytes, std::int32_t Count)
      : Ring(MakeRing(Owner.get(), TMMQueueMode::qmDuplex, static_cast<std::int32_t>(Bytes), Count)) {
    Ring->OnOverlow = [this](TObject*) { ++Overflows; };
    Ring->Open();
    Ring->Start();
  }
  TComponentPtr<TComponent> Owner = MakeOwner();
  TMMRingBuffer* Ring;
  std::atomic<int> Overflows{0};
};

// A capture thread pushes and a playing thread pulls at their own paces while the main
// thread closes and reopens the queue: every block that comes out is whole and in order,
// and every pushed block either came out or was reported as an overflow.
TEST(RingBuffer, DuplexUnderTwoThreadsLosesNothingUnreported) {
  constexpr std::size_t Bytes = 512;
  TCountingDuplexRing Duplex(Bytes, 6);
  TMMRingBuffer* Ring = Duplex.Ring;
  std::atomic<int>& Overflows = Duplex.Overflows;

  constexpr std::uint32_t Blocks = 20000;
  std::atomic<bool> PushDone{false}, Reopening{false};
  std::vector<std::int64_t> Seen;
  std::thread Producer([&] {
    for (std::uint32_t K = 1; K <= Blocks; ++K) {
      Push(Ring, PatternBlock(K, Bytes));
      if (K % 64 == 0) std::this_thread::yield();
    }
    PushDone = true;
  });
  std::thread Consumer([&] {
    TTestBuffer Out(Bytes);
    bool More = false;
    for (int Quiet = 0; Quiet < 2000;) {
      PullInto(Ring, Out, More);
      const std::size_t Got = Out.Header.wh.dwBytesRecorded;
      const std::int64_t K = Got == Bytes ? BlockNumber(Out.Data.data(), Bytes) : -1;
      if (K >= 0) {
        Seen.push_back(K);
        Quiet = 0;
      } else if (PushDone && !Reopening) {
        ++Quiet;
      }
      if (Seen.size() % 8 == 0) std::this_thread::yield();
    }
  });
  for (int I = 0; I < 30; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Reopening = true;
    Ring->Close();
    Ring->Open();
    Ring->Start();
    Reopening = false;
  }
  Producer.join();
  Consumer.join();
  Ring->Close();

  ASSERT_FALSE(Seen.empty());
  for (std::size_t I = 1; I < Seen.size(); ++I) ASSERT_LT(Seen[I - 1], Seen[I]) << "at " << I;
  // Closing drops what is queued and what arrives while closed.
  EXPECT_LE(Seen.size() + static_cast<std::size_t>(Overflows.load()), Blocks);
}

TEST(RingBuffer, DuplexWithoutInterruptionAccountsForEveryBlock) {
  constexpr std::size_t Bytes = 256;
  TCountingDuplexRing Duplex(Bytes, 4);
  TMMRingBuffer* Ring = Duplex.Ring;
  std::atomic<int>& Overflows = Duplex.Overflows;
  constexpr std::uint32_t Blocks = 30000;
  std::atomic<bool> PushDone{false};
  std::vector<std::int64_t> Seen;
  std::thread Producer([&] {
    for (std::uint32_t K = 1; K <= Blocks; ++K) Push(Ring, PatternBlock(K, Bytes));
    PushDone = true;
  });
  TTestBuffer Out(Bytes);
  bool More = false;
  for (int Quiet = 0; Quiet < 200;) {
    PullInto(Ring, Out, More);
    const std::int64_t K = BlockNumber(Out.Data.data(), Bytes);
    if (K >= 0)
      Seen.push_back(K);
    else if (PushDone)
      ++Quiet;
  }
  Producer.join();
  Ring->Close();
  for (std::size_t I = 1; I < Seen.size(); ++I) ASSERT_LT(Seen[I - 1], Seen[I]);
  EXPECT_EQ(Seen.size() + static_cast<std::size_t>(Overflows.load()), Blocks);
}

// Read-ahead: the queue thread pulls the source ahead; whatever size the puller asks for,
// the bytes come out in order and complete, the last pull ends the stream, and pulls that
// outran the queue are reported (OnEmpty) rather than slipped into the stream.
TEST(RingBuffer, ReadAheadKeepsOrderAndEndsWithTheSource) {
  for (std::size_t PullBytes : {3000u, 4096u, 10000u}) {
    SCOPED_TRACE(PullBytes);
    auto Owner = MakeOwner();
    // The last slot holds 3500 bytes: a 3000-byte pull takes it in two parts.
    const auto Data = CounterBytes(73 * 4096 + 3500);
    auto* Source = new TFakeSource(Owner.get(), "Source", nullptr, Data);
    Source->SetWaveFormat(&Stereo16);
    TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmRead, 4096, 8);
    Ring->SetInput(Source);
    std::atomic<int> Empties{0}, Fills{0};
    Ring->OnEmpty = [&](TObject*) { ++Empties; };
    Ring->OnFillQueue = [&](TObject*) { ++Fills; };
    Ring->Open();
    Ring->Start();

    std::vector<std::uint8_t> Out;
    TTestBuffer B(PullBytes);
    bool More = true;
    int Pulls = 0;
    while (More && ++Pulls < 100000) {
      const int EmptiesBefore = Empties;
      PullInto(Ring, B, More);
      if (Empties != EmptiesBefore) {
        // An underflow: silence, not stream. The queue thread gets the processor meanwhile, so
        // a loaded machine doesn't use up the bound on pulls before it filled the queue.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      Out.insert(Out.end(), B.Data.begin(), B.Data.begin() + B.Header.wh.dwBytesRecorded);
    }
    EXPECT_FALSE(More);
    EXPECT_GT(Fills, 0);
    EXPECT_EQ(Out, Data);
    Ring->Close();
  }
}

TEST(RingBuffer, ReadAheadWithoutTimeOutAnswersAtOnceUntilFilled) {
  auto Owner = MakeOwner();
  auto* Source = new TGatedSource(Owner.get(), CounterBytes(8192));
  Source->SetWaveFormat(&Stereo16);
  TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmRead, 1024, 4);
  Ring->SetTimeOut(-1);
  Ring->SetInput(Source);
  Source->Hold();  // the first fill cannot get anything yet
  Ring->Open();
  Ring->Start();
  TTestBuffer B(1024);
  bool More = false;
  PullInto(Ring, B, More);
  EXPECT_EQ(B.Header.wh.dwBytesRecorded, 0u);
  EXPECT_TRUE(More);
  Source->Release();
  std::vector<std::uint8_t> Out;
  for (int I = 0; I < 100000 && More; ++I) {
    PullInto(Ring, B, More);
    if (B.Header.wh.dwBytesRecorded == 1024 && B.Data[0] != 0)
      Out.insert(Out.end(), B.Data.begin(), B.Data.end());
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Out, CounterBytes(8192));
  Ring->Close();
}

TEST(RingBuffer, DisabledEmptyReadAheadPassesPullsToTheInput) {
  auto Owner = MakeOwner();
  auto* Source = new TFakeSource(Owner.get(), "Source", nullptr, CounterBytes(4096));
  Source->SetWaveFormat(&Stereo16);
  TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmRead, 1024, 4);
  Ring->SetInput(Source);
  Ring->SetEnabled(false);
  int Fills = 0;
  Ring->OnFillQueue = [&](TObject*) { ++Fills; };
  Ring->Open();
  Ring->Start();
  TTestBuffer B(1000);
  bool More = false;
  PullInto(Ring, B, More);
  EXPECT_EQ(B.Header.wh.dwBytesRecorded, 1000u);
  EXPECT_TRUE(std::equal(B.Data.begin(), B.Data.end(), CounterBytes(1000).begin()));
  Ring->Close();
  EXPECT_EQ(Fills, 0);
}

// Write-behind: pushes reach the Output in order through the queue thread; Stop pushes
// what is still queued before the queue is emptied.
TEST(RingBuffer, WriteBehindDeliversEverythingInOrder) {
  for (bool WaitIfFull : {true, false}) {
    SCOPED_TRACE(WaitIfFull);
    constexpr std::size_t Bytes = 2048;
    auto Owner = MakeOwner();
    auto [Ring, Sink] = MakeWriteBehind(Owner.get(), Bytes, 6);
    Ring->SetWaitIfFull(WaitIfFull);
    std::atomic<int> Overflows{0};
    Ring->OnOverlow = [&](TObject*) { ++Overflows; };
    Ring->Open();
    Ring->Start();
    constexpr std::uint32_t Blocks = 3000;
    std::thread Pusher([&] {
      for (std::uint32_t K = 1; K <= Blocks; ++K) Push(Ring, PatternBlock(K, Bytes));
    });
    Pusher.join();
    Ring->Stop();
    ASSERT_EQ(Sink->Captured.size() % Bytes, 0u);
    std::vector<std::int64_t> Seen;
    for (std::size_t At = 0; At < Sink->Captured.size(); At += Bytes)
      Seen.push_back(BlockNumber(Sink->Captured.data() + At, Bytes));
    for (std::size_t I = 1; I < Seen.size(); ++I) ASSERT_LT(Seen[I - 1], Seen[I]);
    EXPECT_EQ(Seen.size() + static_cast<std::size_t>(Overflows.load()), Blocks);
    if (WaitIfFull) {
      EXPECT_EQ(Overflows, 0);
    }
    Ring->Close();
  }
}

TEST(RingBuffer, WriteBehindStopFlushesWhatIsQueued) {
  auto Owner = MakeOwner();
  auto [Ring, Sink] = MakeWriteBehind(Owner.get(), 1024, 30);
  Ring->Open();
  Ring->Start();
  // Fewer than half the slots: no flush job is asked for yet.
  for (std::uint32_t K = 1; K <= 5; ++K) Push(Ring, PatternBlock(K, 1024));
  Ring->Stop();
  std::vector<std::uint8_t> Expected;
  for (std::uint32_t K = 1; K <= 5; ++K) {
    const auto B = PatternBlock(K, 1024);
    Expected.insert(Expected.end(), B.begin(), B.end());
  }
  EXPECT_EQ(Sink->Captured, Expected);
  Ring->Close();
}

// Stop while the device keeps the queue from running empty: here every block the flush
// pushes on brings the next one in. The flush job gives way to Stop, which pushes what was
// queued when it began, instead of chasing the device for ever.
TEST(RingBuffer, WriteBehindStopReturnsWhileADeviceKeepsPushing) {
  constexpr std::size_t Bytes = 1024;
  auto Owner = MakeOwner();
  auto [Ring, Sink] = MakeWriteBehind(Owner.get(), Bytes, 8);
  std::atomic<int> Flushed{0};
  std::atomic<std::uint32_t> Next{1};
  std::atomic<bool> GaveUp{false};
  Ring->OnBufferReady = [&](TObject*, PWaveHdr) {
    ++Flushed;
    // A bound only, far beyond what a working Stop lets through.
    if (Next > 5000) {
      GaveUp = true;
      return;
    }
    Push(Ring, PatternBlock(Next++, Bytes));
  };
  Ring->Open();
  Ring->Start();
  for (int K = 0; K < 4; ++K) Push(Ring, PatternBlock(Next++, Bytes));
  while (Flushed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Ring->Stop();
  EXPECT_FALSE(GaveUp);
  ASSERT_EQ(Sink->Captured.size() % Bytes, 0u);
  for (std::size_t At = Bytes; At < Sink->Captured.size(); At += Bytes)
    ASSERT_LT(BlockNumber(Sink->Captured.data() + At - Bytes, Bytes), BlockNumber(Sink->Captured.data() + At, Bytes));
  Ring->Close();
}

TEST(RingBuffer, DisabledWriteBehindSwallowsPushes) {
  auto Owner = MakeOwner();
  auto [Ring, Sink] = MakeWriteBehind(Owner.get(), 1024, 4);
  Ring->SetEnabled(false);
  Ring->Open();
  Ring->Start();
  for (std::uint32_t K = 1; K <= 10; ++K) Push(Ring, PatternBlock(K, 1024));
  Ring->Stop();
  Ring->Close();
  EXPECT_EQ(Sink->Pushes, 0);
}

// Stop, Reset, Close and Open from the main thread while a device thread pushes or pulls
// and the queue thread works: nothing is touched after it is freed (the sanitizers watch),
// nothing hangs, and what comes out stays whole and in order.
TEST(RingBuffer, LifecycleAgainstRunningWorkersIsSafe) {
  for (TMMQueueMode Mode : {TMMQueueMode::qmRead, TMMQueueMode::qmWrite}) {
    SCOPED_TRACE(static_cast<int>(Mode));
    constexpr std::size_t Bytes = 1024;
    auto Owner = MakeOwner();
    std::vector<std::uint8_t> Endless;
    for (std::uint32_t K = 1; K <= 4000; ++K) {
      const auto B = PatternBlock(K, Bytes);
      Endless.insert(Endless.end(), B.begin(), B.end());
    }
    auto* Source = new TFakeSource(Owner.get(), "Source", nullptr, Endless);
    Source->SetWaveFormat(&Stereo16);
    TMMRingBuffer* Ring = MakeRing(Owner.get(), Mode, Bytes, 8);
    auto* Sink = new TCaptureSink(Owner.get(), "Sink", nullptr);
    if (Mode == TMMQueueMode::qmRead)
      Ring->SetInput(Source);
    else
      Ring->SetOutput(Sink);
    Ring->SetTimeOut(50);
    Ring->Open();
    Ring->Start();

    std::atomic<bool> Done{false};
    std::atomic<int> Delivered{0};  // blocks that came out of the queue
    Ring->OnBufferReady = [&](TObject*, PWaveHdr) { ++Delivered; };
    std::vector<std::int64_t> Pulled;
    std::thread Device([&] {
      TTestBuffer B(Bytes);
      bool More = false;
      std::uint32_t K = 1;
      while (!Done) {
        if (Mode == TMMQueueMode::qmWrite) {
          Push(Ring, PatternBlock(K++, Bytes));
        } else {
          PullInto(Ring, B, More);
          if (B.Header.wh.dwBytesRecorded == Bytes) {
            const std::int64_t N = BlockNumber(B.Data.data(), Bytes);
            if (N >= 0) {
              Pulled.push_back(N);
              ++Delivered;
            }
          }
        }
      }
    });
    for (int I = 0; I < 60; ++I) {
      switch (I % 4) {
        case 0: Ring->Stop(); Ring->Start(); break;
        case 1: Ring->Reset(); break;
        case 2: Ring->Close(); Ring->Open(); Ring->Start(); break;
        case 3: {
          // Let the stream move between the interruptions.
          const int Before = Delivered;
          for (int Wait = 0; Wait < 2000 && Delivered == Before; ++Wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          break;
        }
      }
    }
    Done = true;
    Device.join();
    Ring->Close();

    std::vector<std::int64_t> Seen = Pulled;
    if (Mode == TMMQueueMode::qmWrite) {
      ASSERT_EQ(Sink->Captured.size() % Bytes, 0u);
      for (std::size_t At = 0; At < Sink->Captured.size(); At += Bytes)
        Seen.push_back(BlockNumber(Sink->Captured.data() + At, Bytes));
      for (std::size_t I = 1; I < Seen.size(); ++I) ASSERT_LT(Seen[I - 1], Seen[I]);
    } else {
      // The source runs on across stops: the stream may skip what a reset dropped, never
      // go back.
      for (std::size_t I = 1; I < Seen.size(); ++I) ASSERT_LT(Seen[I - 1], Seen[I]);
    }
    EXPECT_FALSE(Seen.empty());
  }
}

// A source that throws on the queue thread: the puller is not left waiting, the failure
// reaches the application's handler once on the main thread, the queue is closed, and the
// ring opens again afterwards.
TEST(RingBuffer, FailingSourceClosesTheQueueAndTheRingIsReusable) {
  TCaughtErrors Errors;
  auto Owner = MakeOwner();
  auto* Source = new TGatedSource(Owner.get(), CounterBytes(100000));
  Source->SetWaveFormat(&Stereo16);
  TMMRingBuffer* Ring = MakeRing(Owner.get(), TMMQueueMode::qmRead, 1024, 4);
  Ring->SetInput(Source);
  Source->Fail = true;
  Ring->Open();
  Ring->Start();
  TTestBuffer B(1024);
  bool More = true;
  PullInto(Ring, B, More);
  EXPECT_EQ(B.Header.wh.dwBytesRecorded, 0u);
  PumpMainLoop(10000, [&] { return Errors.Count() > 0; });
  ASSERT_EQ(Errors.Count(), 1u);
  EXPECT_EQ(Errors.Texts[0], "source broke");
  // The queue is gone: a pull gets nothing and ends.
  PullInto(Ring, B, More);
  EXPECT_EQ(B.Header.wh.dwBytesRecorded, 0u);
  EXPECT_FALSE(More);

  Ring->Close();
  Source->Fail = false;
  Ring->Open();
  Ring->Start();
  PullInto(Ring, B, More);
  EXPECT_EQ(B.Header.wh.dwBytesRecorded, 1024u);
  EXPECT_TRUE(std::equal(B.Data.begin(), B.Data.end(), CounterBytes(1024).begin()));
  Ring->Close();
  EXPECT_EQ(Errors.Count(), 1u);
}
