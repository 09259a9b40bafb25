/*
 * Mixes the ports on each pull: BufferLoad trims the request to whole frames, to the port buffers
 * and to the frames left before the end position, then FillPorts fills each port's buffer under
 * the lock one port at a time, and MixPorts sums the filled buffers into the caller's buffer.
 * FillPort opens a port's plain nodes once the mix reaches its start sample, pads the lead-in with
 * silence, reads the port directly or through its converter, and closes it when PortDone finds its
 * data spent. Open allocates the mix list, the accumulator and the port buffers that the pull
 * writes into, and Close frees them. Start and Stop set or clear started_, and the pull gives only
 * silence while it is clear. The flags Opened, OpenReported and Finished tie OpenPort to
 * ClosePort, so that each port that is taken up reports its open before its close.
 */
#include "engine/wave_mixer.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/clock.h"
#include "engine/global_mem.h"
#include "engine/int_math.h"
#include "engine/pack_strings.h"
#include "engine/wave_format.h"
#include "platform/vcl/property.h"
#include "platform/vcl/text_compare.h"
#include "platform/win/messages.h"

namespace {

constexpr int InvalidWaveFormatMessage = 62;
constexpr std::int32_t MinSampleRate = 8000;
constexpr std::int32_t MaxSampleRate = 100000;
// 1.0 in Q14 fixed point: the default volume and both default gains, and the bound of Panning at
// either side.
constexpr std::int32_t UnityGain = 16384;
// The most source bytes a port's converter takes at a time.
constexpr std::int64_t ConversionBlockBytes = 8192;

constexpr std::string_view PortNames[TMMWaveMixer::PortCount] = {"Input1", "Input2", "Input3", "Input4"};
// The property of a port's node that holds the mixer.
constexpr std::string_view PortBackLink = "Output";

// Compares with SameText, so "input2" gives port 1; any other name gives -1.
int PortOfName(std::string_view Name) {
  for (int I = 0; I < TMMWaveMixer::PortCount; ++I)
    if (SameText(Name, PortNames[I])) return I;
  return -1;
}

// Any node that is a TMMCustomSoundComponent counts as a driver.
bool IsDriver(const TMMDSPComponent* Node) { return dynamic_cast<const TMMCustomSoundComponent*>(Node) != nullptr; }

// Visits the plain nodes of a port's chain from its head down to the port's node. Drivers
// run their own stretch and are left alone. Nothing is allocated: this runs on the
// pulling thread.
template <class Visit>
void ForEachPlainPortNode(TMMDSPComponent* Node, Visit V) {
  // Climbs to the head first so that the walk runs from upstream to downstream; the break at Node
  // keeps it from going on into the mixer, which is Node's output.
  TMMDSPComponent* Head = Node;
  while (Head->GetInput()) Head = Head->GetInput();
  for (TMMDSPComponent* P = Head; P; P = P->GetOutput()) {
    if (!IsDriver(P)) V(P);
    if (P == Node) break;
  }
}

}  // namespace

