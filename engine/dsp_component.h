#pragma once
// The chain of audio components: every audio object is a node with one Input and one
// Output. Nodes are linked without loops, a wave format set at the head travels to the
// end (each node keeping its own copy), buffers are pushed downstream (BufferReady) or
// pulled from upstream (BufferLoad), and a driver (wave input, wave output, trigger)
// carries open, start, pause, restart, stop, reset and close to the plain nodes of its
// stretch of chain.
//
// Threads: linking, format changes and the lifecycle operations run on the main thread.
// BufferReady and BufferLoad, with OnBufferReady and OnBufferLoad, run on the thread
// that moves the buffers (the main thread, a device's or ring buffer's worker thread,
// or a trigger's thread). Events that touch the user interface go through
// SyncWithDspThread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/device_id.h"
#include "engine/mm_object.h"
#include "platform/win/types.h"

// The chain links a node class publishes.
enum class TMMLinks { Input, Output, InputOutput };

// Whether Name is one of Links. Link names are property names, which the class library
// matches without regard to case. A node's PublishesLink answers with it.
bool IsLinkName(std::string_view Name, TMMLinks Links);

// Work buffers of nodes that keep their own are at least this large.
constexpr std::int32_t WorkBufferFloorA = 65536;
constexpr std::int32_t WorkBufferFloorB = 65536;

// The record handed along the chain. Header and data lie in one allocator block; the
// data area follows the header and wh.lpData points at it. The loop fields are filled by
// the puller before each pull and read back after it.
struct TMMBufferHeader {
  WAVEHDR wh;                     // the part handed to the wave device functions
  DWORD SavedBytes;               // dwBytesRecorded kept across a device write
  TMMBufferHeader* NextHeader;    // the header that plays after this one
  BOOL Looping;                   // -1 for True
  std::int32_t LoopCount;         // loops wanted, 0 for endless
  std::int32_t LoopsLeft;         // counted down by a source at each wrap
  BOOL LoopRestarted;             // -1 when a source wrapped while filling this buffer
};
using PMMBufferHeader = TMMBufferHeader*;
static_assert(offsetof(TMMBufferHeader, wh) == 0);

// The buffer record behind a wave header handed along the chain.
inline PMMBufferHeader MMBufferHeaderOf(PWaveHdr lpWaveHdr) { return reinterpret_cast<PMMBufferHeader>(lpWaveHdr); }

constexpr BOOL MMTrue = -1;  // the 32-bit True of the buffer record

using TMMBufferEvent = std::function<void(TObject* Sender, PWaveHdr lpWaveHdr)>;
using TMMBufferLoadEvent = std::function<void(TObject* Sender, PWaveHdr lpWaveHdr, bool& MoreBuffers)>;

class TMMCustomDSPComponent : public TMMNonVisualComponent {
 public:
  explicit TMMCustomDSPComponent(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {}
  std::string ClassName() const override { return "TMMCustomDSPComponent"; }
};

// A node of the chain.
//
// Link invariant: A.GetOutput() == B exactly when B.GetInput() == A, with A's output
// link name naming B's property that holds A and B's input link name naming A's
// property that holds B ("Input" and "Output" in the base class).
class TMMDSPComponent : public TMMCustomDSPComponent {
 public:
  static constexpr std::size_t MaxLinkNameLength = 20;

  explicit TMMDSPComponent(TComponent* AOwner);
  std::string ClassName() const override { return "TMMDSPComponent"; }

