#pragma once
// TMMWaveMixer: a chain source that mixes up to four input chains, its ports, into one
// 16-bit stereo stream at its own sample rate. A port is the tail of a chain of its own
// (an audio file, say) whose last node has its Output linked to one of the mixer's port
// properties "Input1".."Input4" (SetPortInput).
//
// Whenever the mixer is pulled it pulls its ports. A port's chain is opened and started
// when the mix position reaches the port's start time (silence before it), read through a
// conversion chain when its format differs from the mixer's, and closed when its data
// ends; a closed port stays silent until its finished mark is cleared (SetPortClosed,
// RewindMix, a start time or loop change that puts it back on the time line). The ports
// are summed with the Q14 gains of Volume and Panning, saturating.
//
// Threads:
// - Linking, properties, Open, Close, Start, Stop and Reset run on the main thread.
// - BufferLoad runs on the pulling driver's thread (a device's or trigger's thread). It
//   allocates nothing.
// - One re-entrant lock guards the ports and the mix state. BufferLoad takes it for each
//   port in turn (and yields the processor between ports, so the decoding threads of the
//   sources can run) and for the mixing. Every public call that touches a port or the
//   time line takes it too; on the main thread the wait for it serves the main queue, so
//   a port chain that synchronises with the main thread while the pulling thread holds
//   the lock can finish.
// - Every port the mixer opens reports OnOpenPort once, when its first data comes (or
//   right before its close if none ever does), and OnClosePort once, when it closes.
//   Both fire with the lock held, on the thread that opened or closed the port: for a
//   port that starts or ends during the mix that is the pulling audio thread; Stop,
//   Close, Reset, RewindMix, SetPortInput and SetPortClosed close ports on their
//   caller's thread (the main thread). A handler must not touch windows; it may call the
//   lock-safe operations: SetStartTime, GetStartTime, SetEndTime, SetPortClosed,
//   SetPortLoop, SetPortLoopCount, SetVolume, SetPanning and the getters. Opening files,
//   relinking and the lifecycle operations belong to the main thread.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/conversion_chain.h"
#include "engine/dsp_component.h"
#include "engine/mm_errors.h"
#include "engine/mm_types.h"
#include "engine/pcm.h"
#include "platform/win/sync.h"

// A port of the mixer opened (OnOpenPort) or closed (OnClosePort); Index is 0..3.
using TMMMixerNotifyEvent = std::function<void(TObject* Sender, int Index)>;
// The mix reached the start of port Index (OnPortDue): true lets its chain open.
using TMMMixerQueryEvent = std::function<bool(TObject* Sender, int Index)>;

class TMMWaveMixer : public TMMDSPComponent {
 public:
  static constexpr int PortCount = 4;
  // The end position of a mix without an end: the largest 64-bit number divided by 10.
  static constexpr std::int64_t NoEndPosition = 922337203685477580;

  explicit TMMWaveMixer(TComponent* AOwner);
  std::string ClassName() const override { return "TMMWaveMixer"; }

  // "Output" and the ports "Input1".."Input4".
  bool PublishesLink(std::string_view Name) const override;
  TMMDSPComponent* GetLinkProperty(std::string_view Name) const override;