// Holds the mixer's lock. On the main thread the wait serves the main queue: the pulling
// thread may hold the lock while a port's chain waits for the main thread (a file's open
// and close events go there through Synchronize).
class TMMWaveMixer::TLockGuard {
 public:
  // The uncontended case takes the lock at once; other threads block, and the main thread polls
  // with short message-serving waits instead.
  explicit TLockGuard(TCriticalSection& Lock) : lock_(Lock) {
    if (lock_.try_lock()) return;
    if (!IsMainThread()) {
      lock_.lock();
      return;
    }
    while (!lock_.try_lock()) WaitWithMessages(1, true);
  }
  ~TLockGuard() { lock_.unlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TCriticalSection& lock_;
};

// The format is built at once, so the time conversions have a format before Open.
TMMWaveMixer::TMMWaveMixer(TComponent* AOwner) : TMMDSPComponent(AOwner) { ApplyOwnFormat(); }

void TMMWaveMixer::BeforeDestruction() {
  Close();
  {
    TLockGuard Guard(lock_);
    // After Close has closed the ports, each port node drops its output link to the mixer before
    // the base class tears down.
    for (int I = 0; I < PortCount; ++I) EmptyPort(I);
  }
  TMMDSPComponent::BeforeDestruction();
}

// --- Links -------------------------------------------------------------------------------

bool TMMWaveMixer::PublishesLink(std::string_view Name) const {
  return IsLinkName(Name, TMMLinks::Output) || PortOfName(Name) >= 0;
}

TMMDSPComponent* TMMWaveMixer::GetLinkProperty(std::string_view Name) const {
  const int Index = PortOfName(Name);
  if (Index >= 0) return ports_[Index].Node;
  return TMMDSPComponent::GetLinkProperty(Name);
}

bool TMMWaveMixer::CanConnectPortInput(int Index, TMMDSPComponent* Node) const {
  // The same node on this same port is allowed. Asking the mixer's output whether it would accept
  // Node rules out a chain that feeds back into itself.
  if (!Node || Node == this || !Node->PublishesLink("Output")) return false;
  for (int I = 0; I < PortCount; ++I)
    if (I != Index && ports_[I].Node == Node) return false;
  TMMDSPComponent* Out = GetOutput();
  return !Out || Out->CanConnectInput(Node);
}

bool TMMWaveMixer::CanConnectOutput(TMMDSPComponent* Node) const {
  if (!Node || Node == this || !Node->PublishesLink("Input")) return false;
  // Each port node must accept the new output too, since the mixer stands in for them downstream.
  for (const TPort& Port : ports_)
    if (Port.Node && !Port.Node->CanConnectOutput(Node)) return false;
  return true;
}

void TMMWaveMixer::SetPortInput(int Index, TMMDSPComponent* Node) {
  if (!ValidPort(Index)) return;
  TLockGuard Guard(lock_);
  TPort& Port = ports_[Index];
  if (Node == Port.Node) return;
  // Refused nodes leave the port as it was: nothing is closed or unlinked.
  if (Node && !CanConnectPortInput(Index, Node)) return;
  ClosePort(Index);
  EmptyPort(Index);
  if (!Node) return;
  // The broadcast comes before Port.Node is set; no other port can hold Node, so this mixer's own
  // LinkChanged finds no port to clear, and only Node's former output neighbour lets go.
  LinkBroadcast(Node, 1, PortBackLink);
  Port.Node = Node;
  Node->SetOutputLink(this, PortNames[Index]);
  // A port whose start already lies behind the mix gets its finished mark cleared, so the next
  // pull opens it.
  ReviveIfDue(Port);
}

TMMDSPComponent* TMMWaveMixer::GetPortInput(int Index) const { return ValidPort(Index) ? ports_[Index].Node : nullptr; }

void TMMWaveMixer::EmptyPort(int Index) {
  if (!ports_[Index].Node) return;
  // The old node clears its output link while the port still holds it.
  LinkBroadcast(this, 0, PortNames[Index]);
  ports_[Index].Node = nullptr;
}

void TMMWaveMixer::LinkChanged(TMMDSPComponent* Node, int Which, std::string_view PropName) {
  // Reacts only while Node's Output still points at this mixer, that is before the relink. The
  // slot is cleared without a broadcast because the node is relinking itself.
  if (Which == 1 && Node && PropName == PortBackLink && Node->GetLinkProperty(PortBackLink) == this) {
    TLockGuard Guard(lock_);
    for (int I = 0; I < PortCount; ++I)
      if (ports_[I].Node == Node) {
        ClosePort(I);
        ports_[I].Node = nullptr;
      }
  }
  TMMDSPComponent::LinkChanged(Node, Which, PropName);
}

// --- Format and properties ---------------------------------------------------------------

void TMMWaveMixer::ApplyOwnFormat() {
  // Always 16-bit stereo, which is what FrameBytes = 4 in the pull relies on.
  MakePcmFormat(ownFormat_, 16, 2, static_cast<DWORD>(sampleRate_));
  TMMDSPComponent::SetWaveFormat(&ownFormat_);
}

void TMMWaveMixer::SetWaveFormat(const WAVEFORMATEX* Format) {
  TLockGuard Guard(lock_);
  if (!Format) {
    TMMDSPComponent::SetWaveFormat(nullptr);
    return;
  }
  // While designing any format passes; otherwise a format that is not supported PCM raises before
  // anything changes.
  if (!HasState(csDesigning) && !IsSupportedPcmFormat(Format))
    throw EMMWaveMixerError(LoadPackString(InvalidWaveFormatMessage));
  // Only the rate is taken, clamped: a 192000 Hz format gives 100000.
  sampleRate_ = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(Format->nSamplesPerSec, MinSampleRate, MaxSampleRate));
  ApplyOwnFormat();
}

