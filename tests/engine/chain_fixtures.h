#pragma once
// Small chain members for tests of chain nodes: a logging node, a source that serves a
// byte block, a sink that captures what is pushed, and a driver that logs its
// operations. Every member writes "<Name>.<Operation>" lines into a shared TChainLog.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp_component.h"
#include "platform/vcl/component.h"

namespace chaintest {

struct TChainLog {
  std::vector<std::string> Lines;
  void Add(const std::string& Line) { Lines.push_back(Line); }
  void Clear() { Lines.clear(); }
};

// A 16-bit PCM format; BlockAlign as given (0 allowed, to test the guard).
inline WAVEFORMATEX PcmFormat(WORD Channels = 2, DWORD Rate = 44100, WORD BlockAlign = 4) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = Channels;
  F.nSamplesPerSec = Rate;
  F.nBlockAlign = BlockAlign;
  F.wBitsPerSample = 16;
  F.nAvgBytesPerSec = Rate * BlockAlign;
  F.cbSize = 0;
  return F;
}

// A PCM format of Bits per sample, its block and byte rate worked out from the rest.
inline WAVEFORMATEX PcmFormatOf(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = Channels;
  F.nSamplesPerSec = Rate;
  F.wBitsPerSample = Bits;
  F.nBlockAlign = static_cast<WORD>(Channels * Bits / 8);
  F.nAvgBytesPerSec = Rate * F.nBlockAlign;
  return F;
}

inline bool SameFormat(const WAVEFORMATEX* A, const WAVEFORMATEX* B) {
  if (!A || !B) return A == B;
  return std::memcmp(A, B, sizeof(WAVEFORMATEX)) == 0;
}

// Publishes the link properties it is told to and logs every chain operation.
template <class Base>
class TLogging : public Base {
 public:
  TLogging(TComponent* Owner, std::string Name, TChainLog* Log, bool Input = true, bool Output = true)
      : Base(Owner), name_(std::move(Name)), log_(Log), input_(Input), output_(Output) {}

  const std::string& Name() const { return name_; }

  bool PublishesLink(std::string_view Prop) const override {
    return (input_ && Prop == "Input") || (output_ && Prop == "Output");
  }
  void SetBufferSize(std::int32_t Value) override {
    Note("SetBufferSize(" + std::to_string(Value) + ")");
    Base::SetBufferSize(Value);
  }
  // A driver's operation is logged once its stretch of chain has had it.
  void Open() override { Base::Open(); Note("Open"); }
  void Close() override { Base::Close(); Note("Close"); }
  void Start() override { Base::Start(); Note("Start"); }
  void Pause() override { Base::Pause(); Note("Pause"); }
  void Restart() override { Base::Restart(); Note("Restart"); }
  void Stop() override { Base::Stop(); Note("Stop"); }
  void Reset() override { Base::Reset(); Note("Reset"); }
  void Looped() override { Base::Looped(); Note("Looped"); }

 protected:
  void Note(const std::string& What) {
    if (log_) log_->Add(name_ + "." + What);
  }

 private:
  std::string name_;
  TChainLog* log_;
  bool input_;
  bool output_;
};

using TLoggingNode = TLogging<TMMDSPComponent>;

// A driver without a device: the device accessors only keep their values.
class TFakeDriverBase : public TMMCustomSoundComponent {
 public:
  explicit TFakeDriverBase(TComponent* Owner) : TMMCustomSoundComponent(Owner) {}
  void SetNumBuffers(std::int32_t Value) override { numBuffers_ = Value; }
  std::int32_t GetNumBuffers() const override { return numBuffers_; }
  void SetDeviceID(TMMDeviceId Value) override { deviceId_ = Value; }
  TMMDeviceId GetDeviceID() const override { return deviceId_; }
  void SetProductName(const std::string& Value) override { productName_ = Value; }
  std::string GetProductName() const override { return productName_; }
  void SetCallBackMode(TMMCBMode Value) override { callBackMode_ = Value; }
  TMMCBMode GetCallBackMode() const override { return callBackMode_; }

