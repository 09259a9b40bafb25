/*
 * Decodes Microsoft ADPCM blocks and two variants of 4-bit step-index codes into PCM, and checks
 * and describes MS ADPCM formats. DecodeMsAdpcm keeps no state between calls: each block carries
 * its own per-channel header, and the output is 8- or 16-bit little-endian PCM. The step-index
 * decoders write 16-bit samples and keep each channel's step index and last sample in a
 * TADPCMState, so consecutive calls continue one stream. Variant A adds a precomputed table
 * difference that wraps at 16 bits, while variant B computes the difference and saturates the
 * sample; the two also lay out stereo bytes differently.
 */
#include "media/adpcm_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/pcm.h"
#include "platform/acm/ima_adpcm.h"
#include "platform/win/byte_order.h"

// These are the seven coefficient pairs an MS ADPCM format must carry, in this order, for
// IsMsAdpcmFormat to accept it; each block's predictor byte indexes them.
const ADPCMCOEFSET MsAdpcmCoefficients[7] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                             {240, 0}, {460, -208}, {392, -232}};
// Indexed by the raw 4-bit code; after each sample, a channel's delta is scaled by the entry
// divided by 256.
const std::int32_t MsAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                            768, 614, 512, 409, 307, 230, 230, 230};

namespace {

// Per channel: one predictor byte, then a 16-bit delta, a first sample and a second sample, with
// each field stored for all channels in turn.
constexpr int kHeaderBytesPerChannel = 7;
// Keeps delta * 768 (the largest adaptation) inside 32 bits on corrupt input; valid
// streams stay far below it.
constexpr std::int64_t kMaxDelta = 0x7FFFFFFF / 768;

// Decoder A's differences: (2m + 1) * step / 8 rounded, as signed 16-bit values, with the
// two low rows as the format defines them.
struct DifferenceTableA {
  std::array<std::array<std::int16_t, 8>, 89> rows{};
  DifferenceTableA() {
    for (int i = 0; i < 89; ++i) {
      for (int m = 0; m < 8; ++m) {
        // m runs from 0 to 7, so the factor runs from 1/8 to 15/8 of the step. Masking to 16 bits
        // keeps the low bits of any value past the int16 range, stored as its signed equivalent.
        const long v = std::lround((2.0 * m + 1.0) * ImaAdpcmStepSizes[i] / 8.0);
        rows[i][m] = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
      }
    }
    rows[0] = {0, 2, 4, 6, 8, 10, 12, 13};
    rows[8] = {1, 5, 9, 13, 17, 21, 25, 29};
  }
};

const DifferenceTableA& TableA() {
  // The table is built once, on the first call; a C++ local static is initialised only once even
  // if several threads reach it together.
  static const DifferenceTableA table;
  return table;
}

std::int16_t ReadI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetLE16(p)); }

std::int32_t Limit16(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

void PutSample(std::uint8_t*& out, std::int32_t s, int bytesPerSample) {
  // Eight-bit output is offset binary: -32768 maps to 0, 0 to 128 and 32767 to 255. Division
  // truncates toward zero, so -1 also maps to 128.
  if (bytesPerSample == 1) {
    *out++ = static_cast<std::uint8_t>(s / 256 + 128);
  } else {
    PutLE16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
    out += 2;
  }
}

// Reads the extended header, which is valid only for formats IsMsAdpcmFormat accepted, since that
// check makes sure cbSize covers the field.
WORD SamplesPerBlock(const WAVEFORMATEX* f) { return reinterpret_cast<const ADPCMWAVEFORMAT*>(f)->wSamplesPerBlock; }

// Applies the adjustment for a magnitude from 0 to 7 and keeps the index inside the 89-entry step
// table.
int NextIndex(int index, int magnitude) { return std::clamp(index + ImaAdpcmIndexAdjust[magnitude], 0, 88); }

std::int16_t StepA(TADPCMChannelState& ch, int code) {
  const int m = code & 7;
  int d = TableA().rows[ch.StepIndex][m];
  if ((code & 8) != 0) d = -d;
  // Decoder A adds the table difference and wraps at 16 bits: 32760 + 20 becomes -32756.
  ch.Sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(ch.Sample + d));
  ch.StepIndex = static_cast<std::int16_t>(NextIndex(ch.StepIndex, m));
  return ch.Sample;
}