void TMMWaveMixer::SetSampleRate(std::int32_t Value) {
  TLockGuard Guard(lock_);
  Value = Clamp(Value, MinSampleRate, MaxSampleRate);
  // The format is rebuilt only when StoreChanged reports a change.
  if (StoreChanged(sampleRate_, Value)) ApplyOwnFormat();
}

// Recomputed after each volume or panning change with the lock held, so the pull always reads a
// matching pair of gains.
void TMMWaveMixer::UpdateGains() { PanToChannelGains(UnityGain, volume_, panning_, leftGain_, rightGain_); }

std::int32_t TMMWaveMixer::GetVolume() const {
  TLockGuard Guard(lock_);
  return volume_;
}

void TMMWaveMixer::SetVolume(std::int32_t Value) {
  TLockGuard Guard(lock_);
  volume_ = Value;
  UpdateGains();
}

std::int32_t TMMWaveMixer::GetPanning() const {
  TLockGuard Guard(lock_);
  return panning_;
}

void TMMWaveMixer::SetPanning(std::int32_t Value) {
  TLockGuard Guard(lock_);
  panning_ = Clamp(Value, -UnityGain, UnityGain);
  UpdateGains();
}

TMMTimeFormats TMMWaveMixer::GetTimeFormat() const {
  TLockGuard Guard(lock_);
  return timeFormat_;
}

void TMMWaveMixer::SetTimeFormat(TMMTimeFormats Value) {
  TLockGuard Guard(lock_);
  timeFormat_ = Value;
}

bool TMMWaveMixer::GetOverflow() const {
  TLockGuard Guard(lock_);
  return overflow_;
}

bool TMMWaveMixer::GetMixEnded() const {
  TLockGuard Guard(lock_);
  // True also when an end time was moved behind the mix position.
  return mixPosition_ >= endPosition_;
}

// --- Time line ---------------------------------------------------------------------------

std::int64_t TMMWaveMixer::TimeToSamples(std::int64_t Time) const {
  TLockGuard Guard(lock_);
  const WAVEFORMATEX* Format = GetWaveFormat();
  // Nested locking from callers that already hold the lock works because the lock is re-entrant.
  return Format ? WaveTimeToSamples64(Format, timeFormat_, Time) : 0;
}

std::int64_t TMMWaveMixer::SamplesToTime(std::int64_t Samples) const {
  TLockGuard Guard(lock_);
  const WAVEFORMATEX* Format = GetWaveFormat();
  return Format ? WaveSamplesToTime64(Format, timeFormat_, Samples) : 0;
}

void TMMWaveMixer::ReviveIfDue(TPort& Port) {
  if (opened_ && Port.StartSample <= mixPosition_) Port.Finished = false;
}

void TMMWaveMixer::SetStartTime(int Index, std::int64_t Time) {
  if (!ValidPort(Index)) return;
  TLockGuard Guard(lock_);
  TPort& Port = ports_[Index];
  // Capped at the time of NoEndPosition so that the conversion back to frames stays in range.
  Time = Min64(SamplesToTime(NoEndPosition), Time);
  if (Time == Port.StartTime) return;
  Port.StartTime = Time;
  Port.StartSample = TimeToSamples(Time);
  ReviveIfDue(Port);
}

std::int64_t TMMWaveMixer::GetStartTime(int Index) const {
  if (!ValidPort(Index)) return 0;
  TLockGuard Guard(lock_);
  return ports_[Index].Node ? ports_[Index].StartTime : 0;
}

bool TMMWaveMixer::PortOpenFailed(int Index) const {
  if (!ValidPort(Index)) return false;
  TLockGuard Guard(lock_);
  return ports_[Index].OpenFailed;
}

std::exception_ptr TMMWaveMixer::PortFailure(int Index) const {
  if (!ValidPort(Index)) return nullptr;
  TLockGuard Guard(lock_);
  return ports_[Index].Failure;
}

std::int64_t TMMWaveMixer::GetMixTime() const {
  TLockGuard Guard(lock_);
  return SamplesToTime(mixPosition_);
}

void TMMWaveMixer::SetEndTime(std::int64_t Time) {
  TLockGuard Guard(lock_);
  // Kept in frames and compared with mixPosition_ in BufferLoad, never in time units.
  endPosition_ = TimeToSamples(Min64(SamplesToTime(NoEndPosition), Time));
}

