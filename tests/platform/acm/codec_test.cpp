/*
 * Tests the codecs on their own. The G.711 companders are checked at known codes, for round trips
 * over all 256 codes and for monotonic decoding. Hand-built IMA and two-channel-header ADPCM
 * blocks (tag 2) are decoded through the stream layer and checked sample by sample. All four
 * codecs are run through an encode and decode of a two-tone signal whose signal-to-noise ratio
 * must stay above a fixed bound. Decoding always goes through Convert to 16-bit PCM at the codec's
 * own rate and channels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "acm_fixtures.h"
#include "platform/acm/g711.h"

using namespace acmtest;

namespace {

TEST(AcmG711, KnownCodesOfTheStandard) {
  // A-law has no zero code: zero encodes to 0xD5, which decodes to 8. The full-scale ends decode
  // to plus and minus 32256, not 32767.
  EXPECT_EQ(LinearToALaw(0), 0xD5);
  EXPECT_EQ(ALawToLinear(0xD5), 8);
  EXPECT_EQ(ALawToLinear(0x55), -8);
  EXPECT_EQ(LinearToALaw(32767), 0xAA);
  EXPECT_EQ(ALawToLinear(0xAA), 32256);
  EXPECT_EQ(LinearToALaw(-32768), 0x2A);
  EXPECT_EQ(ALawToLinear(0x2A), -32256);
  EXPECT_EQ(LinearToMuLaw(0), 0xFF);
  EXPECT_EQ(MuLawToLinear(0xFF), 0);
  EXPECT_EQ(MuLawToLinear(0x7F), 0);
  EXPECT_EQ(LinearToMuLaw(32767), 0x80);
  EXPECT_EQ(MuLawToLinear(0x80), 32124);
  EXPECT_EQ(LinearToMuLaw(-32768), 0x00);
  EXPECT_EQ(MuLawToLinear(0x00), -32124);
}

TEST(AcmG711, EveryCodeEncodesBackToItself) {
  for (int Code = 0; Code < 256; ++Code) {
    EXPECT_EQ(LinearToALaw(ALawToLinear(static_cast<BYTE>(Code))), Code);
    // 0x7F is mu-law's negative zero: it decodes to 0, which encodes as 0xFF.
    if (Code != 0x7F) {
      EXPECT_EQ(LinearToMuLaw(MuLawToLinear(static_cast<BYTE>(Code))), Code);
    }
  }
}

TEST(AcmG711, LargerSamplesNeverGetSmallerCodesValues) {
  // Steps of 7 cover the whole int16 range. The S + 7 <= 32767 bound keeps both casts in range.
  for (int S = -32768; S + 7 <= 32767; S += 7) {
    ASSERT_LE(ALawToLinear(LinearToALaw(static_cast<std::int16_t>(S))),
              ALawToLinear(LinearToALaw(static_cast<std::int16_t>(S + 7))));
    ASSERT_LE(MuLawToLinear(LinearToMuLaw(static_cast<std::int16_t>(S))),
              MuLawToLinear(LinearToMuLaw(static_cast<std::int16_t>(S + 7))));
  }
}

// A codec format with a hand-chosen block size.
Bytes Ima(DWORD Rate, WORD Channels, WORD BlockAlign) {
  Bytes F = Format(0x11, Rate, Channels);
  auto* W = reinterpret_cast<IMAADPCMWAVEFORMAT*>(F.data());
  W->wfx.nBlockAlign = BlockAlign;
  // Each channel has a 4-byte header that holds one sample, and every later byte holds two 4-bit
  // codes. For 8 bytes mono: (8 - 4) * 8 / 4 + 1 = 9 samples; for 16 bytes stereo: (16 - 8) * 8 /
  // 8 + 1 = 9 frames.
  W->wSamplesPerBlock = static_cast<WORD>((BlockAlign - 4 * Channels) * 8 / (4 * Channels) + 1);
  return F;
}
Bytes MsAdpcm(DWORD Rate, WORD Channels, WORD BlockAlign) {
  Bytes F = Format(2, Rate, Channels);
  auto* W = reinterpret_cast<MSADPCMWAVEFORMAT*>(F.data());
  W->wfx.nBlockAlign = BlockAlign;
  // Each channel has a 7-byte header that holds two samples, and every later byte holds two codes.
  // For 9 bytes mono: (9 - 7) * 2 / 1 + 2 = 6; for 16 bytes stereo: (16 - 14) * 2 / 2 + 2 = 4
  // frames, 8 samples.
  W->wSamplesPerBlock = static_cast<WORD>((BlockAlign - 7 * Channels) * 2 / Channels + 2);
  return F;
}

std::vector<std::int16_t> Decode(const Bytes& CodecFormat, const Bytes& Block) {
  const WAVEFORMATEX& F = *Wfx(CodecFormat);
  // Block is converted in a single piece, so a block shorter than nBlockAlign is handled by the
  // end-of-stream path.
  return Samples16(Convert(CodecFormat, Format(1, F.nSamplesPerSec, F.nChannels, 16), Block, Block.size()).Output);
}

TEST(AcmImaAdpcm, HandBuiltMonoBlockDecodesStepByStep) {
  // Header: 1000, step index 0; codes (low nibble first) 7 7 F 0 8 1 2 4.
  const Bytes Block = {0xE8, 0x03, 0x00, 0x00, 0x77, 0x0F, 0x18, 0x42};
  // Nine samples: the header's 1000, then one for each of the eight codes.
  EXPECT_EQ(Decode(Ima(8000, 1, 8), Block),
            (std::vector<std::int16_t>{1000, 1011, 1041, 978, 987, 979, 1001, 1034, 1090}));
}

TEST(AcmImaAdpcm, StereoBlockTakesOneWordPerChannelInTurn) {
  const Bytes Block = {0xE8, 0x03, 0x00, 0x00, 0xFB, 0xFF, 0x00, 0x00,  // headers: 1000 and -5
                       0x77, 0x0F, 0x18, 0x42,                          // left codes
                       0x00, 0x00, 0x00, 0x00};                         // right codes
  const std::vector<std::int16_t> Left = {1000, 1011, 1041, 978, 987, 979, 1001, 1034, 1090};
  // Left repeats the mono test's samples. The right channel stays at its header's -5 for every
  // frame.
  const auto Decoded = Decode(Ima(8000, 2, 16), Block);
  ASSERT_EQ(Decoded.size(), 18u);
  for (std::size_t I = 0; I < 9; ++I) {
    EXPECT_EQ(Decoded[2 * I], Left[I]) << I;
    EXPECT_EQ(Decoded[2 * I + 1], -5) << I;
  }
}

TEST(AcmMsAdpcm, HandBuiltMonoBlockDecodesStepByStep) {
  // Predictor 1 (512, -256), delta 16, second sample 110, first sample 100; codes 1 2 F 7.
  const Bytes Block = {0x01, 0x10, 0x00, 0x6E, 0x00, 0x64, 0x00, 0x12, 0xF7};
  EXPECT_EQ(Decode(MsAdpcm(8000, 1, 9), Block), (std::vector<std::int16_t>{100, 110, 136, 194, 236, 390}));
}

TEST(AcmMsAdpcm, StereoBlockAlternatesChannelsHighNibbleFirst) {
  // Predictors 0 (256, 0) and 2 (0, 0); deltas 16 and 20; second samples 10, -10; first 5, -5.
  const Bytes Block = {0x00, 0x02, 0x10, 0x00, 0x14, 0x00, 0x0A, 0x00, 0xF6, 0xFF, 0x05, 0x00, 0xFB, 0xFF,
                       0x1F, 0x20};
  EXPECT_EQ(Decode(MsAdpcm(8000, 2, 16), Block), (std::vector<std::int16_t>{5, -5, 10, -10, 26, -20, 58, 0}));
}

TEST(AcmMsAdpcm, APredictorOutsideTheTableDecodesAsSilence) {
  // Predictor index 7 is one past the seven coefficient pairs the format lists, and the whole
  // block decodes as zeros.
  const Bytes Block = {0x07, 0x10, 0x00, 0x6E, 0x00, 0x64, 0x00, 0x12, 0xF7};
  EXPECT_EQ(Decode(MsAdpcm(8000, 1, 9), Block), (std::vector<std::int16_t>(6, 0)));
}

// Returns reference power over error power in dB, taken over Reference's length only, so a longer
// padded Decoded is allowed. Noise is floored at 1, so identical signals give a finite value.
// Example: error power one thousandth of the signal gives 30 dB.
double SnrDb(const std::vector<std::int16_t>& Reference, const std::vector<std::int16_t>& Decoded) {
  double Signal = 0, Noise = 0;
  for (std::size_t I = 0; I < Reference.size(); ++I) {
    Signal += double(Reference[I]) * Reference[I];
    Noise += (double(Decoded[I]) - Reference[I]) * (double(Decoded[I]) - Reference[I]);
  }
  return 10 * std::log10(Signal / std::max(Noise, 1.0));
}

TEST(AcmAdpcm, EncodeThenDecodeKeepsTheSignalAboveItsBound) {
  struct Case {
    std::string Name;
    Bytes Codec;
    double MinSnrDb;
  };
  // Bounds 3 dB under what the codecs reach on this two-tone signal (31, 37, 35, 45, 38
  // and 37.6 dB in this order).
  const Case Cases[] = {
      {"IMA mono", Format(0x11, 22050, 1), 28},
      {"IMA stereo", Format(0x11, 44100, 2), 34},
      {"Microsoft mono", Format(2, 22050, 1), 32},
      {"Microsoft stereo", Format(2, 44100, 2), 42},
      {"A-law", Format(6, 8000, 1), 35},
      {"mu-law", Format(7, 8000, 2), 34},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const WAVEFORMATEX& F = *Wfx(C.Codec);
    const Bytes Pcm = Format(1, F.nSamplesPerSec, F.nChannels, 16);
    const Bytes Input = Tones(Pcm, 20000);
    // Encoding in 4000-byte pieces and decoding in 999-byte pieces, neither block aligned, tests
    // the carry-over between calls as well as the codec.
    const Bytes Encoded = Convert(Pcm, C.Codec, Input, 4000).Output;
    const auto Decoded = Samples16(Convert(C.Codec, Pcm, Encoded, 999).Output);
    const auto Reference = Samples16(Input);
    // The encoder pads its last block, so the decoded output may be longer than the input but
    // never shorter.
    ASSERT_GE(Decoded.size(), Reference.size());
    const double Snr = SnrDb(Reference, Decoded);
    EXPECT_GT(Snr, C.MinSnrDb);
  }
}

}  // namespace