std::int16_t StepB(TADPCMChannelState& ch, int code) {
  const int m = code & 7;
  // Decoder B computes the difference directly, capped at 32767, and saturates the sample: 32760 +
  // 20 stays 32767.
  int d = std::min(32767, (2 * m + 1) * ImaAdpcmStepSizes[ch.StepIndex] / 8);
  if ((code & 8) != 0) d = -d;
  ch.Sample = static_cast<std::int16_t>(Limit16(static_cast<std::int64_t>(ch.Sample) + d));
  ch.StepIndex = static_cast<std::int16_t>(NextIndex(ch.StepIndex, m));
  return ch.Sample;
}

// The state as read at the start of a call: a step index out of range (a state filled in
// by hand) starts from the nearest valid one.
TADPCMChannelState Load(const TADPCMChannelState& s) {
  TADPCMChannelState c = s;
  c.StepIndex = static_cast<std::int16_t>(std::clamp<int>(c.StepIndex, 0, 88));
  return c;
}

}  // namespace

std::int16_t StepIndexDifferenceA(int StepIndex, int Magnitude) {
  // The index is clamped and the magnitude masked to 0..7, so any arguments read inside the table.
  return TableA().rows[std::clamp(StepIndex, 0, 88)][Magnitude & 7];
}

bool IsMsAdpcmFormat(const WAVEFORMATEX* Format) {
  if (Format == nullptr || Format->wFormatTag != WAVE_FORMAT_ADPCM) return false;
  if (Format->nChannels < 1 || Format->nChannels > 4 || Format->wBitsPerSample != 4) return false;
  // cbSize must cover the ADPCM fields, through the coefficient array, before any of them is read.
  if (Format->cbSize < sizeof(ADPCMWAVEFORMAT) - sizeof(WAVEFORMATEX)) return false;
  const auto* f = reinterpret_cast<const ADPCMWAVEFORMAT*>(Format);
  if (f->wNumCoef != 7) return false;
  for (int i = 0; i < 7; ++i) {
    if (f->aCoef[i].iCoef1 != MsAdpcmCoefficients[i].iCoef1 || f->aCoef[i].iCoef2 != MsAdpcmCoefficients[i].iCoef2) {
      return false;
    }
  }
  const std::int64_t channels = Format->nChannels;
  const std::int64_t header = kHeaderBytesPerChannel * channels;
  if (Format->nBlockAlign < header || f->wSamplesPerBlock < 2) return false;
  // A block holds two header samples plus two codes per byte, shared across the channels: mono
  // with nBlockAlign 256 allows at most (256 - 7) × 2 + 2 = 500 samples per block.
  return f->wSamplesPerBlock <= (Format->nBlockAlign - header) * 2 / channels + 2;
}

bool SuggestMsAdpcmFormat(const WAVEFORMATEX* Source, WAVEFORMATEX& Dest, int Bits, int Rate, int Channels) {
  if (!IsMsAdpcmFormat(Source)) return false;
  // Zero or negative arguments keep the source's channels and rate, and give 16 bits.
  const WORD bits = static_cast<WORD>(Bits > 0 ? Bits : 16);
  const WORD channels = static_cast<WORD>(Channels > 0 ? Channels : Source->nChannels);
  const DWORD rate = Rate > 0 ? static_cast<DWORD>(Rate) : Source->nSamplesPerSec;
  MakePcmFormat(Dest, bits, channels, rate);
  return true;
}

std::int64_t MsAdpcmBlockOutputBytes(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest) {
  const std::int64_t bytesPerSample = Dest->wBitsPerSample == 8 ? 1 : 2;
  // Example: 500 samples per block, stereo and 16-bit give 2000 bytes per block.
  return static_cast<std::int64_t>(SamplesPerBlock(Source)) * Source->nChannels * bytesPerSample;
}