void TMMWaveMixer::SetPortLoop(int Index, bool Value) {
  if (!ValidPort(Index)) return;
  TLockGuard Guard(lock_);
  TPort& Port = ports_[Index];
  if (Port.Loop == Value) return;
  Port.Loop = Value;
  // Switching the loop on or off refills the countdown to the full loop count.
  Port.LoopsLeft = Port.LoopCount;
  ReviveIfDue(Port);
}

bool TMMWaveMixer::GetPortLoop(int Index) const {
  if (!ValidPort(Index)) return false;
  TLockGuard Guard(lock_);
  return ports_[Index].Node && ports_[Index].Loop;
}

void TMMWaveMixer::SetPortLoopCount(int Index, std::int32_t Value) {
  if (!ValidPort(Index)) return;
  TLockGuard Guard(lock_);
  TPort& Port = ports_[Index];
  // Only the low 16 bits are kept: 65537 becomes 1 and -1 becomes 65535.
  const auto Count = static_cast<std::uint16_t>(Value);
  if (Count == Port.LoopCount) return;
  Port.LoopCount = Count;
  Port.LoopsLeft = Count;
}

std::int32_t TMMWaveMixer::GetPortLoopCount(int Index) const {
  if (!ValidPort(Index)) return 0;
  TLockGuard Guard(lock_);
  return ports_[Index].Node ? ports_[Index].LoopCount : 0;
}

void TMMWaveMixer::SetPortClosed(int Index, bool Closed) {
  if (!ValidPort(Index)) return;
  TLockGuard Guard(lock_);
  if (!ports_[Index].Node) return;
  if (Closed) ClosePort(Index);
  // Clearing the mark does not open the port; FillPort opens it when the mix reaches its start
  // sample.
  ports_[Index].Finished = Closed;
}

void TMMWaveMixer::RewindMix() {
  TLockGuard Guard(lock_);
  // On a closed mixer nothing changes, not even the overflow mark.
  if (!opened_) return;
  RestartMix();
  overflow_ = false;
}

// Leaves overflow_ alone, so a clip seen in one loop round of BufferLoad is still reported in the
// next.
void TMMWaveMixer::RestartMix() {
  CloseAllPorts();
  mixPosition_ = 0;
  for (TPort& Port : ports_) Port.Finished = false;
}

// --- Lifecycle ---------------------------------------------------------------------------

void TMMWaveMixer::Open() {
  // The base class opens first, outside the lock. A second Open returns after that without
  // reallocating.
  TMMDSPComponent::Open();
  TLockGuard Guard(lock_);
  if (opened_) return;
  // Every port buffer holds at least the floor, however small the chain's buffer size is.
  portBufferSize_ = std::max<std::int64_t>(WorkBufferFloorA, GetBufferSize());
  try {
    mixList_ = AllocMixList(PortCount);
    // Two 32-bit values a frame when it accumulates the mix.
    scratch_ = static_cast<std::int32_t*>(GlobalAllocMem(2 * portBufferSize_));
    for (TPort& Port : ports_) Port.Buffer = static_cast<char*>(GlobalAllocMem(portBufferSize_));
  } catch (...) {
    // Whatever was allocated before the failure is released and the base class closes, so the
    // mixer stays closed.
    FreeBuffers();
    TMMDSPComponent::Close();
    throw;
  }
  opened_ = true;
  started_ = false;
  overflow_ = false;
}

void TMMWaveMixer::FreeBuffers() {
  GlobalFreeMem(mixList_);
  GlobalFreeMem(scratch_);
  for (TPort& Port : ports_) {
    GlobalFreeMem(Port.Buffer);
    // Filled goes back to 0 as well, so no stale fill survives into the next Open.
    Port.Filled = 0;
  }
  portBufferSize_ = 0;
}

void TMMWaveMixer::Close() {
  {
    TLockGuard Guard(lock_);
    if (opened_) {
      // opened_ is cleared first, so a pull that gets the lock next gives silence instead of
      // touching freed buffers.
      opened_ = false;
      CloseAllPorts();
      FreeBuffers();
    }
  }
  TMMDSPComponent::Close();
}