  // --- Links ---------------------------------------------------------------------------
  // Make or break a link. A value refused by CanConnectInput/CanConnectOutput (this
  // node, a node that would close a loop, a node without the needed property) is ignored
  // silently. Relinking stops this node first; a plain node that streams also stops the
  // driver of its stretch first, so no buffer passes through a link being changed.
  virtual void SetInput(TMMDSPComponent* Value);
  virtual TMMDSPComponent* GetInput() const { return input_; }
  virtual void SetOutput(TMMDSPComponent* Value);
  virtual TMMDSPComponent* GetOutput() const { return output_; }
  // Node is not this node, publishes "Output", and is neither this node nor any node
  // reached from it through Output links.
  virtual bool CanConnectInput(TMMDSPComponent* Node) const;
  // Node is not this node, publishes "Input" or accepts input, and is neither this node
  // nor any node reached from it through Input links.
  virtual bool CanConnectOutput(TMMDSPComponent* Node) const;
  // Store the neighbour and the name of its property that points back here (cut to 20
  // characters). Nothing else.
  virtual void SetInputLink(TMMDSPComponent* Node, std::string_view Name);
  virtual void SetOutputLink(TMMDSPComponent* Node, std::string_view Name);
  const std::string& GetInputLinkName() const { return inputLinkName_; }
  const std::string& GetOutputLinkName() const { return outputLinkName_; }
  // Sent to every node by LinkBroadcast. Which 1 (an output link changes): when Node is
  // this node's Input under PropName and Node's property PropName still holds this node,
  // the input link is cleared. Which 0: the same for the Output side.
  virtual void LinkChanged(TMMDSPComponent* Node, int Which, std::string_view PropName);

  // The link properties the class publishes ("Input", "Output"; the mixer adds its
  // ports "Input1" to "Input4"). The base publishes none.
  virtual bool PublishesLink(std::string_view Name) const;
  // The node held in the published link property Name; nullptr when the class does not
  // publish it.
  virtual TMMDSPComponent* GetLinkProperty(std::string_view Name) const;
  bool GetAcceptsInput() const { return acceptsInput_; }

  // --- Format --------------------------------------------------------------------------
  // Keeps a private copy (nullptr stays nullptr) and offers it downstream. A format that
  // is not the node's own copy stops a started node first.
  virtual void SetWaveFormat(const WAVEFORMATEX* Format);
  virtual PWaveFormatEx GetWaveFormat() const { return waveFormat_; }
  // The upstream format changed (nullptr: there is none any more). The base takes it.
  virtual void InputFormatChanged(const WAVEFORMATEX* Format);
  // After a link was made: takes the Input's format, or offers the own one downstream.
  virtual void UpdateChainFormat();

  // --- Buffer size ---------------------------------------------------------------------
  // The real size while Open, else the requested size.
  virtual std::int32_t GetBufferSize() const;
  // A different value stops a started node first, then is kept as the request.
  virtual void SetBufferSize(std::int32_t Value);

  // --- Lifecycle -----------------------------------------------------------------------
  // Works out the real buffer size from the request and the format's block alignment
  // (a whole number of blocks, at least one; a request of 0 or less gives one block, a
  // block alignment of 0 counts as 1), then Open.
  virtual void Open();
  virtual void Close();
  virtual void Start();
  virtual void Pause();
  virtual void Restart();
  virtual void Stop();
  // Drop stream state after a rewind or seek; nothing in the base.
  virtual void Reset();
  // A looping buffer wrapped; nothing in the base.
  virtual void Looped();
  bool IsOpen() const { return open_; }
  bool IsStarted() const { return started_; }
  bool IsPaused() const { return paused_; }

  // --- Buffers -------------------------------------------------------------------------
  // Push: OnBufferReady, then the Output's BufferReady.
  virtual void BufferReady(PWaveHdr lpWaveHdr);
  // Pull: OnBufferLoad, then the Input's BufferLoad. The puller sets dwBufferLength to
  // the bytes wanted, clears dwBytesRecorded and MoreBuffers; a result of no bytes ends
  // the stream. A source writes at most dwBufferLength bytes and sets MoreBuffers while
  // data follows.
  virtual void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers);

  TMMBufferEvent OnBufferReady;
  TMMBufferLoadEvent OnBufferLoad;

  // Pushes a format set while loading to the Output.
  void Loaded() override;

  // LinkChanged(Node, Which, PropName) on every node, in creation order.
  static void LinkBroadcast(TMMDSPComponent* Node, int Which, std::string_view PropName);

