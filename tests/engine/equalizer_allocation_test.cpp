// When memory for a filter is refused, the equalizer raises instead of streaming through
// a null filter, and a length change keeps the filter it had.
#include <gtest/gtest.h>

#include <new>

#include "engine/allocator.h"
#include "engine/chain_fixtures.h"
#include "engine/equalizer.h"

namespace {

using namespace chaintest;

struct RefusedBlocks {
  RefusedBlocks() { TMMAllocator::RefuseNewBlocksForTest(true); }
  ~RefusedBlocks() { TMMAllocator::RefuseNewBlocksForTest(false); }
};

TEST(EqualizerAllocation, ARefusedFilterRaisesAndKeepsWhatWasThere) {
  auto Owner = MakeOwner();
  auto* Eq = new TMMEqualizer(Owner.get());
  auto* Sink = new TCaptureSink(Owner.get(), "Sink", nullptr);
  Eq->SetOutput(Sink);
  Eq->SetFFTLength(512);
  const WAVEFORMATEX Fmt = PcmFormat();
  Eq->SetWaveFormat(&Fmt);

  {
    RefusedBlocks Refused;
    EXPECT_THROW(Eq->Open(), std::bad_alloc);
    EXPECT_FALSE(Eq->GetActive());
  }
  Eq->Open();
  Eq->Start();
  ASSERT_TRUE(Eq->GetActive());
  {
    // A new length needs a new filter: refused, the old one stays in use.
    RefusedBlocks Refused;
    EXPECT_THROW(Eq->SetFFTLength(2048), std::bad_alloc);
  }
  EXPECT_EQ(512, Eq->GetFFTLength());
  TTestBuffer Buffer(4096);
  Buffer.Header.wh.dwBytesRecorded = 4096;
  Eq->BufferReady(Buffer.Hdr());
  EXPECT_EQ(4096u, Sink->Captured.size());
  Eq->Stop();
  Eq->Close();
}

}  // namespace