void TMMWaveMixer::Start() {
  // RewindMix closes the ports and sets position 0; started_ follows only after that, so a pull
  // cannot mix ports that are about to be rewound.
  TMMDSPComponent::Start();
  TLockGuard Guard(lock_);
  RewindMix();
  started_ = true;
}

void TMMWaveMixer::Stop() {
  {
    TLockGuard Guard(lock_);
    if (started_) {
      // Cleared before the ports close, so pulls give silence from here on.
      started_ = false;
      CloseAllPorts();
    }
  }
  TMMDSPComponent::Stop();
}

void TMMWaveMixer::Reset() {
  RewindMix();
  TMMDSPComponent::Reset();
}

// --- Ports -------------------------------------------------------------------------------

void TMMWaveMixer::Notify(const TMMMixerNotifyEvent& Event, int Index) {
  // An unassigned handler is skipped.
  if (Event) Event(this, Index);
}

bool TMMWaveMixer::CanMixFormat(const WAVEFORMATEX* Format) const {
  return Format && CanConvertFormat(Format, GetWaveFormat(), true);
}

void TMMWaveMixer::OpenPort(int Index) {
  TPort& Port = ports_[Index];
  if (!Port.Node) return;
  Port.Finished = false;
  Port.NeedsConversion = false;
  Port.ConversionReady = false;
  Port.TailFlushed = false;
  // A converter left over from an earlier opening is freed before a new one can be built.
  FreeConversionChain(Port.Chain);
  // From here on the port owes its open and close reports, whatever comes of it.
  Port.Opened = true;
  Port.OpenReported = false;
  Port.OpenFailed = false;
  Port.Failure = nullptr;
  // OnPortDue's no closes the port with OpenFailed set and Failure left null.
  if (OnPortDue && !OnPortDue(this, Index)) {
    Port.OpenFailed = true;
    ClosePort(Index);
    return;
  }
  const WAVEFORMATEX* From = Port.Node->GetWaveFormat();
  const WAVEFORMATEX* To = GetWaveFormat();
  if (WaveFormatsDiffer(From, To)) {
    Port.NeedsConversion = true;
    // A format without a converter leaves Chain null, and the port closes at once without
    // OpenFailed being set.
    if (CanMixFormat(From))
      Port.Chain = CreateConversionChain(From, To, reinterpret_cast<BYTE*>(scratch_), true,
                                         std::min(ConversionBlockBytes, portBufferSize_));
    Port.ConversionReady = Port.Chain != nullptr;
    if (!Port.ConversionReady) {
      ClosePort(Index);
      return;
    }
  }
  const std::int32_t Size = GetBufferSize();
  try {
    // Each plain node from the head down gets the mixer's buffer size and is opened and started,
    // upstream first.
    ForEachPlainPortNode(Port.Node, [Size](TMMDSPComponent* Node) {
      Node->SetBufferSize(Size);
      Node->Open();
      Node->Start();
    });
  } catch (...) {
    // A source that can't be opened (its file gone or changed since it was named) costs its
    // port, not the mix: the other ports play on, and whoever refills the port can ask why.
    Port.OpenFailed = true;
    Port.Failure = std::current_exception();
    ClosePort(Index);
  }
}

void TMMWaveMixer::ClosePort(int Index) {
  TPort& Port = ports_[Index];
  if (!Port.Node) return;
  // Marked finished first, so the port is not reopened until the mark is cleared.
  Port.Finished = true;
  ForEachPlainPortNode(Port.Node, [](TMMDSPComponent* Node) {
    Node->Stop();
    Node->Close();
  });
  FreeConversionChain(Port.Chain);
  Port.ConversionReady = false;
  // A port that OpenPort never took up, for example one closed by SetPortClosed before its start,
  // reports nothing.
  if (!Port.Opened) return;
  Port.Opened = false;
  // A port that never gave data still reports both, so whoever waits for its close
  // (the play list refills ports from it) never waits in vain.
  if (!Port.OpenReported) Notify(OnOpenPort, Index);
  Port.OpenReported = false;
  Notify(OnClosePort, Index);
}

void TMMWaveMixer::CloseAllPorts() {
  for (int I = 0; I < PortCount; ++I) ClosePort(I);
}

