/*
 * Picks the conversion for a pair of formats. PCM to PCM goes to PcmConverter, a codec tag to PCM
 * goes to a block decoder, and PCM to a codec tag goes to a block encoder. MakeCodec builds the
 * codec from the record on the non-PCM side, and the PCM side supplies the sample size.
 */
#include "platform/acm/converter.h"

#include <new>

#include "platform/acm/block_codec.h"
#include "platform/acm/g711.h"
#include "platform/acm/ima_adpcm.h"
#include "platform/acm/ms_adpcm.h"
#include "platform/acm/msacm.h"
#include "platform/acm/pcm_converter.h"

namespace {

std::unique_ptr<BlockCodec> MakeCodec(const WAVEFORMATEX& Format) {
  switch (Format.wFormatTag) {
    case WAVE_FORMAT_MS_ADPCM:
      return MakeMsAdpcmCodec(Format);
    case WAVE_FORMAT_IMA_ADPCM:
      return MakeImaAdpcmCodec(Format);
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      return MakeG711Codec(Format);
  }
  return nullptr;
}

}  // namespace

// PCM to PCM is always accepted, with rate, channels and bits free to differ. A codec pairs only
// with PCM of the same channels and rate, and two codec tags never pair. For example, IMA ADPCM
// 22050 Hz stereo to PCM 22050 Hz stereo 8-bit passes, but to PCM 44100 Hz it does not.
bool AcmCanConvert(const WAVEFORMATEX& Source, const WAVEFORMATEX& Dest) {
  const bool SourcePcm = Source.wFormatTag == WAVE_FORMAT_PCM;
  const bool DestPcm = Dest.wFormatTag == WAVE_FORMAT_PCM;
  if (SourcePcm && DestPcm) return true;
  // A codec works between its own tag and PCM, at its own rate and channels.
  return SourcePcm != DestPcm && Source.nChannels == Dest.nChannels && Source.nSamplesPerSec == Dest.nSamplesPerSec;
}

std::unique_ptr<AcmConverter> CreateAcmConverter(const WAVEFORMATEX& Source, const WAVEFORMATEX& Dest,
                                                 bool NonRealTime) {
  // An allocation failure is returned as null, which acmStreamOpen reports as MMSYSERR_NOMEM.
  try {
    if (Source.wFormatTag == WAVE_FORMAT_PCM && Dest.wFormatTag == WAVE_FORMAT_PCM)
      return std::make_unique<PcmConverter>(Source, Dest, NonRealTime);
    if (Dest.wFormatTag == WAVE_FORMAT_PCM)
      return std::make_unique<BlockDecodeConverter>(MakeCodec(Source), Dest.wBitsPerSample);
    return std::make_unique<BlockEncodeConverter>(MakeCodec(Dest), Source.wBitsPerSample);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
