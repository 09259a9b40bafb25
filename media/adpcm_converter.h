#pragma once
// The chain node that decodes Microsoft ADPCM and the 4-bit step-index formats into 8- or
// 16-bit PCM, and passes every other format through unchanged (with its own label, so that
// a converter further down may take it).
//
// Threads: linking, formats and the lifecycle run on the main thread; BufferLoad runs on
// the thread that pulls the chain and never allocates (its buffers are made at Open).
// Pushed buffers pass through unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dsp_component.h"
#include "engine/mm_types.h"
#include "media/adpcm_decoder.h"

class TMMADPCMConverter : public TMMDSPComponent {
 public:
  explicit TMMADPCMConverter(TComponent* AOwner);
  std::string ClassName() const override { return "TMMADPCMConverter"; }

  bool PublishesLink(std::string_view Name) const override { return IsLinkName(Name, TMMLinks::InputOutput); }

  // Default True. A change decides the formats again, so that a disabled converter never
  // labels the data it passes through as PCM.
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool Value);
  // Default b16Bit; a change decides the formats again.
  TMMBits GetBitLength() const { return bitLength_; }
  void SetBitLength(TMMBits Value);

  // True when the input is not PCM / when a PCM output for it exists.
  bool GetNeedsDecoding() const { return needsDecoding_; }
  bool GetCanDecode() const { return canDecode_; }

  void InputFormatChanged(const WAVEFORMATEX* Format) override;
  // Does nothing: the output format is always derived from the input.
  void SetWaveFormat(const WAVEFORMATEX* Format) override;
  // EMMADPCMError "Unable to convert to destination format" when the input needs decoding
  // that this converter cannot do (and it is enabled).
  void Open() override;
  void Close() override;
  void Start() override;
  void Stop() override;
  // Drops decoded bytes not yet taken and the decoder state: decoding after a seek starts
  // from step index 0 and sample 0, and from the next whole block.
  void Reset() override;
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  void Loaded() override;

 protected:
  // Sets the output format for the input: a PCM format with BitLength's bits for a
  // decodable input, none for anything else.
  virtual void BuildTargetFormat();

 private:
  void UpdateDecoding();
  void PrepareDecoding();
  void UnprepareDecoding();
  void StartDecoding();
  void StopDecoding();
  // Decodes the input block's Bytes; returns the output bytes.
  std::int64_t Decode(std::int64_t Bytes, bool Final);
  const WAVEFORMATEX* Input() const { return reinterpret_cast<const WAVEFORMATEX*>(inputFormat_.data()); }
  int OutputBits() const { return bitLength_ == TMMBits::b8Bit ? 8 : 16; }

  bool enabled_ = true;
  bool prepared_ = false;
  bool decoding_ = false;
  std::vector<std::uint8_t> inputFormat_;
  WAVEFORMATEX outputFormat_{};
  std::vector<std::uint8_t> inputBlock_;
  std::vector<std::uint8_t> outputBuffer_;
  std::int64_t inputBlockSize_ = 4096;
  std::int64_t carried_ = 0;
  std::int64_t decodedCount_ = 0;
  std::int64_t readPosition_ = 0;
  bool needsDecoding_ = false;
  bool canDecode_ = false;
  bool more_ = false;
  bool inputExhausted_ = false;
  TMMBufferHeader pullHeader_{};
  TMMBits bitLength_ = TMMBits::b16Bit;
  TADPCMState state_;
};