std::int64_t TMMWaveMixer::PullPort(TPort& Port, char* Dest, std::int64_t Bytes) {
  // One shared header and no allocation on the pulling thread; this works because ports are pulled
  // one at a time under the lock.
  TMMBufferHeader& Header = portHeader_;
  Header = {};
  Header.wh.lpData = Dest;
  Header.wh.dwBufferLength = static_cast<DWORD>(Bytes);
  if (Port.Loop) {
    Header.Looping = MMTrue;
    Header.LoopCount = Port.LoopCount;
    Header.LoopsLeft = Port.LoopsLeft;
    Header.LoopRestarted = 0;
  }
  bool MoreBuffers = false;
  Port.Node->BufferLoad(&Header.wh, MoreBuffers);
  // The chain's countdown is read back so that it carries over from pull to pull.
  if (Port.Loop) Port.LoopsLeft = Header.LoopsLeft;
  // A source never fills more than it was offered; a faulty one is cut to the request.
  const std::int64_t Got = std::min<std::int64_t>(Header.wh.dwBytesRecorded, Bytes);
  // A source with no more data, or one that gives nothing, marks the port finished after this
  // pull.
  if (!MoreBuffers || Got <= 0) Port.Finished = true;
  return std::max<std::int64_t>(Got, 0);
}

std::int64_t TMMWaveMixer::ReadConverted(TPort& Port, char* Dest, std::int64_t Bytes) {
  PACMConversionChain Chain = Port.Chain;
  if (!Port.ConversionReady || !Chain) {
    Port.Finished = true;
    return 0;
  }
  std::int64_t Result = 0;
  for (;;) {
    const std::int64_t Take =
        std::min(Chain->LastOutputCount - Chain->OutputReadPosition, Bytes - Result);
    if (Take > 0) {
      std::memcpy(Dest + Result, Chain->OutputBuffer + Chain->OutputReadPosition, static_cast<std::size_t>(Take));
      Chain->OutputReadPosition += Take;
      Result += Take;
    }
    if (Result >= Bytes || Port.TailFlushed) break;
    std::int64_t Out = 0;
    if (Port.Finished) {
      // The source has ended: what the converter still holds comes out before the close.
      Out = ConvertChainBlockFinal(Chain, 0);
      if (Out == 0) Port.TailFlushed = true;
    } else {
      const std::int64_t Got = PullPort(Port, reinterpret_cast<char*>(Chain->InputBuffer), Chain->InputBlockBytes);
      // An empty pull has already set Finished through PullPort, so the next pass drains the
      // converter's tail.
      if (Got == 0) continue;
      // A source that ends within this block has its last input converted as the final block.
      Out = Port.Finished ? ConvertChainBlockFinal(Chain, Got) : ConvertChainBlock(Chain, Got);
    }
    // A conversion error ends the port, and PortDone then reports it done.
    if (Out < 0) {
      Port.ConversionReady = false;
      Port.Finished = true;
      break;
    }
  }
  return Result;
}

std::int64_t TMMWaveMixer::ReadPort(TPort& Port, char* Dest, std::int64_t Bytes) {
  // A pull that ends exactly where a port starts leaves it nothing to give yet.
  if (!Port.Node || Bytes <= 0) return 0;
  // Checked before Finished, so a converted port that is finished still drains its converter.
  if (Port.NeedsConversion) return ReadConverted(Port, Dest, Bytes);
  if (Port.Finished) return 0;
  return PullPort(Port, Dest, Bytes);
}

bool TMMWaveMixer::PortDone(const TPort& Port) const {
  if (!Port.Finished) return false;
  if (!Port.Chain || !Port.ConversionReady) return true;
  // A converted port is done only once its tail has been flushed and every converted byte has been
  // read out.
  return Port.TailFlushed && Port.Chain->OutputReadPosition >= Port.Chain->LastOutputCount;
}