  // --- Ports (Index 0..3; other indices are ignored, getters give the empty value) ---
  // Links Node to port Index (nullptr empties it): the port is closed first, its old node
  // lets go of the mixer, and Node's former output neighbour lets go of Node. Nothing
  // when Node is the port's node already or CanConnectPortInput refuses it.
  void SetPortInput(int Index, TMMDSPComponent* Node);
  TMMDSPComponent* GetPortInput(int Index) const;
  // True when Node is not the mixer, publishes "Output", is not the node of another port,
  // and the mixer's Output (if any) would accept it as its input: no loops.
  virtual bool CanConnectPortInput(int Index, TMMDSPComponent* Node) const;
  // Handed to the port's chain as the pull's looping request; False for an empty port.
  void SetPortLoop(int Index, bool Value);
  bool GetPortLoop(int Index) const;
  // Loops asked of the port's chain (kept as 16 bits, 0 endless); 0 for an empty port.
  void SetPortLoopCount(int Index, std::int32_t Value);
  std::int32_t GetPortLoopCount(int Index) const;
  // Whether a port whose chain gives Format can play in the mix: Format is the mix's own
  // or one the mixer converts to it in real time. A port of any other format is closed as
  // soon as it opens and stays silent.
  bool CanMixFormat(const WAVEFORMATEX* Format) const;
  // Where the port starts on the mix's time line, in TimeFormat units.
  void SetStartTime(int Index, std::int64_t Time);
  // The stored start time; 0 for an empty port.
  std::int64_t GetStartTime(int Index) const;
  // Closed: the port's chain is closed now (OnClosePort when it was open) and the port is
  // marked finished. Not closed: the finished mark is cleared, so the port opens again
  // when the mix reaches its start time. Nothing for an empty port.
  void SetPortClosed(int Index, bool Closed);
  // Whether the port's last opening failed: OnPortDue said no, or its chain raised at its
  // open. A port whose chain can't open reports its open and close as one that never gave
  // data, and the mix goes on without it. Kept until the port opens again; lock-safe, so
  // OnClosePort's handler may ask.
  bool PortOpenFailed(int Index) const;
  // What the port's chain raised at its last open; null when it raised nothing.
  std::exception_ptr PortFailure(int Index) const;

  // --- The mix ---------------------------------------------------------------------------
  // The mix ends at Time (TimeFormat units).
  void SetEndTime(std::int64_t Time);
  // Closes every port, clears the overflow mark, goes back to position 0 and clears every
  // port's finished mark. Only while open.
  void RewindMix();
  // Sample frames of the mixer's format for a time in TimeFormat units and back; 0
  // without a format.
  virtual std::int64_t TimeToSamples(std::int64_t Time) const;
  virtual std::int64_t SamplesToTime(std::int64_t Samples) const;
  // How far the mix has played, in TimeFormat units.
  std::int64_t GetMixTime() const;
  // A mix clipped since the last rewind.
  bool GetOverflow() const;
  // The mix has reached its end time since the last rewind.
  bool GetMixEnded() const;