std::int64_t DecodeMsAdpcm(const WAVEFORMATEX* Source, const WAVEFORMATEX* Dest, const void* Input,
                           std::int64_t InputBytes, void* Output, std::int64_t OutputCapacity) {
  if (!IsMsAdpcmFormat(Source) || Dest == nullptr || Input == nullptr || Output == nullptr) return 0;
  const int channels = Source->nChannels;
  const std::int64_t header = kHeaderBytesPerChannel * channels;
  const std::int64_t align = Source->nBlockAlign;
  const std::int64_t spb = SamplesPerBlock(Source);
  const int bytesPerSample = Dest->wBitsPerSample == 8 ? 1 : 2;
  const std::int64_t frameBytes = static_cast<std::int64_t>(channels) * bytesPerSample;
  const auto* in = static_cast<const std::uint8_t*>(Input);
  auto* out = static_cast<std::uint8_t*>(Output);
  std::int64_t remaining = InputBytes;
  std::int64_t written = 0;

  // A trailing piece shorter than a header is left undecoded.
  while (remaining >= header) {
    const std::int64_t blockBytes = std::min(align, remaining);
    // A short last block yields only what its bytes hold: mono with 100 bytes gives 2 + 93 × 2 =
    // 188 frames, capped at wSamplesPerBlock.
    const std::int64_t blockFrames = std::min(spb, 2 + (blockBytes - header) * 2 / channels);
    // Frames are also limited by the free output space; with none free, decoding ends.
    const std::int64_t frames = std::min(blockFrames, (OutputCapacity - written) / frameBytes);
    if (frames <= 0) break;
    bool valid = true;
    // A predictor index outside the coefficient table turns the whole block into silence (128 for
    // 8-bit, 0 for 16-bit) instead of reading past the table.
    for (int c = 0; c < channels; ++c) valid = valid && in[c] < 7;
    if (!valid) {
      const std::int64_t n = frames * frameBytes;
      if (bytesPerSample == 1) {
        std::memset(out, 128, static_cast<size_t>(n));
      } else {
        std::memset(out, 0, static_cast<size_t>(n));
      }
      out += n;
    } else {
      std::int32_t coef1[4];
      std::int32_t coef2[4];
      std::int64_t delta[4];
      std::int32_t s1[4];
      std::int32_t s2[4];
      for (int c = 0; c < channels; ++c) {
        coef1[c] = MsAdpcmCoefficients[in[c]].iCoef1;
        coef2[c] = MsAdpcmCoefficients[in[c]].iCoef2;
        delta[c] = ReadI16(in + channels + 2 * c);
        s1[c] = ReadI16(in + 3 * channels + 2 * c);
        s2[c] = ReadI16(in + 5 * channels + 2 * c);
      }
      // The header's second sample is output first, then its first sample, before any coded
      // sample.
      for (int c = 0; c < channels; ++c) PutSample(out, s2[c], bytesPerSample);
      if (frames >= 2) {
        for (int c = 0; c < channels; ++c) PutSample(out, s1[c], bytesPerSample);
      }
      const std::uint8_t* codes = in + header;
      std::int64_t k = 0;
      // Codes run across the channels frame by frame, two to a byte with the high nibble first; k
      // counts codes over the whole block.
      for (std::int64_t f = 2; f < frames; ++f) {
        for (int c = 0; c < channels; ++c, ++k) {
          const int nibble = (k & 1) == 0 ? codes[k >> 1] >> 4 : codes[k >> 1] & 0x0F;
          // The nibble acts as a signed code from -8 to 7 in the prediction, but it indexes the
          // adaptation table unsigned.
          const int code = nibble >= 8 ? nibble - 16 : nibble;
          const std::int64_t predicted = (static_cast<std::int64_t>(s1[c]) * coef1[c] +
                                          static_cast<std::int64_t>(s2[c]) * coef2[c]) >> 8;
          const std::int32_t sample = Limit16(predicted + code * delta[c]);
          // Delta never falls below 16 and never rises above kMaxDelta, so the next product stays
          // in range.
          delta[c] = std::clamp<std::int64_t>((MsAdpcmAdaptation[nibble] * delta[c]) >> 8, 16, kMaxDelta);
          s2[c] = s1[c];
          s1[c] = sample;
          PutSample(out, sample, bytesPerSample);
        }
      }
    }
    written += frames * frameBytes;
    // A block cut short by the output capacity ends the call; the return value gives only the
    // bytes written, not where the input stopped.
    if (frames < blockFrames) break;
    in += blockBytes;
    remaining -= blockBytes;
  }
  return written;
}

