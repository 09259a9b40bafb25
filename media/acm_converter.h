#pragma once
// Chain nodes that convert the data passing through them into another wave format
// through a conversion chain of the compression manager (engine/conversion_chain.h):
// TMMACMConverter converts into the output format set on it; TMMPCMConverter into a PCM
// format derived from its input or from its properties.
//
// A node whose input and target formats agree, or that is disabled, passes the data on
// unchanged under the input format. One that cannot convert raises at Open; one whose
// conversion failed while streaming ends its stream (no bytes, no more buffers) instead of
// passing on data that is not in the format it announced, until its formats are decided
// again.
//
// Threads: linking, formats, properties and the lifecycle run on the main thread.
// BufferLoad and BufferReady run on the thread of the driver that moves the buffers and
// never allocate: the chain's buffers are made at Open. A format change while open makes
// the chain again, so it must not meet a buffer in flight: the driver is stopped first, or
// (inside the audio file) the owner's lock keeps the two apart.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp_component.h"
#include "engine/mm_types.h"
#include "engine/conversion_chain.h"

enum class TMMConvertQuality {
  cqHigh,  // the manager's non-real-time conversions allowed too
  cqLow    // only conversions the manager does in real time
};

class TMMACMConverter : public TMMDSPComponent {
 public:
  explicit TMMACMConverter(TComponent* AOwner);
  std::string ClassName() const override { return "TMMACMConverter"; }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::InputOutput); }

  // Default True; takes effect at the next format change.
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value) { enabled_ = Value; }
  // Default cqLow; takes effect at the next format change.
  TMMConvertQuality GetQuality() const { return quality_; }
  void SetQuality(TMMConvertQuality Value) { quality_ = Value; }

  // The input and the target differ / a path between them exists.
  bool GetNeedsConversion() const { return needs_; }
  bool GetCanConvert() const { return can_; }

  // Ignored when it is the format already held.
  void InputFormatChanged(const WAVEFORMATEX* Format) override;
  // The requested output format; nil is ignored, and so is any format while loading or
  // being destroyed.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // EMMConverterError "Unable to convert to destination format" when the formats differ
  // and no conversion path between them exists.
  void Open() override;
  void Close() override;
  void Start() override;
  // Drops converted data not yet taken.
  void Stop() override;
  // Drops converted data and the streams' history (after a seek).
  void Reset() override;
  // Pushed data is converted in blocks and handed on in pieces of at most the buffer size,
  // pointing into the chain's output; a block that converts to nothing raises.
  void BufferReady(PWaveHdr lpWaveHdr) override;
  // Pulls blocks from Input until the buffer is full, the input is over and flushed, or
  // the source wrapped round a loop.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  void Loaded() override;

 protected:
  void BeforeDestruction() override;
  // Sets the target format (target_, empty for none): here the requested output format
  // when enabled.
  virtual void BuildTargetFormat();
  // Decides again whether and how the data is converted, and sets the node's format.
  void UpdateConversion();

  const WAVEFORMATEX* InputFormat() const { return AsFormat(inputFormat_); }
  static const WAVEFORMATEX* AsFormat(const std::vector<BYTE>& F) {
    return F.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(F.data());
  }
  static std::vector<BYTE> CopyOf(const WAVEFORMATEX* F);

  std::vector<BYTE> target_;

 private:
  void PrepareConversion();
  void UnprepareConversion();
  void StartConversion();
  void StopConversion();
  bool Converting() const { return needs_ && can_ && chain_ != nullptr; }
  // Marks the conversion failed (the stream ends) and raises.
  [[noreturn]] void Fail();

  bool enabled_ = true;
  bool prepared_ = false;
  bool started_ = false;
  std::int64_t blockBytes_ = 0;
  std::vector<BYTE> inputFormat_;
  std::vector<BYTE> requested_;
  bool needs_ = false;
  bool can_ = false;
  PACMConversionChain chain_ = nullptr;
  bool more_ = false;
  bool inputExhausted_ = false;
  // The last final conversion gave nothing: the streams hold no more.
  bool flushed_ = false;
  TMMConvertQuality quality_ = TMMConvertQuality::cqLow;
  TMMBufferHeader header_{};
};

enum class TMMRequiredParam { rpBits, rpChannels, rpSampleRate };
using TMMRequiredParams = std::set<TMMRequiredParam>;

class TMMPCMConverter : public TMMACMConverter {
 public:
  explicit TMMPCMConverter(TComponent* AOwner) : TMMACMConverter(AOwner) {}
  std::string ClassName() const override { return "TMMPCMConverter"; }

  // Default True: the target is the PCM format the manager suggests for the input (a PCM
  // input is taken as it is).
  bool GetAutoConvert() const { return autoConvert_; }
  void SetAutoConvert(bool Value);
  // Default b8Bit.
  TMMBits GetBitLength() const { return bitLength_; }
  void SetBitLength(TMMBits Value);
  // Default mMono; only mMono and mStereo are taken.
  TMMMode GetMode() const { return mode_; }
  void SetMode(TMMMode Value);
  // Default 11025, limited to 8000..88200.
  std::int32_t GetSampleRate() const { return sampleRate_; }
  void SetSampleRate(std::int32_t Value);
  // Which of BitLength, Mode and SampleRate replace the suggestion's values when
  // AutoConvert is off; all three by default.
  const TMMRequiredParams& GetRequired() const { return required_; }
  void SetRequired(const TMMRequiredParams& Value);

  // EMMConverterError "Invalid WaveFormat" for a format that is not a supported PCM format
  // (taken at design time).
  void SetWaveFormat(const WAVEFORMATEX* Format) override;

 protected:
  void BuildTargetFormat() override;

 private:
  void PropertyChanged();

  bool autoConvert_ = true;
  TMMBits bitLength_ = TMMBits::b8Bit;
  TMMMode mode_ = TMMMode::mMono;
  std::int32_t sampleRate_ = 11025;
  TMMRequiredParams required_{TMMRequiredParam::rpBits, TMMRequiredParam::rpChannels,
                              TMMRequiredParam::rpSampleRate};
};