  // --- Properties ------------------------------------------------------------------------
  // Stored only; mixing does not depend on it.
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value) { enabled_ = Value; }
  std::int32_t GetSampleRate() const { return sampleRate_; }
  // Clamped to 8000..100000; a change rebuilds the mixer's 16-bit stereo format.
  void SetSampleRate(std::int32_t Value);
  // Q14 master volume, 16384 unity.
  std::int32_t GetVolume() const;
  void SetVolume(std::int32_t Value);
  // -16384 (right silent) .. 16384 (left silent); values beyond are clamped.
  std::int32_t GetPanning() const;
  void SetPanning(std::int32_t Value);
  TMMTimeFormats GetTimeFormat() const;
  void SetTimeFormat(TMMTimeFormats Value);

  TMMMixerNotifyEvent OnOpenPort;
  TMMMixerNotifyEvent OnClosePort;
  // Asked when the mix reaches a port's start, before its chain opens, on the pulling thread
  // with the lock held (the rules of OnClosePort's handler apply): false keeps the chain
  // closed, and the port closes as one whose open failed.
  TMMMixerQueryEvent OnPortDue;

  // --- Chain -----------------------------------------------------------------------------
  // A port node whose "Output" is being relinked elsewhere leaves its port (closed first).
  void LinkChanged(TMMDSPComponent* Node, int Which, std::string_view PropName) override;
  // A format given is checked (EMMWaveMixerError "Invalid WaveFormat" for one that is not
  // supported PCM, except while designing) and only its rate is taken: the mixer's data
  // is always 16-bit stereo.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // The mixer keeps its own format whatever is upstream of its ports.
  void InputFormatChanged(const WAVEFORMATEX*) override {}
  // Node is not the mixer, publishes "Input", and every port's node accepts it as output.
  bool CanConnectOutput(TMMDSPComponent* Node) const override;

  // Open allocates every buffer of the mix (port buffers of Max(65536, buffer size)
  // bytes); Start rewinds the mix; Stop and Close close every port; Reset rewinds.
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  void Reset() override;

  // Pushes into the mixer are ignored.
  void BufferReady(PWaveHdr) override {}
  // Fills the buffer with the next frames of the mix, at most one port buffer's worth.
  // MoreBuffers is set while the mix goes on; at its end a looping request of the header
  // starts it again from position 0 (LoopRestarted set) until its loop count is used up.
  // While the mixer is not started it gives silence for ever.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

 protected:
  void BeforeDestruction() override;

 private:
  struct TPort {
    TMMDSPComponent* Node = nullptr;
    std::int64_t StartTime = 0;
    std::int64_t StartSample = 0;
    bool Loop = false;
    std::uint16_t LoopCount = 0;
    std::int32_t LoopsLeft = 0;
    // Closed and not reopened until cleared.
    bool Finished = false;
    // OpenPort took the port up; its OnClosePort is due.
    bool Opened = false;
    // Its last opening failed, and what its chain raised then (null for OnPortDue's no).
    bool OpenFailed = false;
    std::exception_ptr Failure;
    bool OpenReported = false;
    bool NeedsConversion = false;
    bool ConversionReady = false;
    // The converter's tail has been drained after the source ended.
    bool TailFlushed = false;
    PACMConversionChain Chain = nullptr;
    // Its block of the port buffers and the bytes the current pull filled.
    char* Buffer = nullptr;
    std::int64_t Filled = 0;
  };

  class TLockGuard;

  bool ValidPort(int Index) const { return Index >= 0 && Index < PortCount; }
  // Builds the 16-bit stereo format at the sample rate and stores it.
  void ApplyOwnFormat();
  void UpdateGains();
  // While open: the port's finished mark is cleared when its start lies at or before the
  // mix position.
  void ReviveIfDue(TPort& Port);
  void EmptyPort(int Index);

  void FillPorts(std::int64_t Frames);
  void FillPort(int Index, std::int64_t Frames);
  void OpenPort(int Index);
  void ClosePort(int Index);
  void CloseAllPorts();
  // Closes every port, position 0, every finished mark cleared.
  void RestartMix();
  std::int64_t ReadPort(TPort& Port, char* Dest, std::int64_t Bytes);
  std::int64_t ReadConverted(TPort& Port, char* Dest, std::int64_t Bytes);
  // One pull of at most Bytes from the port's node; no bytes or no more data finishes it.
  std::int64_t PullPort(TPort& Port, char* Dest, std::int64_t Bytes);
  bool PortDone(const TPort& Port) const;
  void MixPorts(char* Dest, std::int64_t Bytes);
  void Notify(const TMMMixerNotifyEvent& Event, int Index);
  void FreeBuffers();

  static constexpr std::int32_t FrameBytes = 4;  // 16-bit stereo

  mutable TCriticalSection lock_;
  std::array<TPort, PortCount> ports_{};
  WAVEFORMATEX ownFormat_{};
  bool enabled_ = true;
  std::int32_t sampleRate_ = 44100;
  TMMTimeFormats timeFormat_ = TMMTimeFormats::tfMillisecond;
  std::int32_t volume_ = 16384;
  std::int32_t panning_ = 0;
  std::int32_t leftGain_ = 16384;
  std::int32_t rightGain_ = 16384;

  // Buffers of the open mixer.
  PMMMixList mixList_ = nullptr;
  std::int32_t* scratch_ = nullptr;  // the mixing accumulator and the converters' input
  std::int64_t portBufferSize_ = 0;

  bool opened_ = false;
  bool started_ = false;
  std::int64_t mixPosition_ = 0;
  std::int64_t endPosition_ = NoEndPosition;
  bool overflow_ = false;
  TMMBufferHeader portHeader_{};
};