namespace {

// Keeps what a call leaves of a channel for the next call.
void Keep(TADPCMChannelState& Kept, const TADPCMChannelState& Channel) {
  // Only the step index and the sample carry over between calls.
  Kept.StepIndex = Channel.StepIndex;
  Kept.Sample = Channel.Sample;
}

// One channel: two codes a byte, the high nibble first.
template <std::int16_t (*Step)(TADPCMChannelState&, int)>
std::int64_t DecodeMono(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output, const std::uint8_t* Input) {
  TADPCMChannelState ch = Load(State.Channel[0]);
  for (std::int64_t i = 0; i < InputBytes; ++i) {
    *Output++ = Step(ch, Input[i] >> 4);
    *Output++ = Step(ch, Input[i] & 0x0F);
  }
  Keep(State.Channel[0], ch);
  // Each input byte gives two 16-bit samples, so four output bytes; Output must hold 2 ×
  // InputBytes samples.
  return InputBytes > 0 ? InputBytes * 4 : 0;
}

// Two channels, one byte a frame: one nibble for the left channel, the other for the
// right. PairSwapped reads the bytes in the order 1, 0, 3, 2, ...; an odd last byte has
// no partner and stays in place.
template <std::int16_t (*Step)(TADPCMChannelState&, int), bool HighNibbleLeft, bool PairSwapped>
std::int64_t DecodeStereo(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                          const std::uint8_t* Input) {
  TADPCMChannelState left = Load(State.Channel[0]);
  TADPCMChannelState right = Load(State.Channel[1]);
  for (std::int64_t i = 0; i < InputBytes; ++i) {
    // Example: with five bytes, PairSwapped reads them in the order 1, 0, 3, 2, 4.
    const std::int64_t j = PairSwapped && (i ^ 1) < InputBytes ? (i ^ 1) : i;
    const int high = Input[j] >> 4;
    const int low = Input[j] & 0x0F;
    *Output++ = Step(left, HighNibbleLeft ? high : low);
    *Output++ = Step(right, HighNibbleLeft ? low : high);
  }
  Keep(State.Channel[0], left);
  Keep(State.Channel[1], right);
  return InputBytes > 0 ? InputBytes * 4 : 0;
}

}  // namespace

std::int64_t DecodeStepIndexMonoA(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                  const std::uint8_t* Input) {
  return DecodeMono<StepA>(State, InputBytes, Output, Input);
}

std::int64_t DecodeStepIndexStereoA(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                    const std::uint8_t* Input) {
  // Variant A: the low nibble is the left channel, and bytes are read in order.
  return DecodeStereo<StepA, /*HighNibbleLeft=*/false, /*PairSwapped=*/false>(State, InputBytes, Output, Input);
}

std::int64_t DecodeStepIndexMonoB(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                  const std::uint8_t* Input) {
  return DecodeMono<StepB>(State, InputBytes, Output, Input);
}

std::int64_t DecodeStepIndexStereoB(TADPCMState& State, std::int64_t InputBytes, std::int16_t* Output,
                                    const std::uint8_t* Input) {
  // Variant B: the high nibble is the left channel, and bytes are read in swapped pairs.
  return DecodeStereo<StepB, /*HighNibbleLeft=*/true, /*PairSwapped=*/true>(State, InputBytes, Output, Input);
}