 protected:
  // Free leaves the list of nodes in BeforeDestruction; a node whose constructor raised
  // never gets there and leaves it here instead.
  ~TMMDSPComponent() override;
  void BeforeDestruction() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void SetAcceptsInput(bool Value) { acceptsInput_ = Value; }
  void SetOpenState(bool Value) { open_ = Value; }
  void SetStartedState(bool Value) { started_ = Value; }
  void SetPausedState(bool Value) { paused_ = Value; }
  std::int32_t GetRealBufferSize() const { return realBufferSize_; }
  // True while loading, reading or being destroyed: formats do not travel then.
  bool FormatTravelSuspended() const;
  // A pull of a node that pulls its input into a buffer of its own: through Header (the
  // node's own record, cleared first), at most Capacity bytes into Data. Caller's loop
  // fields go into the pull and come back as the source left them. The bytes got (at most
  // Capacity); More as the input sets it. Allocates nothing.
  std::int64_t PullInto(TMMBufferHeader& Header, TMMBufferHeader& Caller, void* Data, std::int64_t Capacity,
                        bool& More);

 private:
  // Stops this node before a link changes or it goes away.
  void StopForRelink();

  TMMDSPComponent* input_ = nullptr;
  TMMDSPComponent* output_ = nullptr;
  PWaveFormatEx waveFormat_ = nullptr;
  std::int32_t bufferSize_ = 2048;
  std::int32_t realBufferSize_ = 2048;
  bool open_ = false;
  bool started_ = false;
  bool paused_ = false;
  bool acceptsInput_ = false;
  std::string inputLinkName_;
  std::string outputLinkName_;
};

// A driver: carries the chain operations to its stretch of chain.
//
// The segment of a driver D starts at D when another driver lies upstream of D, else at
// the node without Input that heads the chain. Open, Start, Pause, Restart, Reset and
// Looped walk from the segment start along Output links, skipping D, giving the
// operation to every plain node and to the next driver, which ends the walk; D's own
// base operation comes last. Open first gives each of them D's requested buffer size.
// Close and Stop go first to the next driver downstream, then walk the plain nodes of
// the segment (the next driver is not called again), then D: so they run from the far
// end of the chain back to its head.
class TMMCustomSoundComponent : public TMMDSPComponent {
 public:
  explicit TMMCustomSoundComponent(TComponent* AOwner) : TMMDSPComponent(AOwner) {}
  std::string ClassName() const override { return "TMMCustomSoundComponent"; }

  // True when, at the last Open, another driver lay upstream.
  bool GetDriven() const { return driven_; }

  void Open() override;
  void Close() override;
  void Start() override;
  void Pause() override;
  void Restart() override;
  void Stop() override;
  void Reset() override;
  void Looped() override;

  virtual void SetNumBuffers(std::int32_t Value) = 0;
  virtual std::int32_t GetNumBuffers() const = 0;
  virtual void SetDeviceID(TMMDeviceId Value) = 0;
  virtual TMMDeviceId GetDeviceID() const = 0;
  virtual void SetProductName(const std::string& Value) = 0;
  virtual std::string GetProductName() const = 0;
  virtual void SetCallBackMode(TMMCBMode Value) = 0;
  virtual TMMCBMode GetCallBackMode() const = 0;

 private:
  enum class TChainOp { Open, Close, Start, Pause, Restart, Stop, Reset, Looped };
  static void ApplyChainOp(TMMDSPComponent* Node, TChainOp Op);
  TMMDSPComponent* SegmentStart(bool MarkDriven);
  // From the segment start to the next driver, skipping this one.
  void WalkSegment(TChainOp Op);
  // The next driver downstream first, then the segment.
  void PropagateFromTail(TChainOp Op);

  bool driven_ = false;
};

// A driver that plays: adds the output device's operations.
class TMMCustomWaveOutComponent : public TMMCustomSoundComponent {
 public:
  explicit TMMCustomWaveOutComponent(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {}
  std::string ClassName() const override { return "TMMCustomWaveOutComponent"; }

  virtual std::int64_t GetPosition() = 0;
  virtual void OpenDevice() = 0;
  virtual void CloseDevice() = 0;
  virtual void ResetDevice() = 0;
  virtual void StartDevice() = 0;
  virtual void PauseDevice() = 0;
  virtual void RestartDevice() = 0;
  virtual void StopDevice() = 0;
};
