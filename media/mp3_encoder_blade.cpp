/*
 * Configures and describes a BladeEnc MP3 stream for a PCM input. BuildConfig turns the input
 * format, the channel mode and the bit rate into the basic config record. CreateMP3WaveFormat
 * derives the Layer 3 format that describes the output. BufferReady encodes each buffer and then
 * hands the same PCM downstream. Bit rates are enum ordinals mapped through one table to kbit/s.
 */
#include "media/mp3_encoder_blade.h"

#include <cmath>
#include <string>
#include <cstring>

#include "platform/win/paths.h"

namespace mmblade {

namespace {

// Header flags take -1 for true and 0 for false.
constexpr BE_BOOL Flag(bool Value) { return Value ? -1 : 0; }

constexpr std::int32_t Kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// Keeps the table at one entry per TMMBitrates value, so BitrateKbps can index by the ordinal:
// br128 is index 8, giving 128.
static_assert(std::size(Kbps) == static_cast<std::size_t>(TMMBitrates::br320) + 1);

}  // namespace

std::int32_t BitrateKbps(TMMBitrates Value) { return Kbps[static_cast<std::size_t>(Value)]; }

TMMEncoderLibrary& BladeEncoder() {
  // Built on the first call and shared by every Blade encoder after that.
  static TMMEncoderLibrary Library("BLADEENC.DLL", false);
  return Library;
}

bool LoadBladeEncoder() { return BladeEncoder().Load(); }

std::string TMMMP3Encoder::LoadFailureText() const {
  return "Unable to load Blade Encoder DLL\n\rYou can download the BladeEncoder at:\n\r" + ProgramFolder() +
         "/bladeenc.so";
}

std::string TMMMP3Encoder::FormatRefusal(const WAVEFORMATEX& Format) const {
  if (std::string Refusal = TMMCustomMP3Encoder::FormatRefusal(Format); !Refusal.empty()) return Refusal;
  // Any refusal from the base class wins; after that a 22050 Hz input, for example, is refused
  // with "22050 Hz: only 32000, 44100 and 48000 Hz can be encoded".
  if (Format.nSamplesPerSec == 48000 || Format.nSamplesPerSec == 44100 || Format.nSamplesPerSec == 32000) return {};
  return std::to_string(Format.nSamplesPerSec) + " Hz: only 32000, 44100 and 48000 Hz can be encoded";
}

BE_CONFIG TMMMP3Encoder::BuildConfig(const WAVEFORMATEX& Format) const {
  BE_CONFIG Config;
  // Zeroing first leaves every field not set below at 0.
  std::memset(&Config, 0, sizeof Config);
  Config.dwConfig = BE_CONFIG_MP3;
  BE_CONFIG_BASIC& B = Config.format.basic;
  B.dwSampleRate = Format.nSamplesPerSec;
  if (Format.nChannels == 1)
    B.byMode = BE_MP3_MODE_MONO;
  else
    // A stereo input stays stereo when mono is asked for.
    B.byMode = channelMode_ == TMMChannelMode::cmDualChannel ? BE_MP3_MODE_DUALCHANNEL : BE_MP3_MODE_STEREO;
  B.wBitrate = static_cast<std::uint16_t>(BitrateKbps(bitrate_));
  B.bPrivate = Flag(GetPrivat());
  B.bCRC = Flag(GetCRC());
  B.bCopyright = Flag(GetCopyright());
  B.bOriginal = Flag(GetOriginal());
  return Config;
}

TMMMP3WaveFormat TMMMP3Encoder::CreateMP3WaveFormat(const WAVEFORMATEX& Format) const {
  TMMMP3WaveFormat F{};
  const double Rate = Format.nSamplesPerSec;
  // The frame length in bytes; real division throughout, so 128 kbit/s states exactly
  // 16000 bytes a second.
  const double FrameBytes = Rate > 0 ? BitrateKbps(bitrate_) * 1000.0 * 144.0 / Rate : 0.0;
  F.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3_TAG;
  F.wfx.nChannels = Format.nChannels;
  F.wfx.nSamplesPerSec = Format.nSamplesPerSec;
  // The rate cancels out. At 128 kbit/s and 44100 Hz the frame is 417.96 bytes, and 44100/1152
  // frames a second of that size give 16000 bytes a second.
  F.wfx.nAvgBytesPerSec = static_cast<DWORD>(std::nearbyint(Rate * 100.0 / 1152.0 * FrameBytes / 100.0));
  F.wfx.nBlockAlign = 1;
  F.wfx.wBitsPerSample = 0;
  F.wfx.cbSize = 12;
  F.wID = 1;
  F.fdwFlags = 2;
  // Truncated, so the 417.96-byte frame above is stated as 417.
  F.nBlockSize = static_cast<WORD>(FrameBytes);
  F.nFramesPerBlock = 1;
  F.nCodecDelay = 1393;
  return F;
}

void TMMMP3Encoder::BufferReady(PWaveHdr lpWaveHdr) {
  // The buffer is encoded before the downstream component gets it.
  EncodeBuffer(lpWaveHdr);
  TMMDSPComponent::BufferReady(lpWaveHdr);
}

}  // namespace mmblade
