/*
 * Checks how TMMDSPComponent nodes link, pass formats and run. A link is refused to the node
 * itself, into a loop, or to a node that lacks the needed link, and a refused link leaves every
 * node and log untouched. Each node copies the format from upstream, and unlinking clears the
 * copies downstream. Drivers carry Open and Start from the head of the chain and Stop and Close
 * from the far end. A freed node, or one whose constructor threw, leaves no link and no entry in
 * the node list.
 */
#include "engine/dsp_component.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string_view>

#include "engine/chain_fixtures.h"
#include "engine/ring_buffer.h"

using namespace chaintest;

namespace {

// A -> B -> C, plain nodes publishing both links, plus a loose X, a source and a sink.
struct TLinkFixture : ::testing::Test, TLoggedChain {
  TLoggingNode* A = new TLoggingNode(Owner.get(), "A", &Log);
  TLoggingNode* B = new TLoggingNode(Owner.get(), "B", &Log);
  TLoggingNode* C = new TLoggingNode(Owner.get(), "C", &Log);
  TLoggingNode* X = new TLoggingNode(Owner.get(), "X", &Log);
  TFakeSource* Src = new TFakeSource(Owner.get(), "Src", &Log);
  TCaptureSink* Sink = new TCaptureSink(Owner.get(), "Sink", &Log);
  WAVEFORMATEX Stereo = PcmFormat(2, 44100, 4);
  WAVEFORMATEX Mono = PcmFormat(1, 22050, 2);

  void SetUp() override {
    B->SetInput(A);
    C->SetInput(B);
    // Clears the log so that linking done in SetUp is not seen by any test.
    Log.Clear();
  }

