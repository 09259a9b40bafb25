/*
 * Links processing nodes into chains through input_ and output_ and keeps both ends of each link
 * in step. Every node registers in a process-wide list under a mutex; the list bounds chain walks
 * and lets a node being freed or relinked find neighbours still pointing at it. SetInput and
 * SetOutput refuse loops, stop the driver of the stretch, unlink the old neighbour, set both
 * sides, then push the wave format down through InputFormatChanged. Buffers move downstream
 * through BufferReady and are pulled from upstream through BufferLoad, while drivers apply open,
 * start, stop and the other calls to the nodes of their segment.
 */
#include "engine/dsp_component.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/global_mem.h"
#include "engine/wave_format.h"
#include "platform/vcl/text_compare.h"

namespace {

// Every node in creation order. Nodes may be made and freed on any thread; the list
// outlives them all.
struct TNodeList {
  std::mutex Lock;
  std::vector<TMMDSPComponent*> Nodes;
};

TNodeList& NodeList() {
  static TNodeList* Instance = new TNodeList;  // never freed: nodes may outlive static destruction
  return *Instance;
}

// A copy taken under the lock, so callers walk it without holding the lock.
std::vector<TMMDSPComponent*> NodeSnapshot() {
  auto& L = NodeList();
  std::lock_guard<std::mutex> Guard(L.Lock);
  return L.Nodes;
}

std::size_t NodeCount() {
  auto& L = NodeList();
  std::lock_guard<std::mutex> Guard(L.Lock);
  return L.Nodes.size();
}

// Drivers are the nodes that are sound components; the rest are plain nodes they move buffers
// through.
TMMCustomSoundComponent* AsDriver(TMMDSPComponent* Node) { return dynamic_cast<TMMCustomSoundComponent*>(Node); }

// Walks of the chain are bounded by the number of nodes, so a broken link made by an
// override can never spin forever.
template <class Step, class Visit>
bool WalkChain(const TMMDSPComponent* From, Step Next, Visit Found) {
  // At most one visit more than there are nodes, so even a loop ends.
  std::size_t Left = NodeCount() + 1;
  for (const TMMDSPComponent* P = From; P && Left > 0; P = Next(P), --Left)
    if (Found(P)) return true;
  return false;
}

}  // namespace

TMMDSPComponent::TMMDSPComponent(TComponent* AOwner) : TMMCustomDSPComponent(AOwner) {
  auto& L = NodeList();
  std::lock_guard<std::mutex> Guard(L.Lock);
  L.Nodes.push_back(this);
}

// Finds nothing to remove when BeforeDestruction already took this node out.
TMMDSPComponent::~TMMDSPComponent() {
  auto& L = NodeList();
  std::lock_guard<std::mutex> Guard(L.Lock);
  L.Nodes.erase(std::remove(L.Nodes.begin(), L.Nodes.end(), this), L.Nodes.end());
}

void TMMDSPComponent::BeforeDestruction() {
  // Unlinking through the setters stops the stretch and tells neighbours while the node is still
  // whole.
  SetInput(nullptr);
  SetOutput(nullptr);
  SetWaveFormat(nullptr);
  GlobalFreeMem(waveFormat_);
  std::vector<TMMDSPComponent*> Others;
  {
    auto& L = NodeList();
    std::lock_guard<std::mutex> Guard(L.Lock);
    // Taken out before the scan, so Others holds only the remaining nodes.
    L.Nodes.erase(std::remove(L.Nodes.begin(), L.Nodes.end(), this), L.Nodes.end());
    Others = L.Nodes;
  }
  // A neighbour linked through a property the back-link check cannot see (a node that
  // only accepts input) would otherwise keep pointing here.
  for (TMMDSPComponent* Node : Others) {
    // Cleared directly, with no broadcast, stop or format change.
    if (Node->input_ == this) Node->SetInputLink(nullptr, {});
    if (Node->output_ == this) Node->SetOutputLink(nullptr, {});
  }
  TMMCustomDSPComponent::BeforeDestruction();
}

void TMMDSPComponent::Notification(TComponent* AComponent, TOperation Operation) {
  TMMCustomDSPComponent::Notification(AComponent, Operation);
  // Only the removal of this node's own input or output matters; it unlinks through the setters,
  // which stop the stretch.
  if (Operation != TOperation::opRemove || !AComponent) return;
  if (AComponent == input_)
    SetInput(nullptr);
  else if (AComponent == output_)
    SetOutput(nullptr);
}

void TMMDSPComponent::Loaded() {
  TMMCustomDSPComponent::Loaded();
  // Formats set while loading were not passed on; passing the stored pointer again skips the copy
  // and sends it down now.
  SetWaveFormat(waveFormat_);
}

