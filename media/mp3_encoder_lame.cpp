/*
 * Builds the LAME extended config record and the Layer 3 output format from the input format and
 * the encoder settings, and routes what the library produces. Each EncodedBytes call wraps one
 * encoded block in a stack buffer header and passes it downstream in place of the PCM. FinishFile
 * writes an Info tag, or else a VBR header, into the named file. The library binding is one shared
 * object, loaded on demand.
 */
#include "media/mp3_encoder_lame.h"

#include <cstring>

namespace mmlame {

namespace {

constexpr BE_BOOL Flag(bool Value) { return Value ? -1 : 0; }

// The library's preset numbers in TMMPreset order.
constexpr std::int32_t PresetNumbers[] = {LQP_NOPRESET,     LQP_NORMAL_QUALITY, LQP_LOW_QUALITY,      LQP_HIGH_QUALITY,
                                          LQP_VOICE_QUALITY, LQP_R3MIX,         LQP_VERYHIGH_QUALITY, LQP_STANDARD,
                                          LQP_FAST_STANDARD, LQP_EXTREME,       LQP_FAST_EXTREME,     LQP_INSANE,
                                          LQP_ABR,           LQP_CBR,           LQP_PHONE,            LQP_SW,
                                          LQP_AM,            LQP_FM,            LQP_VOICE,            LQP_RADIO,
                                          LQP_TAPE,          LQP_HIFI,          LQP_CD,               LQP_STUDIO};
// Ties the table's length to the enum, so indexing by preset_'s ordinal in BuildConfig stays in
// range.
static_assert(std::size(PresetNumbers) == static_cast<std::size_t>(TMMPreset::prStudio) + 1);

// The MPEG version whose rates hold Rate: MPEG-1 32, 44.1 and 48 kHz, MPEG-2 half of these,
// MPEG-2.5 a quarter. Asked, when no version has that rate (the library resamples then).
TMMMpegVersion VersionForRate(std::uint32_t Rate, TMMMpegVersion Asked) {
  switch (Rate) {
    // For example 22050 gives v2, and 96000, which no version holds, returns Asked.
    case 32000: case 44100: case 48000: return TMMMpegVersion::v1;
    case 16000: case 22050: case 24000: return TMMMpegVersion::v2;
    case 8000: case 11025: case 12000: return TMMMpegVersion::v25;
    default: return Asked;
  }
}

}  // namespace

TMMEncoderLibrary& LameEncoder() {
  // Built on the first call and shared by every LAME encoder after that.
  static TMMEncoderLibrary Library("LAME_ENC.DLL", true);
  return Library;
}

bool LoadLameEncoder() { return LameEncoder().Load(); }

BE_CONFIG TMMMP3Encoder::BuildConfig(const WAVEFORMATEX& Format) const {
  BE_CONFIG Config;
  std::memset(&Config, 0, sizeof Config);
  Config.dwConfig = BE_CONFIG_LAME;
  BE_CONFIG_EXTENDED& E = Config.format.extended;
  E.dwStructVersion = 1;
  E.dwStructSize = sizeof(BE_CONFIG);
  E.dwSampleRate = Format.nSamplesPerSec;
  // A value of 0 keeps the input rate, as the setter documents.
  E.dwReSampleRate = sampleRate_;
  if (Format.nChannels == 1) {
    E.nMode = BE_MP3_MODE_MONO;
  } else {
    switch (channelMode_) {
      // In auto mode a stereo input at 128 kbit/s or less becomes joint stereo, and above that
      // plain stereo: the default 160 gives stereo.
      case TMMChannelMode::cmAuto: E.nMode = bitrate_ <= 128 ? BE_MP3_MODE_JSTEREO : BE_MP3_MODE_STEREO; break;
      case TMMChannelMode::cmJointStereo: E.nMode = BE_MP3_MODE_JSTEREO; break;
      case TMMChannelMode::cmDualChannel: E.nMode = BE_MP3_MODE_DUALCHANNEL; break;
      // A stereo input stays stereo when mono is asked for.
      case TMMChannelMode::cmStereo:
      case TMMChannelMode::cmMono: E.nMode = BE_MP3_MODE_STEREO; break;
    }
  }
  E.dwBitrate = static_cast<std::uint32_t>(bitrate_);
  E.dwMaxBitrate = static_cast<std::uint32_t>(bitrateMax_);
  E.nPreset = PresetNumbers[static_cast<std::size_t>(preset_)];
  // A version that can't hold the rate the stream is written at would make no valid
  // stream: the version of that rate is taken instead.
  switch (VersionForRate(sampleRate_ != 0 ? sampleRate_ : Format.nSamplesPerSec, mpegVersion_)) {
    // The record numbers the versions 1 for MPEG-1, 0 for MPEG-2 and 2 for MPEG-2.5. With no
    // resample rate, a 22050 Hz input and a v1 setting, 0 is written.
    case TMMMpegVersion::v1: E.dwMpegVersion = 1; break;
    case TMMMpegVersion::v2: E.dwMpegVersion = 0; break;
    case TMMMpegVersion::v25: E.dwMpegVersion = 2; break;
  }
  E.dwPsyModel = 0;
  E.dwEmphasis = 0;
  E.bPrivate = Flag(GetPrivat());
  E.bCRC = Flag(GetCRC());
  E.bCopyright = Flag(GetCopyright());
  E.bOriginal = Flag(GetOriginal());
  E.bWriteVBRHeader = Flag(writeVBRHeader_);
  E.bEnableVBR = Flag(vbrEnabled_);
  E.nVBRQuality = vbrQuality_;
  // The average target is the bit rate setting, and only for the ABR preset or the ABR method;
  // every other case writes 0.
  E.dwVbrAbr_bps =
      preset_ == TMMPreset::prABR || vbrMethod_ == TMMVBRMethod::vbrABR ? static_cast<std::uint32_t>(bitrate_) : 0;
  // Shifted down by one, so vbrNone becomes -1, vbrDefault 0 and vbrABR 4.
  E.nVbrMethod = static_cast<std::int32_t>(vbrMethod_) - 1;
  E.bNoRes = Flag(noBitRes_);
  E.bStrictIso = Flag(strictISO_);
  // Only the low byte is kept: 2 stays 2, and 258 also becomes 2.
  E.nQuality = static_cast<std::uint16_t>(quality_ & 0xFF);
  return Config;
}

TMMMP3WaveFormat TMMMP3Encoder::CreateMP3WaveFormat(const WAVEFORMATEX& Format) const {
  TMMMP3WaveFormat F{};
  F.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3_TAG;
  F.wfx.nChannels = Format.nChannels;
  F.wfx.nSamplesPerSec = Format.nSamplesPerSec;
  // The bit rate setting in kbit/s becomes bytes a second: 160 gives 20000.
  F.wfx.nAvgBytesPerSec = static_cast<DWORD>(static_cast<std::int64_t>(bitrate_) * 1000 / 8);
  F.wfx.nBlockAlign = 1;
  F.wfx.wBitsPerSample = 0;
  F.wfx.cbSize = 12;
  F.wID = 1;
  // The constant-rate flag is left off when VBR is enabled.
  F.fdwFlags = vbrEnabled_ ? 0 : 2;
  const std::int64_t FrameSamples = Format.nSamplesPerSec >= 32000 ? 1152 : 576;
  // Samples per frame times bytes per second, divided by the rate, in 64-bit: 1152 × 20000 / 44100
  // gives 522. Below 32000 Hz a frame holds 576 samples, and a zero rate gives 0 instead of
  // dividing.
  F.nBlockSize = Format.nSamplesPerSec == 0
                     ? 0
                     : static_cast<WORD>(FrameSamples * F.wfx.nAvgBytesPerSec / Format.nSamplesPerSec);
  F.nFramesPerBlock = 1;
  F.nCodecDelay = 0;
  return F;
}

void TMMMP3Encoder::EncodedBytes(std::uint8_t* Data, std::uint32_t Count) {
  // The buffer record is built on the stack: this runs on the sink's worker, an audio
  // thread that must not allocate.
  TMMBufferHeader Header{};
  Header.wh.lpData = reinterpret_cast<char*>(Data);
  // The length is the full output buffer size, while only Count bytes are marked as recorded.
  Header.wh.dwBufferLength = GetOutputBufferSize();
  Header.wh.dwBytesRecorded = Count;
  // Calls TMMDSPComponent's handler directly rather than the encoder base's.
  TMMDSPComponent::BufferReady(&Header.wh);
}

bool TMMMP3Encoder::FinishFile(HBE_STREAM Stream) {
  // Without a file name there is no file to write into, so this counts as success.
  if (GetFileName().empty()) return true;
  TMMEncoderLibrary& Lib = LameEncoder();
  // Each export is called only when the loaded library supplies it, and the Info tag is tried
  // first. Any result code other than success returns false.
  if (Lib.beWriteInfoTag) return Lib.beWriteInfoTag(Stream, GetFileName().c_str()) == BE_ERR_SUCCESSFUL;
  if (Lib.beWriteVBRHeader) return Lib.beWriteVBRHeader(GetFileName().c_str()) == BE_ERR_SUCCESSFUL;
  return true;
}

}  // namespace mmlame