  // Checks the link from both sides. Each side records the other side's link name, so the upstream
  // node's output link reads "Input" and the downstream node's input link reads "Output".
  void ExpectLinked(TMMDSPComponent* Up, TMMDSPComponent* Down) {
    EXPECT_EQ(Up->GetOutput(), Down);
    EXPECT_EQ(Down->GetInput(), Up);
    EXPECT_EQ(Up->GetOutputLinkName(), "Input");
    EXPECT_EQ(Down->GetInputLinkName(), "Output");
  }
};

TEST_F(TLinkFixture, RefusedLinksLeaveEverythingAsItWas) {
  struct TCase {
    const char* What;
    std::function<void()> Link;
  };
  const TCase Cases[] = {
      {"input to itself", [&] { B->SetInput(B); }},
      {"output to itself", [&] { B->SetOutput(B); }},
      {"input from downstream (loop)", [&] { A->SetInput(C); }},
      {"output to upstream (loop)", [&] { C->SetOutput(A); }},
      {"output to the node two steps up (loop)", [&] { C->SetOutput(B); }},
      {"input from a node without Output", [&] { X->SetInput(Sink); }},
      {"output to a node without Input", [&] { X->SetOutput(Src); }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // A is opened and started again for every case, and the log is cleared, so the log holds only
    // what the refused link does.
    A->Open();
    A->Start();
    Log.Clear();
    Case.Link();
    ExpectLinked(A, B);
    ExpectLinked(B, C);
    EXPECT_EQ(A->GetInput(), nullptr);
    EXPECT_EQ(C->GetOutput(), nullptr);
    EXPECT_EQ(X->GetInput(), nullptr);
    EXPECT_EQ(X->GetOutput(), nullptr);
    // A stays started, so a refused link does not even stop the chain.
    EXPECT_TRUE(A->IsStarted());
    EXPECT_TRUE(Log.Lines.empty());
  }
}

TEST_F(TLinkFixture, SettingTheSameInputDoesNotEvenStop) {
  B->Open();
  B->Start();
  Log.Clear();
  // B already has A as its input, so this call neither stops B nor logs anything.
  B->SetInput(A);
  EXPECT_TRUE(B->IsStarted());
  EXPECT_TRUE(Log.Lines.empty());
}

TEST_F(TLinkFixture, RelinkingStopsTheNodeFirst) {
  B->Open();
  B->Start();
  // Moving B to a new input stops B first and takes B away from A's output.
  B->SetInput(X);
  EXPECT_FALSE(B->IsStarted());
  ExpectLinked(X, B);
  EXPECT_EQ(A->GetOutput(), nullptr);
}

TEST_F(TLinkFixture, FormatTravelsToTheEndAndNilFollows) {
  A->SetWaveFormat(&Stereo);
  for (TMMDSPComponent* Node : {A, B, C}) {
    EXPECT_TRUE(SameFormat(Node->GetWaveFormat(), &Stereo));
    EXPECT_NE(Node->GetWaveFormat(), &Stereo) << "each node keeps its own copy";
  }
  EXPECT_NE(B->GetWaveFormat(), C->GetWaveFormat());

  // Unlinking B clears the format on B and on everything after it, while A keeps its own.
  B->SetInput(nullptr);
  EXPECT_EQ(A->GetOutput(), nullptr);
  EXPECT_EQ(B->GetInput(), nullptr);
  EXPECT_EQ(B->GetInputLinkName(), "");
  EXPECT_EQ(B->GetWaveFormat(), nullptr);
  EXPECT_EQ(C->GetWaveFormat(), nullptr);
  EXPECT_TRUE(SameFormat(A->GetWaveFormat(), &Stereo));
}

TEST_F(TLinkFixture, LinkingPicksUpTheUpstreamFormat) {
  A->SetWaveFormat(&Stereo);
  X->SetWaveFormat(&Mono);
  C->SetInput(nullptr);
  C->SetInput(X);
  EXPECT_TRUE(SameFormat(C->GetWaveFormat(), &Mono));
  // Cutting X's output also clears the format C had taken from X.
  X->SetOutput(nullptr);
  EXPECT_EQ(C->GetWaveFormat(), nullptr);
  // A head without input offers its own format to a new output.
  X->SetOutput(C);
  EXPECT_TRUE(SameFormat(C->GetWaveFormat(), &Mono));
  // B takes C away from X, and C now gets the stereo format carried from A through B.
  B->SetOutput(C);
  EXPECT_EQ(X->GetOutput(), nullptr);
  EXPECT_TRUE(SameFormat(C->GetWaveFormat(), &Stereo));
}

TEST_F(TLinkFixture, RelinkingBFromXToA) {
  // X -> B -> C, then A takes B as its output.
  B->SetInput(X);
  X->SetWaveFormat(&Mono);
  A->SetWaveFormat(&Stereo);
  ASSERT_TRUE(SameFormat(C->GetWaveFormat(), &Mono));

  // Setting A's output to B also takes B from its old input X and clears X's output link name; the
  // new format then travels on to C.
  A->SetOutput(B);
  EXPECT_EQ(X->GetOutput(), nullptr);
  EXPECT_EQ(X->GetOutputLinkName(), "");
  ExpectLinked(A, B);
  ExpectLinked(B, C);
  EXPECT_TRUE(SameFormat(B->GetWaveFormat(), &Stereo));
  EXPECT_TRUE(SameFormat(C->GetWaveFormat(), &Stereo));
  EXPECT_TRUE(SameFormat(X->GetWaveFormat(), &Mono)) << "the former input keeps its format";
}

TEST_F(TLinkFixture, DestroyedMiddleNodeLeavesNoDanglingLink) {
  A->SetWaveFormat(&Stereo);
  // Freeing B clears the links on both of its neighbours and the format C had copied from it.
  B->Free();
  EXPECT_EQ(A->GetOutput(), nullptr);
  EXPECT_EQ(A->GetOutputLinkName(), "");
  EXPECT_EQ(C->GetInput(), nullptr);
  EXPECT_EQ(C->GetInputLinkName(), "");
  EXPECT_EQ(C->GetWaveFormat(), nullptr);
  // The list of nodes no longer holds B: relinking the survivors broadcasts safely.
  C->SetInput(A);
  ExpectLinked(A, C);
  EXPECT_TRUE(SameFormat(C->GetWaveFormat(), &Stereo));
}

TEST_F(TLinkFixture, DestroyedNodeThatOnlyAcceptsInputLeavesNoDanglingLink) {
  struct TAccepting : TLoggingNode {
    TAccepting(TComponent* Owner, TChainLog* Log) : TLoggingNode(Owner, "Acc", Log, false, true) {
      SetAcceptsInput(true);
    }
  };
  auto* Acc = new TAccepting(Owner.get(), &Log);
  // Acc accepts input, so C may link its output to it; freeing Acc must then clear C's output.
  C->SetOutput(Acc);
  ASSERT_EQ(Acc->GetInput(), C);
  Acc->Free();
  EXPECT_EQ(C->GetOutput(), nullptr);
}

TEST_F(TLinkFixture, NodeWhoseConstructorRaisedLeavesTheListOfNodes) {
  struct TRefusing : TLoggingNode {
    TRefusing(TComponent* Owner, TChainLog* Log) : TLoggingNode(Owner, "Refusing", Log) {
      throw std::runtime_error("library missing");
    }
  };
  // The exception leaves the constructor and reaches EXPECT_THROW.
  EXPECT_THROW(new TRefusing(Owner.get(), &Log), std::runtime_error);
  // Relinking broadcasts to every listed node; a half-made node left in the list would be
  // reached after it was freed.
  C->SetInput(X);
  ExpectLinked(X, C);
}

TEST(TMMDSPComponent, LinkNamesAreCutToTwentyCharacters) {
  auto Owner = MakeOwner();
  auto* N = new TLoggingNode(Owner.get(), "N", nullptr);
  N->SetInputLink(nullptr, "InputPortWithAVeryLongName");
  // Exactly the first 20 characters of the name are kept.
  EXPECT_EQ(N->GetInputLinkName(), "InputPortWithAVeryLo");
}

TEST(TMMDSPComponent, LinkNamesMatchWithoutRegardToCase) {
  const struct {
    std::string_view Name;
    TMMLinks Links;
    bool Named;
  } Cases[] = {
      {"Input", TMMLinks::InputOutput, true}, {"input", TMMLinks::InputOutput, true},
      {"OUTPUT", TMMLinks::InputOutput, true}, {"iNPUT", TMMLinks::Input, true},
      {"output", TMMLinks::Output, true},     {"Input", TMMLinks::Output, false},
      {"Output", TMMLinks::Input, false},     {"Inputs", TMMLinks::InputOutput, false},
      {"Input1", TMMLinks::Input, false},     {"", TMMLinks::InputOutput, false},
  };
  // "Input" and "Output" match in any case, but only for a link the node has; "Inputs", "Input1"
  // and the empty string never match.
  for (const auto& C : Cases) EXPECT_EQ(C.Named, IsLinkName(C.Name, C.Links)) << C.Name;

  // A node's link property answers to its name in any case.
  auto Owner = MakeOwner();
  auto* Up = new TLoggingNode(Owner.get(), "Up", nullptr);
  auto* Down = new TLoggingNode(Owner.get(), "Down", nullptr);
  auto* Ring = new TMMRingBuffer(Owner.get());
  Ring->SetInput(Up);
  Ring->SetOutput(Down);
  EXPECT_EQ(Up, Ring->GetLinkProperty("INPUT"));
  EXPECT_EQ(Down, Ring->GetLinkProperty("output"));
  // No link property exists under any name other than the two link names.
  EXPECT_EQ(nullptr, Ring->GetLinkProperty("Input2"));
}

TEST(TMMDSPComponent, RealBufferSizeIsAWholeNumberOfBlocks) {
  struct TCase {
    std::int32_t Request;
    int BlockAlign;  // -1: no format
    std::int32_t Real;
  };
  // While the node is open, its size is the request rounded down to a whole block, but never less
  // than one block. 2050 with a block of 4 gives 2048, 1000 with 6 gives 996, and -8 gives 4. With
  // no format, or a block of 0, the request stands but is at least 1.
  const TCase Cases[] = {
      {2050, 4, 2048}, {3, 4, 4},       {4096, 4, 4096}, {2050, -1, 2050},
      {2050, 0, 2050}, {0, 4, 4},       {-8, 4, 4},      {0, -1, 1},
      {-5, -1, 1},     {1000, 6, 996},  {5, 6, 6},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Request << " bytes, block " << Case.BlockAlign);
    auto Owner = MakeOwner();
    auto* N = new TLoggingNode(Owner.get(), "N", nullptr);
    if (Case.BlockAlign >= 0) {
      const WAVEFORMATEX F = PcmFormat(2, 44100, static_cast<WORD>(Case.BlockAlign));
      N->SetWaveFormat(&F);
    }
    N->SetBufferSize(Case.Request);
    // While closed, the node reports the size as requested.
    EXPECT_EQ(N->GetBufferSize(), Case.Request) << "the request while closed";
    N->Open();
    EXPECT_EQ(N->GetBufferSize(), Case.Real);
    N->Close();
    EXPECT_EQ(N->GetBufferSize(), Case.Request);
  }
}

TEST(TMMDSPComponent, LifecycleFlags) {
  auto Owner = MakeOwner();
  auto* N = new TLoggingNode(Owner.get(), "N", nullptr);
  N->Start();
  EXPECT_FALSE(N->IsStarted()) << "only an open node starts";
  N->Pause();
  EXPECT_TRUE(N->IsPaused()) << "pause sets the flag even when not started";
  N->Stop();
  EXPECT_TRUE(N->IsPaused()) << "stop of a node not started leaves the flag";
  // Opening clears the pause flag that was set while closed.
  N->Open();
  EXPECT_FALSE(N->IsPaused());
  N->Start();
  N->Pause();
  // Changing the buffer size stops the started and paused node and clears its pause.
  N->SetBufferSize(1024);
  N->Open();  // open again changes nothing
  EXPECT_TRUE(N->IsOpen());
  EXPECT_FALSE(N->IsStarted()) << "a new buffer size stops a started node";
  EXPECT_FALSE(N->IsPaused());
  N->Start();
  const WAVEFORMATEX F = PcmFormat();
  N->SetWaveFormat(&F);
  EXPECT_FALSE(N->IsStarted()) << "a new format stops a started node";
  N->Close();
  EXPECT_FALSE(N->IsOpen());
}

TEST(TMMDSPComponent, PushAndPullPassThroughTheChain) {
  TChainLog Log;
  auto Owner = MakeOwner();
  std::vector<std::uint8_t> Data(10);
  for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<std::uint8_t>(i + 1);
  // Ten bytes, 1 to 10, pulled through P in 4-byte buffers come out as 4, 4 and 2 bytes. The last
  // pull reports no more data.
  auto* Src = new TFakeSource(Owner.get(), "Src", &Log, Data);
  auto* P = new TLoggingNode(Owner.get(), "P", &Log);
  auto* Sink = new TCaptureSink(Owner.get(), "Sink", &Log);
  P->SetInput(Src);
  P->SetOutput(Sink);

  int Loads = 0;
  int Readies = 0;
  P->OnBufferLoad = [&](TObject* Sender, PWaveHdr Hdr, bool&) {
    EXPECT_EQ(Sender, P);
    EXPECT_EQ(Hdr->dwBytesRecorded, 0u) << "the event fires before the pull goes upstream";
    ++Loads;
  };
  P->OnBufferReady = [&](TObject* Sender, PWaveHdr) {
    EXPECT_EQ(Sender, P);
    EXPECT_EQ(Sink->Pushes, Readies) << "the event fires before the push goes on";
    ++Readies;
  };

  TTestBuffer Buffer(4);
  bool More = false;
  std::vector<std::uint8_t> Pulled;
  while (PullInto(P, Buffer, More)) {
    Pulled.insert(Pulled.end(), Buffer.Data.begin(), Buffer.Data.begin() + Buffer.Header.wh.dwBytesRecorded);
    // Each pulled buffer is pushed back through P to the sink, so the sink must see the same
    // bytes.
    P->BufferReady(Buffer.Hdr());
    if (!More) break;
  }
  EXPECT_EQ(Pulled, Data);
  EXPECT_EQ(Sink->Captured, Data);
  EXPECT_FALSE(More);
  EXPECT_EQ(Sink->Pushes, 3);  // 4 + 4 + 2 bytes
  EXPECT_EQ(Loads, 3);
  EXPECT_EQ(Readies, 3);
  EXPECT_FALSE(PullInto(P, Buffer, More)) << "no bytes: the stream ended";

  // Once the source is disabled, a pull is filled with zeros over the old 0xAA bytes.
  Src->Enabled = false;
  Buffer.Data.assign(4, 0xAA);
  ASSERT_TRUE(PullInto(P, Buffer, More));
  EXPECT_TRUE(More) << "a disabled source serves silence, full, with more to come";
  EXPECT_EQ(Buffer.Header.wh.dwBytesRecorded, 4u);
  EXPECT_EQ(Buffer.Data, std::vector<std::uint8_t>(4, 0));
}

TEST(TMMDSPComponent, FormatSetWhileLoadingReachesTheOutputWhenLoaded) {
  auto Owner = MakeOwner();
  TLoggingNode* A = nullptr;
  TLoggingNode* B = nullptr;
  const WAVEFORMATEX F = PcmFormat();
  {
    // While this scope is alive the nodes count as loading; B receives A's format only once the
    // scope ends.
    TLoadingScope Loading;
    A = new TLoggingNode(Owner.get(), "A", nullptr);
    B = new TLoggingNode(Owner.get(), "B", nullptr);
    B->SetInput(A);
    A->SetWaveFormat(&F);
    EXPECT_EQ(B->GetWaveFormat(), nullptr) << "formats do not travel while loading";
  }
  EXPECT_TRUE(SameFormat(B->GetWaveFormat(), &F));
}

// Src -> P1 -> D1 -> P2 -> D2 -> P3
struct TDriverFixture : ::testing::Test, TLoggedChain {
  TFakeSource* Src = new TFakeSource(Owner.get(), "Src", &Log);
  TLoggingNode* P1 = new TLoggingNode(Owner.get(), "P1", &Log);
  TFakeDriver* D1 = new TFakeDriver(Owner.get(), "D1", &Log);
  TLoggingNode* P2 = new TLoggingNode(Owner.get(), "P2", &Log);
  TFakeDriver* D2 = new TFakeDriver(Owner.get(), "D2", &Log);
  TLoggingNode* P3 = new TLoggingNode(Owner.get(), "P3", &Log);
  WAVEFORMATEX Stereo = PcmFormat(2, 44100, 4);