bool TMMDSPComponent::FormatTravelSuspended() const { return HasState(csLoading | csReading | csDestroying); }

// --- Links -------------------------------------------------------------------------------

void TMMDSPComponent::LinkBroadcast(TMMDSPComponent* Node, int Which, std::string_view PropName) {
  // Runs LinkChanged on a snapshot: Which 1 asks each node to drop an input coming from Node's
  // PropName property, Which 0 an output.
  for (TMMDSPComponent* Each : NodeSnapshot()) Each->LinkChanged(Node, Which, PropName);
}

// Input matches unless Links is Output, Output unless Links is Input; any other Links value
// accepts both names.
bool IsLinkName(std::string_view Name, TMMLinks Links) {
  return (Links != TMMLinks::Output && SameText(Name, "Input")) ||
         (Links != TMMLinks::Input && SameText(Name, "Output"));
}

// The base node publishes nothing, so its GetLinkProperty is nil and other nodes refuse it as an
// input.
bool TMMDSPComponent::PublishesLink(std::string_view) const { return false; }

TMMDSPComponent* TMMDSPComponent::GetLinkProperty(std::string_view Name) const {
  if (!PublishesLink(Name)) return nullptr;
  if (SameText(Name, "Input")) return GetInput();
  if (SameText(Name, "Output")) return GetOutput();
  return nullptr;
}

bool TMMDSPComponent::CanConnectInput(TMMDSPComponent* Node) const {
  // Refused when Node already lies downstream along the outputs, since linking it as input would
  // close a loop.
  if (!Node || Node == this || !Node->PublishesLink("Output")) return false;
  return !WalkChain(this, [](const TMMDSPComponent* P) { return P->GetOutput(); },
                    [Node](const TMMDSPComponent* P) { return P == Node; });
}

bool TMMDSPComponent::CanConnectOutput(TMMDSPComponent* Node) const {
  if (!Node || Node == this) return false;
  // A node that only accepts input may be an output too; refused when Node lies upstream along the
  // inputs.
  if (!Node->PublishesLink("Input") && !Node->GetAcceptsInput()) return false;
  return !WalkChain(this, [](const TMMDSPComponent* P) { return P->GetInput(); },
                    [Node](const TMMDSPComponent* P) { return P == Node; });
}

void TMMDSPComponent::SetInputLink(TMMDSPComponent* Node, std::string_view Name) {
  input_ = Node;
  // The stored name is cut to MaxLinkNameLength characters.
  inputLinkName_ = std::string(Name.substr(0, MaxLinkNameLength));
}

void TMMDSPComponent::SetOutputLink(TMMDSPComponent* Node, std::string_view Name) {
  output_ = Node;
  outputLinkName_ = std::string(Name.substr(0, MaxLinkNameLength));
}

void TMMDSPComponent::LinkChanged(TMMDSPComponent* Node, int Which, std::string_view PropName) {
  if (!Node) return;
  if (Which == 1) {
    // Cleared only when link, name and the neighbour's published property all still point at this
    // node, so a link the neighbour has moved elsewhere stays.
    if (Node == input_ && inputLinkName_ == PropName && Node->GetLinkProperty(PropName) == this)
      SetInputLink(nullptr, {});
  } else if (Which == 0) {
    if (Node == output_ && outputLinkName_ == PropName && Node->GetLinkProperty(PropName) == this)
      SetOutputLink(nullptr, {});
  }
}

void TMMDSPComponent::StopForRelink() {
  // Stopping a plain node only clears its flag while its driver keeps moving buffers
  // through it; the driver of its stretch is stopped first so that no buffer passes a
  // link being changed or a node being freed.
  if (started_ && !AsDriver(this)) {
    TMMCustomSoundComponent* Driver = nullptr;
    auto FindDriver = [&Driver](const TMMDSPComponent* P) {
      Driver = AsDriver(const_cast<TMMDSPComponent*>(P));
      return Driver != nullptr;
    };
    // The nearest driver upstream is taken; only without one is the downstream side searched.
    if (!WalkChain(input_, [](const TMMDSPComponent* P) { return P->GetInput(); }, FindDriver))
      WalkChain(output_, [](const TMMDSPComponent* P) { return P->GetOutput(); }, FindDriver);
    if (Driver && Driver->IsStarted()) Driver->Stop();
  }
  Stop();
}