void TMMWaveMixer::FillPort(int Index, std::int64_t Frames) {
  TPort& Port = ports_[Index];
  // Example: mix position 1000, a request of 512 frames and a start sample of 1200 give 800 bytes
  // (200 frames) of silence, then the port reads up to 2048 - 800 = 1248 bytes.
  const std::int64_t Bytes = Frames * FrameBytes;
  Port.Filled = 0;
  // Opens a port when its start falls within this pull. A start already behind the mix gives a
  // negative Silence and no lead-in.
  if (Port.Node && !Port.Opened && !Port.Finished && mixPosition_ + Frames >= Port.StartSample) {
    const std::int64_t Silence = (Port.StartSample - mixPosition_) * FrameBytes;
    if (Silence > 0) {
      std::memset(Port.Buffer, 0, static_cast<std::size_t>(Silence));
      Port.Filled = Silence;
    }
    OpenPort(Index);
  }
  if (Port.Node && Port.Opened) {
    const std::int64_t Got = ReadPort(Port, Port.Buffer + Port.Filled, Bytes - Port.Filled);
    Port.Filled += Got;
    if (Got > 0 && !Port.OpenReported) {
      Port.OpenReported = true;
      Notify(OnOpenPort, Index);
    }
    // A port whose last data came in this pull closes in this same pull.
    if (Port.Opened && PortDone(Port)) ClosePort(Index);
  }
  // Partly filled buffers are padded with zeros to the full request. A buffer with Filled 0 is
  // left out of the mix altogether.
  if (Port.Filled > 0 && Port.Filled < Bytes) {
    std::memset(Port.Buffer + Port.Filled, 0, static_cast<std::size_t>(Bytes - Port.Filled));
    Port.Filled = Bytes;
  }
}

void TMMWaveMixer::FillPorts(std::int64_t Frames) {
  for (int I = 0; I < PortCount; ++I) {
    {
      TLockGuard Guard(lock_);
      // Checked again for each port, so a Stop or Close on another thread between ports ends the
      // fill; MixPorts checks the same flags.
      if (!opened_ || !started_) return;
      FillPort(I, Frames);
    }
    // Lets the decoding threads of the sources run.
    std::this_thread::yield();
  }
}

void TMMWaveMixer::MixPorts(char* Dest, std::int64_t Bytes) {
  if (Bytes <= 0) return;
  if (!opened_ || !started_) {
    std::memset(Dest, 0, static_cast<std::size_t>(Bytes));
    return;
  }
  std::int32_t Count = 0;
  for (const TPort& Port : ports_)
    if (Port.Filled > 0) mixList_->Sources[Count++] = reinterpret_cast<const std::int16_t*>(Port.Buffer);
  mixList_->LeftGain = leftGain_;
  mixList_->RightGain = rightGain_;
  // A clip sets the overflow mark, and it stays set until RewindMix.
  if (MixPcmBuffers(Bytes, Count, mixList_, scratch_, Dest)) overflow_ = true;
}

void TMMWaveMixer::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  PMMBufferHeader Header = MMBufferHeaderOf(lpWaveHdr);
  // Only whole frames are served: 4098 bytes give 1024 frames, and 4096 bytes are recorded.
  std::int64_t Frames = lpWaveHdr->dwBufferLength / FrameBytes;
  {
    TLockGuard Guard(lock_);
    if (!opened_ || !started_) {
      MixPorts(lpWaveHdr->lpData, Frames * FrameBytes);
      lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Frames * FrameBytes);
      MoreBuffers = true;
      return;
    }
    // No pull may pass the port buffers, whatever the puller asks for.
    Frames = std::min(Frames, portBufferSize_ / FrameBytes);
    const std::int64_t Left = endPosition_ - mixPosition_;
    // Past an end time moved back behind the mix one frame still goes, and the end is seen.
    if (Left < 0)
      Frames = std::min<std::int64_t>(Frames, 1);
    else if (Left < Frames)
      Frames = Left;
  }
  // Called without the lock, which FillPorts takes for each port in turn.
  FillPorts(Frames);
  TLockGuard Guard(lock_);
  const std::int64_t Bytes = Frames * FrameBytes;
  MixPorts(lpWaveHdr->lpData, Bytes);
  lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Bytes);
  // Stopped or closed during the fill: the position does not advance.
  if (!opened_ || !started_) {
    MoreBuffers = true;
    return;
  }
  mixPosition_ += Frames;
  if (mixPosition_ < endPosition_) {
    MoreBuffers = true;
    return;
  }
  // At the end, without a looping request, MoreBuffers keeps the value the caller passed.
  if (!Header->Looping) return;
  if (Header->LoopCount > 0) --Header->LoopsLeft;
  // A LoopCount of 0 loops endlessly. Otherwise, starting from LoopsLeft 2, the countdown gives 1
  // and 0 with a restart each time, then -1 ends the mix: three passes.
  if (Header->LoopCount != 0 && Header->LoopsLeft < 0) return;
  // Every port starts again with the mix.
  RestartMix();
  MoreBuffers = true;
  Header->LoopRestarted = MMTrue;
}