 private:
  std::int32_t numBuffers_ = 4;
  TMMDeviceId deviceId_ = MapperId;
  std::string productName_;
  TMMCBMode callBackMode_ = TMMCBMode::cmWindow;
};

using TFakeDriver = TLogging<TFakeDriverBase>;

// A source (publishes Output only) serving Data; when disabled it serves silence, full,
// with more to come.
class TFakeSource : public TLogging<TMMDSPComponent> {
 public:
  TFakeSource(TComponent* Owner, std::string Name, TChainLog* Log, std::vector<std::uint8_t> Data = {})
      : TLogging<TMMDSPComponent>(Owner, std::move(Name), Log, false, true), data_(std::move(Data)) {}

  bool Enabled = true;

  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
    if (!Enabled) {
      std::memset(lpWaveHdr->lpData, 0, lpWaveHdr->dwBufferLength);
      lpWaveHdr->dwBytesRecorded = lpWaveHdr->dwBufferLength;
      MoreBuffers = true;
      return;
    }
    const std::size_t Count = std::min<std::size_t>(lpWaveHdr->dwBufferLength, data_.size() - pos_);
    if (Count) std::memcpy(lpWaveHdr->lpData, data_.data() + pos_, Count);
    pos_ += Count;
    lpWaveHdr->dwBytesRecorded = static_cast<DWORD>(Count);
    MoreBuffers = pos_ < data_.size();
  }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// A sink (publishes Input only) keeping every byte pushed to it.
class TCaptureSink : public TLogging<TMMDSPComponent> {
 public:
  TCaptureSink(TComponent* Owner, std::string Name, TChainLog* Log)
      : TLogging<TMMDSPComponent>(Owner, std::move(Name), Log, true, false) {}

  std::vector<std::uint8_t> Captured;
  int Pushes = 0;
  // Start raises, as a sink that can't take the stream does; the sink stays unstarted.
  bool StartRaises = false;

  void Start() override {
    if (StartRaises) throw std::runtime_error(Name() + " can't start");
    TLogging<TMMDSPComponent>::Start();
  }
  void BufferReady(PWaveHdr lpWaveHdr) override {
    ++Pushes;
    Captured.insert(Captured.end(), lpWaveHdr->lpData, lpWaveHdr->lpData + lpWaveHdr->dwBytesRecorded);
  }
};

// A buffer record with its data area, as the drivers hand them along.
struct TTestBuffer {
  explicit TTestBuffer(std::size_t Bytes) : Data(Bytes) {
    Header = {};
    Header.wh.lpData = reinterpret_cast<char*>(Data.data());
    Header.wh.dwBufferLength = static_cast<DWORD>(Bytes);
  }
  PWaveHdr Hdr() { return &Header.wh; }
  TMMBufferHeader Header;
  std::vector<std::uint8_t> Data;
};

// Pulls one buffer from Node as a driver does: dwBytesRecorded and MoreBuffers cleared.
inline bool PullInto(TMMDSPComponent* Node, TTestBuffer& Buffer, bool& MoreBuffers) {
  Buffer.Header.wh.dwBufferLength = static_cast<DWORD>(Buffer.Data.size());
  Buffer.Header.wh.dwBytesRecorded = 0;
  MoreBuffers = false;
  Node->BufferLoad(Buffer.Hdr(), MoreBuffers);
  return Buffer.Header.wh.dwBytesRecorded > 0;
}

// The top-level owner of a test's components.
inline TComponentPtr<TComponent> MakeOwner() { return TComponentPtr<TComponent>(new TComponent(nullptr)); }

// The log of a chain's calls and the owner of its nodes. The log comes first so that it
// outlives the nodes, which still log while the owner frees them.
struct TLoggedChain {
  TChainLog Log;
  TComponentPtr<TComponent> Owner = MakeOwner();
};

}  // namespace chaintest