  void SetUp() override {
    P1->SetInput(Src);
    D1->SetInput(P1);
    P2->SetInput(D1);
    D2->SetInput(P2);
    P3->SetInput(D2);
    Src->SetWaveFormat(&Stereo);
    // The head's format is stereo with a block align of 4, so the 4098 requested here becomes 4096
    // in every node once open.
    D1->SetBufferSize(4098);
    Log.Clear();
  }
  void OpenAndStart() {
    D1->Open();
    D1->Start();
    Log.Clear();
  }
  using Lines = std::vector<std::string>;
};

TEST_F(TDriverFixture, OpenRunsFromTheHeadAndGivesTheRequestedSizeToTheNextDriver) {
  D1->Open();
  // D1 opens its stretch from the head and passes its size on. D2 takes the size but opens its own
  // stretch, P3, before itself. D1 opens last and is not driven, while D2 is driven.
  EXPECT_EQ(Log.Lines, (Lines{"Src.SetBufferSize(4098)", "Src.Open", "P1.SetBufferSize(4098)", "P1.Open",
                              "P2.SetBufferSize(4098)", "P2.Open", "D2.SetBufferSize(4098)",
                              "P3.SetBufferSize(4098)", "P3.Open", "D2.Open", "D1.Open"}));
  EXPECT_FALSE(D1->GetDriven());
  EXPECT_TRUE(D2->GetDriven());
  for (TMMDSPComponent* Node : {static_cast<TMMDSPComponent*>(Src), static_cast<TMMDSPComponent*>(P1),
                                static_cast<TMMDSPComponent*>(D1), static_cast<TMMDSPComponent*>(P2),
                                static_cast<TMMDSPComponent*>(D2), static_cast<TMMDSPComponent*>(P3)}) {
    EXPECT_TRUE(Node->IsOpen());
    EXPECT_EQ(Node->GetBufferSize(), 4096) << "each works out its real size from its own format";
  }
}

TEST_F(TDriverFixture, StartPauseRestartResetLoopedRunFromTheHead) {
  D1->Open();
  const std::pair<std::function<void()>, std::string> Ops[] = {
      {[&] { D1->Start(); }, "Start"},     {[&] { D1->Pause(); }, "Pause"}, {[&] { D1->Restart(); }, "Restart"},
      {[&] { D1->Reset(); }, "Reset"},     {[&] { D1->Looped(); }, "Looped"},
  };
  for (const auto& [Op, Name] : Ops) {
    Log.Clear();
    Op();
    // Each operation reaches the nodes from the head onwards, and each driver runs it only after
    // the nodes it drives.
    EXPECT_EQ(Log.Lines, (Lines{"Src." + Name, "P1." + Name, "P2." + Name, "P3." + Name, "D2." + Name, "D1." + Name}));
  }
  EXPECT_TRUE(P3->IsStarted());
}

TEST_F(TDriverFixture, CloseAndStopRunFromTheFarEndBack) {
  OpenAndStart();
  D1->Stop();
  // Stop begins with D2's stretch at the far end, then runs from the head, with D1 last.
  EXPECT_EQ(Log.Lines, (Lines{"P3.Stop", "D2.Stop", "Src.Stop", "P1.Stop", "P2.Stop", "D1.Stop"}));
  EXPECT_FALSE(P3->IsStarted());
  EXPECT_FALSE(D2->IsStarted());
  Log.Clear();
  D1->Close();
  EXPECT_EQ(Log.Lines, (Lines{"P3.Close", "D2.Close", "Src.Close", "P1.Close", "P2.Close", "D1.Close"}));
}

TEST_F(TDriverFixture, DownstreamDriverHandlesOnlyItsOwnStretch) {
  D2->Open();
  // Opened by itself, D2 opens only P3 and itself and passes on 2048, not D1's 4098. Nothing
  // upstream of D2 opens.
  EXPECT_EQ(Log.Lines, (Lines{"P3.SetBufferSize(2048)", "P3.Open", "D2.Open"}));
  EXPECT_TRUE(D2->GetDriven());
  EXPECT_FALSE(P2->IsOpen());
}

TEST_F(TDriverFixture, DestroyingADriverRunsItsOwnStop) {
  OpenAndStart();
  // Freeing a started driver runs the same Stop order, from P3 to D1, and then clears both of its
  // links.
  D1->Free();
  ASSERT_FALSE(Log.Lines.empty());
  EXPECT_EQ(Log.Lines.front(), "P3.Stop") << "the driver's Stop still propagates while it goes";
  EXPECT_EQ(Log.Lines.back(), "D1.Stop");
  EXPECT_EQ(P1->GetOutput(), nullptr);
  EXPECT_EQ(P2->GetInput(), nullptr);
}

TEST_F(TDriverFixture, RemovingAStreamingPlainNodeStopsItsDriverFirst) {
  OpenAndStart();
  // Freeing a plain node in the middle of a running chain first stops D2's stretch, then leaves
  // both drivers stopped and both of its neighbours unlinked.
  P2->Free();
  ASSERT_GE(Log.Lines.size(), 2u);
  EXPECT_EQ(Log.Lines[0], "P3.Stop");
  EXPECT_EQ(Log.Lines[1], "D2.Stop");
  EXPECT_FALSE(D1->IsStarted());
  EXPECT_FALSE(D2->IsStarted());
  EXPECT_EQ(D1->GetOutput(), nullptr);
  EXPECT_EQ(D2->GetInput(), nullptr);
}

TEST_F(TDriverFixture, RelinkingANodeThatIsNotStreamingStopsNoDriver) {
  D1->Open();
  Log.Clear();
  // P3 is only open, not started, so unlinking it logs only its own Stop and reaches no driver.
  P3->SetInput(nullptr);
  EXPECT_EQ(Log.Lines, (Lines{"P3.Stop"}));
}

}  // namespace