void TMMDSPComponent::SetInput(TMMDSPComponent* Value) {
  if (Value == input_) return;
  // An unconnectable node is ignored without notice.
  if (Value && !CanConnectInput(Value)) return;
  StopForRelink();
  if (input_) {
    // Nodes whose output reaches this node through its Input property let go, then this node shows
    // no input format.
    LinkBroadcast(this, 0, "Input");
    SetInputLink(nullptr, {});
    InputFormatChanged(nullptr);
  }
  if (!Value) return;
  // The node taking Value's Output lets go before Value's output is set here, so Value keeps a
  // single output.
  LinkBroadcast(Value, 1, "Output");
  SetInputLink(Value, "Output");
  Value->SetOutputLink(this, "Input");
  UpdateChainFormat();
}

void TMMDSPComponent::SetOutput(TMMDSPComponent* Value) {
  if (Value == output_) return;
  if (Value && !CanConnectOutput(Value)) return;
  StopForRelink();
  if (TMMDSPComponent* Old = output_) {
    LinkBroadcast(this, 1, "Output");
    // The old output is told there is no format before the link is cleared, so it passes that on
    // downstream.
    Old->InputFormatChanged(nullptr);
    SetOutputLink(nullptr, {});
  }
  if (!Value) return;
  LinkBroadcast(Value, 0, "Input");
  SetOutputLink(Value, "Input");
  Value->SetInputLink(this, "Output");
  UpdateChainFormat();
}

// --- Format ------------------------------------------------------------------------------

void TMMDSPComponent::SetWaveFormat(const WAVEFORMATEX* Format) {
  // The new record is copied before the old one is freed; the same pointer skips both and only
  // forwards.
  if (Format != waveFormat_) {
    if (started_) Stop();
    PWaveFormatEx Copy = CopyWaveFormat(Format);
    GlobalFreeMem(waveFormat_);
    waveFormat_ = Copy;
  }
  if (FormatTravelSuspended()) return;
  // The output's InputFormatChanged stores and forwards in turn, so the format runs down the whole
  // chain.
  if (output_) output_->InputFormatChanged(waveFormat_);
}

void TMMDSPComponent::InputFormatChanged(const WAVEFORMATEX* Format) { SetWaveFormat(Format); }

void TMMDSPComponent::UpdateChainFormat() {
  if (FormatTravelSuspended()) return;
  // With an input the format comes from it; a head node pushes its own format down.
  if (input_)
    InputFormatChanged(input_->GetWaveFormat());
  else if (output_)
    output_->InputFormatChanged(waveFormat_);
}

// --- Buffer size and lifecycle -----------------------------------------------------------

std::int32_t TMMDSPComponent::GetBufferSize() const { return open_ ? realBufferSize_ : bufferSize_; }

void TMMDSPComponent::SetBufferSize(std::int32_t Value) {
  // A changed size stops a running node and takes effect at the next Open.
  if (Value == bufferSize_) return;
  if (started_) Stop();
  bufferSize_ = Value;
}

void TMMDSPComponent::Open() {
  if (open_) return;
  std::int32_t Align = 1;
  if (waveFormat_ && waveFormat_->nBlockAlign > 0) Align = waveFormat_->nBlockAlign;
  // Rounds down to whole blocks, at least one: 1000 at alignment 6 gives 996, 4 at alignment 6
  // gives 6.
  realBufferSize_ = std::max(bufferSize_ - bufferSize_ % Align, Align);
  open_ = true;
  started_ = false;
  paused_ = false;
}

void TMMDSPComponent::Close() { open_ = false; }

void TMMDSPComponent::Start() {
  if (open_ && !started_) started_ = true;
}

void TMMDSPComponent::Pause() { paused_ = true; }

void TMMDSPComponent::Restart() { paused_ = false; }

void TMMDSPComponent::Stop() {
  if (!started_) return;
  started_ = false;
  paused_ = false;
}

void TMMDSPComponent::Reset() {}

void TMMDSPComponent::Looped() {}

void TMMDSPComponent::BufferReady(PWaveHdr lpWaveHdr) {
  // The handler sees the buffer before the downstream nodes do.
  if (OnBufferReady) OnBufferReady(this, lpWaveHdr);
  if (output_) output_->BufferReady(lpWaveHdr);
}

void TMMDSPComponent::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (OnBufferLoad) OnBufferLoad(this, lpWaveHdr, MoreBuffers);
  if (input_) input_->BufferLoad(lpWaveHdr, MoreBuffers);
}

namespace {

void CopyLoopFields(const TMMBufferHeader& From, TMMBufferHeader& To) {
  To.Looping = From.Looping;
  To.LoopCount = From.LoopCount;
  To.LoopsLeft = From.LoopsLeft;
  To.LoopRestarted = From.LoopRestarted;
}

}  // namespace

