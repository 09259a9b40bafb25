/*
 * Translates a BE_CONFIG record into LAME encoder settings and then initialises the encoder.
 * ConfigureEncoder dispatches on the record kind to ConfigureBasic or ConfigureExtended. Each
 * first checks the mode and sample rates, then calls ApplyCommon for the shared header and channel
 * settings, then sets its own bit-rate and quality options. The extended path can then layer VBR
 * settings and a preset on top, and it restores the output rate afterwards. Both paths fill
 * EncoderSetup, and ConfigureEncoder uses that to choose whether LAME reserves a tag frame before
 * lame_init_params fixes the parameters.
 */
#include "outside/mp3enc/lame_settings.h"

#include <cstddef>

namespace {

// Accepts the nine rates of MPEG-1, MPEG-2 and MPEG-2.5 layer 3, so a rate outside the list is
// refused before LAME could resample to a nearby one.
bool IsMpegRate(uint32_t Rate) {
  switch (Rate) {
    case 8000: case 11025: case 12000:
    case 16000: case 22050: case 24000:
    case 32000: case 44100: case 48000:
      return true;
    default:
      return false;
  }
}

// The range check is inclusive at both ends, so the mono value itself passes.
bool IsMode(int32_t Mode) { return Mode >= BE_MP3_MODE_STEREO && Mode <= BE_MP3_MODE_MONO; }

MPEG_mode ToLameMode(int32_t Mode) {
  switch (Mode) {
    case BE_MP3_MODE_JSTEREO: return JOINT_STEREO;
    case BE_MP3_MODE_DUALCHANNEL: return DUAL_CHANNEL;
    case BE_MP3_MODE_MONO: return MONO;
    // The default covers plain stereo and any other value IsMode let through.
    default: return STEREO;
  }
}

void ApplyCommon(lame_t Lame, uint32_t Rate, int32_t Mode, BE_BOOL Private, BE_BOOL Crc,
                 BE_BOOL Copyright, BE_BOOL Original) {
  // The channel count follows only the mode: mono gives 1 and every other mode, dual channel
  // included, gives 2.
  const int Channels = Mode == BE_MP3_MODE_MONO ? 1 : 2;
  lame_set_num_channels(Lame, Channels);
  lame_set_in_samplerate(Lame, static_cast<int>(Rate));
  lame_set_mode(Lame, ToLameMode(Mode));
  lame_set_extension(Lame, Private != 0);
  lame_set_error_protection(Lame, Crc != 0);
  lame_set_copyright(Lame, Copyright != 0);
  lame_set_original(Lame, Original != 0);
  // Emphasis is always cleared; neither record kind is read for it here.
  lame_set_emphasis(Lame, 0);
}

// The mean rate of ABR. Callers fill the field with kbit/s although its name says bit/s;
// both are accepted, told apart by size (no MP3 runs at 8 Mbit/s).
int AbrKbps(const BE_CONFIG_EXTENDED& Ext) {
  // Example: 128000 becomes 128, 128 stays 128, and 0 falls back to dwBitrate. A value from 1 to
  // 7999 is taken as kbit/s unchanged.
  uint32_t Value = Ext.dwVbrAbr_bps;
  if (Value >= 8000) Value /= 1000;
  if (Value == 0) Value = Ext.dwBitrate;
  return static_cast<int>(Value);
}

void UseVbrMethod(lame_t Lame, const BE_CONFIG_EXTENDED& Ext) {
  // VBR_METHOD_OLD selects vbr_rh and ABR selects vbr_abr with a mean rate. Every other method
  // selects vbr_mtrh.
  switch (Ext.nVbrMethod) {
    case VBR_METHOD_OLD:
      lame_set_VBR(Lame, vbr_rh);
      break;
    case VBR_METHOD_ABR:
      lame_set_VBR(Lame, vbr_abr);
      lame_set_VBR_mean_bitrate_kbps(Lame, AbrKbps(Ext));
      break;
    default:
      lame_set_VBR(Lame, vbr_mtrh);
      break;
  }
  // The quality is clamped to 0..9: for example, -3 becomes 0 and 12 becomes 9.
  int VbrQuality = Ext.nVBRQuality;
  if (VbrQuality < 0) VbrQuality = 0;
  if (VbrQuality > 9) VbrQuality = 9;
  lame_set_VBR_q(Lame, VbrQuality);
  // The minimum holds for silent frames too.
  if (Ext.dwBitrate != 0) {
    lame_set_VBR_min_bitrate_kbps(Lame, static_cast<int>(Ext.dwBitrate));
    lame_set_VBR_hard_min(Lame, 1);
  }
  // A zero maximum leaves LAME's own ceiling in place.
  if (Ext.dwMaxBitrate != 0)
    lame_set_VBR_max_bitrate_kbps(Lame, static_cast<int>(Ext.dwMaxBitrate));
}

// The bit-rate presets name a kind of material; here they choose a constant bit rate only,
// never an output rate or channel count, which the caller has already fixed.
int PresetBitrate(int32_t Preset) {
  switch (Preset) {
    case LQP_PHONE: return 16;
    case LQP_SW: return 24;
    case LQP_AM: return 40;
    case LQP_FM: return 112;
    case LQP_VOICE: return 56;
    case LQP_RADIO: return 112;
    case LQP_TAPE: return 112;
    case LQP_HIFI: return 160;
    case LQP_CD: return 192;
    case LQP_STUDIO: return 256;
    // Zero marks a preset with no bit rate here, and ApplyPreset reports it as unknown.
    default: return 0;
  }
}

// False for a preset number the interface does not have.
bool ApplyPreset(lame_t Lame, const BE_CONFIG_EXTENDED& Ext) {
  // Runs after any VBR setup, so a preset that sets the VBR mode or bit rate overrides what
  // UseVbrMethod chose. The quality-only presets leave it in place.
  switch (Ext.nPreset) {
    case LQP_NOPRESET: return true;
    case LQP_NORMAL_QUALITY: lame_set_quality(Lame, 5); return true;
    case LQP_LOW_QUALITY: lame_set_quality(Lame, 7); return true;
    case LQP_HIGH_QUALITY: lame_set_quality(Lame, 2); return true;
    case LQP_VOICE_QUALITY:
      lame_set_quality(Lame, 5);
      lame_set_lowpassfreq(Lame, 12000);
      return true;
    case LQP_VERYHIGH_QUALITY: lame_set_quality(Lame, 0); return true;
    case LQP_R3MIX: lame_set_preset(Lame, R3MIX); return true;
    case LQP_STANDARD: lame_set_preset(Lame, STANDARD); return true;
    case LQP_FAST_STANDARD: lame_set_preset(Lame, STANDARD_FAST); return true;
    case LQP_EXTREME: lame_set_preset(Lame, EXTREME); return true;
    case LQP_FAST_EXTREME: lame_set_preset(Lame, EXTREME_FAST); return true;
    case LQP_INSANE: lame_set_preset(Lame, INSANE); return true;
    case LQP_ABR:
      lame_set_VBR(Lame, vbr_abr);
      lame_set_VBR_mean_bitrate_kbps(Lame, AbrKbps(Ext));
      return true;
    case LQP_CBR:
      lame_set_VBR(Lame, vbr_off);
      lame_set_brate(Lame, static_cast<int>(Ext.dwBitrate));
      return true;
    default: {
      const int Kbps = PresetBitrate(Ext.nPreset);
      if (Kbps == 0) return false;
      lame_set_VBR(Lame, vbr_off);
      lame_set_brate(Lame, Kbps);
      return true;
    }
  }
}

BE_ERR ConfigureExtended(lame_t Lame, const BE_CONFIG_EXTENDED& Ext, EncoderSetup& Setup) {
  // The smallest record size read here covers the fields up to and including the 2-byte nQuality.
  // A shorter or version-0 record is refused before any of its fields are used.
  constexpr uint32_t UsedSize = offsetof(BE_CONFIG, format.extended.nQuality) + 2;
  if (Ext.dwStructVersion < 1 || Ext.dwStructSize < UsedSize) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  if (!IsMode(Ext.nMode) || !IsMpegRate(Ext.dwSampleRate)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // A zero resample rate means "encode at the input rate"; for example, 44100 in and 0 out gives
  // 44100 out.
  const uint32_t OutRate = Ext.dwReSampleRate != 0 ? Ext.dwReSampleRate : Ext.dwSampleRate;
  if (!IsMpegRate(OutRate)) return BE_ERR_INVALID_FORMAT_PARAMETERS;

  ApplyCommon(Lame, Ext.dwSampleRate, Ext.nMode, Ext.bPrivate, Ext.bCRC, Ext.bCopyright,
              Ext.bOriginal);
  lame_set_out_samplerate(Lame, static_cast<int>(OutRate));
  lame_set_brate(Lame, static_cast<int>(Ext.dwBitrate));
  // Only the low byte carries the quality; callers leave the high byte 0.
  lame_set_quality(Lame, (Ext.nQuality & 0xFF) > 9 ? 9 : (Ext.nQuality & 0xFF));
  lame_set_disable_reservoir(Lame, Ext.bNoRes != 0);
  lame_set_strict_ISO(Lame, Ext.bStrictIso != 0);
  // VBR is applied only when it is enabled and a method is named; otherwise the constant bit rate
  // set above stands.
  if (Ext.bEnableVBR != 0 && Ext.nVbrMethod != VBR_METHOD_NONE) UseVbrMethod(Lame, Ext);
  if (!ApplyPreset(Lame, Ext)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  // A preset may not move the output rate the caller states in its file headers.
  lame_set_out_samplerate(Lame, static_cast<int>(OutRate));
  // Only the extended record can ask for a tag frame.
  Setup.WritesTagFrame = Ext.bWriteVBRHeader != 0;
  Setup.Channels = Ext.nMode == BE_MP3_MODE_MONO ? 1 : 2;
  return BE_ERR_SUCCESSFUL;
}

BE_ERR ConfigureBasic(lame_t Lame, const BE_CONFIG_BASIC& Basic, EncoderSetup& Setup) {
  // A zero bit rate is refused here; the extended record has no such check.
  if (!IsMode(Basic.byMode) || !IsMpegRate(Basic.dwSampleRate) || Basic.wBitrate == 0)
    return BE_ERR_INVALID_FORMAT_PARAMETERS;
  ApplyCommon(Lame, Basic.dwSampleRate, Basic.byMode, Basic.bPrivate, Basic.bCRC,
              Basic.bCopyright, Basic.bOriginal);
  // The basic record has no resample field, so output and input rates are equal.
  lame_set_out_samplerate(Lame, static_cast<int>(Basic.dwSampleRate));
  lame_set_brate(Lame, Basic.wBitrate);
  // Callers of the basic record never write a tag back, so no placeholder frame is left in
  // their files.
  Setup.WritesTagFrame = false;
  Setup.Channels = Basic.byMode == BE_MP3_MODE_MONO ? 1 : 2;
  return BE_ERR_SUCCESSFUL;
}

}  // namespace

BE_ERR ConfigureEncoder(lame_t Lame, const BE_CONFIG& Config, EncoderSetup& Setup) {
  BE_ERR Result;
  // The record kind decides which union member is read; an unknown kind reads neither.
  switch (Config.dwConfig) {
    case BE_CONFIG_MP3: Result = ConfigureBasic(Lame, Config.format.basic, Setup); break;
    case BE_CONFIG_LAME: Result = ConfigureExtended(Lame, Config.format.extended, Setup); break;
    default: return BE_ERR_INVALID_FORMAT;
  }
  if (Result != BE_ERR_SUCCESSFUL) return Result;
  // The tag-frame choice and the ID3 setting are made before lame_init_params, which runs last so
  // that it sees every setting above.
  lame_set_bWriteVbrTag(Lame, Setup.WritesTagFrame);
  // Automatic ID3 writing is turned off, so no ID3 tag is added to the encoded output.
  lame_set_write_id3tag_automatic(Lame, 0);
  if (lame_init_params(Lame) < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
  return BE_ERR_SUCCESSFUL;
}
