#pragma once
// The MP3 encoder sink over the BladeEnc library ("BLADEENC.DLL"), configured through the
// basic record: 32000, 44100 or 48000 Hz input, one of 14 fixed bit rates. It needs a file
// name to do anything, and passes the PCM it gets on unchanged.
//
// Threads: as TMMCustomMP3Encoder.

#include <cstdint>
#include <string>

#include "media/mp3_encoder.h"

namespace mmblade {

enum class TMMChannelMode { cmStereo, cmDualChannel, cmMono };
enum class TMMBitrates { br32, br40, br48, br56, br64, br80, br96, br112, br128, br160, br192, br224, br256, br320 };
using TMMFileType = TMMMP3FileType;

// kbit/s of a bit rate value.
std::int32_t BitrateKbps(TMMBitrates Value);

// The library binding of this encoder.
TMMEncoderLibrary& BladeEncoder();
// Loads the library once; false when it cannot be loaded (the next call tries again).
bool LoadBladeEncoder();

class TMMMP3Encoder : public TMMCustomMP3Encoder {
 public:
  explicit TMMMP3Encoder(TComponent* AOwner) : TMMCustomMP3Encoder(AOwner) {}
  std::string ClassName() const override { return "TMMMP3Encoder"; }

  // Settings take effect at the next Open.
  TMMChannelMode GetChannelMode() const { return channelMode_; }
  void SetChannelMode(TMMChannelMode Value) { channelMode_ = Value; }
  TMMBitrates GetBitrate() const { return bitrate_; }
  void SetBitrate(TMMBitrates Value) { bitrate_ = Value; }

  // Encodes what it can, then passes the buffer on (also when it did nothing with it).
  void BufferReady(PWaveHdr lpWaveHdr) override;

  // Also only 32000, 44100 and 48000 Hz.
  std::string FormatRefusal(const WAVEFORMATEX& Format) const override;

  // The record beInitStream gets for an input of Format.
  BE_CONFIG BuildConfig(const WAVEFORMATEX& Format) const;
  TMMMP3WaveFormat CreateMP3WaveFormat(const WAVEFORMATEX& Format) const override;

 protected:
  TMMEncoderLibrary& Library() const override { return BladeEncoder(); }
  std::string LoadFailureText() const override;
  bool NeedsFileName() const override { return true; }
  void FillConfig(BE_CONFIG& Config, const WAVEFORMATEX& Format) const override { Config = BuildConfig(Format); }

 private:
  TMMChannelMode channelMode_ = TMMChannelMode::cmStereo;
  TMMBitrates bitrate_ = TMMBitrates::br128;
};

}  // namespace mmblade