std::int64_t TMMDSPComponent::PullInto(TMMBufferHeader& Header, TMMBufferHeader& Caller, void* Data,
                                       std::int64_t Capacity, bool& More) {
  // A fresh header over the caller's data, with the caller's loop state copied in and any changes
  // copied back.
  Header = {};
  Header.wh.lpData = static_cast<char*>(Data);
  Header.wh.dwBufferLength = static_cast<DWORD>(Capacity);
  CopyLoopFields(Caller, Header);
  More = false;
  // The qualified call skips overrides of BufferLoad on this node: its handler runs, then its
  // input fills the header.
  TMMDSPComponent::BufferLoad(&Header.wh, More);
  CopyLoopFields(Header, Caller);
  // Bytes recorded, never more than Capacity.
  return std::min<std::int64_t>(Header.wh.dwBytesRecorded, Capacity);
}

// --- Driver propagation ------------------------------------------------------------------

TMMDSPComponent* TMMCustomSoundComponent::SegmentStart(bool MarkDriven) {
  // Walks upstream: a driver found there drives this one, so its segment begins at this driver;
  // otherwise it begins at the furthest upstream node.
  TMMDSPComponent* Start = this;
  std::size_t Left = NodeCount() + 1;
  for (TMMDSPComponent* P = GetInput(); P && Left > 0; P = P->GetInput(), --Left) {
    if (AsDriver(P)) {
      if (MarkDriven) driven_ = true;
      return this;
    }
    Start = P;
  }
  return Start;
}

void TMMCustomSoundComponent::ApplyChainOp(TMMDSPComponent* Node, TChainOp Op) {
  switch (Op) {
    case TChainOp::Open: Node->Open(); break;
    case TChainOp::Close: Node->Close(); break;
    case TChainOp::Start: Node->Start(); break;
    case TChainOp::Pause: Node->Pause(); break;
    case TChainOp::Restart: Node->Restart(); break;
    case TChainOp::Stop: Node->Stop(); break;
    case TChainOp::Reset: Node->Reset(); break;
    case TChainOp::Looped: Node->Looped(); break;
  }
}

void TMMCustomSoundComponent::WalkSegment(TChainOp Op) {
  const bool Opening = Op == TChainOp::Open;
  const bool TowardsHead = Op == TChainOp::Close || Op == TChainOp::Stop;
  // Asked before this driver opens: the request, which every node of the segment and the
  // next driver take.
  const std::int32_t Size = GetBufferSize();
  std::size_t Left = NodeCount() + 1;
  // Example on A, D1, B, D2: D1 opening sets A and B to its size and opens A, B and D2; stopping
  // reaches A and B and halts at D2, which PropagateFromTail handles.
  for (TMMDSPComponent* P = SegmentStart(Opening); P && Left > 0; P = P->GetOutput(), --Left) {
    if (P == this) continue;
    const bool IsDriver = AsDriver(P) != nullptr;
    if (IsDriver && TowardsHead) return;
    if (Opening) P->SetBufferSize(Size);
    ApplyChainOp(P, Op);
    if (IsDriver) return;
  }
}

void TMMCustomSoundComponent::PropagateFromTail(TChainOp Op) {
  std::size_t Left = NodeCount() + 1;
  for (TMMDSPComponent* P = GetOutput(); P && Left > 0; P = P->GetOutput(), --Left)
    if (AsDriver(P)) {
      ApplyChainOp(P, Op);
      break;
    }
  WalkSegment(Op);
}

void TMMCustomSoundComponent::Open() {
  // Cleared, then set again by SegmentStart when a driver lies upstream; the segment is opened
  // before this driver itself.
  driven_ = false;
  WalkSegment(TChainOp::Open);
  TMMDSPComponent::Open();
}

void TMMCustomSoundComponent::Start() {
  WalkSegment(TChainOp::Start);
  TMMDSPComponent::Start();
}

void TMMCustomSoundComponent::Pause() {
  WalkSegment(TChainOp::Pause);
  TMMDSPComponent::Pause();
}

void TMMCustomSoundComponent::Restart() {
  WalkSegment(TChainOp::Restart);
  TMMDSPComponent::Restart();
}

void TMMCustomSoundComponent::Reset() {
  WalkSegment(TChainOp::Reset);
  TMMDSPComponent::Reset();
}

void TMMCustomSoundComponent::Looped() {
  WalkSegment(TChainOp::Looped);
  TMMDSPComponent::Looped();
}

void TMMCustomSoundComponent::Close() {
  PropagateFromTail(TChainOp::Close);
  TMMDSPComponent::Close();
}

void TMMCustomSoundComponent::Stop() {
  PropagateFromTail(TChainOp::Stop);
  TMMDSPComponent::Stop();
}
