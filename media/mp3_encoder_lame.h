#pragma once
// The MP3 encoder sink over the LAME encoder library ("LAME_ENC.DLL"), configured through
// the library's extended record. Every encoded block goes on as a buffer (OnBufferReady and
// the Output get the MP3 bytes, not the PCM), and on Close the VBR or Info frame is written
// into the finished file. Works without a file name too: the bytes then reach only the
// buffer event.
//
// Threads: as TMMCustomMP3Encoder. OnBufferReady and the Output get the encoded bytes on
// the sink's worker, and the last ones of a run on the thread that calls Stop or Close.

#include <cstdint>
#include <string>

#include "media/mp3_encoder.h"

namespace mmlame {

enum class TMMMpegVersion { v1, v2, v25 };
enum class TMMChannelMode { cmAuto, cmStereo, cmJointStereo, cmDualChannel, cmMono };
enum class TMMPreset {
  prNoPreset, prNormalQuality, prLowQuality, prHighQuality, prVoiceQuality, prR3Mix, prVeryHighQuality,
  prStandard, prFastStandard, prExtreme, prFastExtreme, prInsane, prABR, prCBR, prPhone, prSW, prAM, prFM,
  prVoice, prRadio, prTape, prHifi, prCD, prStudio
};
enum class TMMVBRMethod { vbrNone, vbrDefault, vbrOld, vbrNew, vbrMTRH, vbrABR };
using TMMQuality = std::int32_t;  // 0 best to 9
using TMMFileType = TMMMP3FileType;

// The library binding of this encoder.
TMMEncoderLibrary& LameEncoder();
// Loads the library once; false when it cannot be loaded (the next call tries again).
bool LoadLameEncoder();

class TMMMP3Encoder : public TMMCustomMP3Encoder {
 public:
  explicit TMMMP3Encoder(TComponent* AOwner) : TMMCustomMP3Encoder(AOwner) {}
  std::string ClassName() const override { return "TMMMP3Encoder"; }

  // Settings take effect at the next Open.
  TMMMpegVersion GetMpegVersion() const { return mpegVersion_; }
  void SetMpegVersion(TMMMpegVersion Value) { mpegVersion_ = Value; }
  TMMChannelMode GetChannelMode() const { return channelMode_; }
  void SetChannelMode(TMMChannelMode Value) { channelMode_ = Value; }
  // kbit/s.
  std::int32_t GetBitrate() const { return bitrate_; }
  void SetBitrate(std::int32_t Value) { bitrate_ = Value; }
  std::int32_t GetBitrateMax() const { return bitrateMax_; }
  void SetBitrateMax(std::int32_t Value) { bitrateMax_ = Value; }
  // The output rate; 0 encodes at the input rate.
  std::uint32_t GetSampleRate() const { return sampleRate_; }
  void SetSampleRate(std::uint32_t Value) { sampleRate_ = Value; }
  TMMQuality GetQuality() const { return quality_; }
  void SetQuality(TMMQuality Value) { quality_ = Value; }
  bool GetStrictISO() const { return strictISO_; }
  void SetStrictISO(bool Value) { strictISO_ = Value; }
  TMMPreset GetPreset() const { return preset_; }
  void SetPreset(TMMPreset Value) { preset_ = Value; }
  bool GetVBREnabled() const { return vbrEnabled_; }
  void SetVBREnabled(bool Value) { vbrEnabled_ = Value; }
  bool GetWriteVBRHeader() const { return writeVBRHeader_; }
  void SetWriteVBRHeader(bool Value) { writeVBRHeader_ = Value; }
  TMMQuality GetVBRQuality() const { return vbrQuality_; }
  void SetVBRQuality(TMMQuality Value) { vbrQuality_ = Value; }
  TMMVBRMethod GetVBRMethod() const { return vbrMethod_; }
  void SetVBRMethod(TMMVBRMethod Value) { vbrMethod_ = Value; }
  bool GetNoBitRes() const { return noBitRes_; }
  void SetNoBitRes(bool Value) { noBitRes_ = Value; }

  // The record beInitStream gets for an input of Format.
  BE_CONFIG BuildConfig(const WAVEFORMATEX& Format) const;
  TMMMP3WaveFormat CreateMP3WaveFormat(const WAVEFORMATEX& Format) const override;

 protected:
  TMMEncoderLibrary& Library() const override { return LameEncoder(); }
  std::string LoadFailureText() const override { return "Unable to load Lame Encoder DLL (Lame_Enc.dll)"; }
  void FillConfig(BE_CONFIG& Config, const WAVEFORMATEX& Format) const override { Config = BuildConfig(Format); }
  void EncodedBytes(std::uint8_t* Data, std::uint32_t Count) override;
  bool FinishFile(HBE_STREAM Stream) override;

 private:
  TMMMpegVersion mpegVersion_ = TMMMpegVersion::v1;
  TMMChannelMode channelMode_ = TMMChannelMode::cmAuto;
  std::int32_t bitrate_ = 160;
  std::int32_t bitrateMax_ = 320;
  std::uint32_t sampleRate_ = 0;
  TMMQuality quality_ = 2;
  bool strictISO_ = false;
  TMMPreset preset_ = TMMPreset::prNoPreset;
  bool vbrEnabled_ = false;
  bool writeVBRHeader_ = true;
  TMMQuality vbrQuality_ = 5;
  TMMVBRMethod vbrMethod_ = TMMVBRMethod::vbrDefault;
  bool noBitRes_ = false;
};

}  // namespace mmlame
