/*
 * Checks that a conversion chain between two wave formats is built with the expected number of
 * steps and yields an exact output length, whether it reads from its own buffer in large blocks or
 * from a caller's heap block of one odd size. Further tests check when no chain is built, that a
 * reset matches a fresh chain, that an encoder holds a partial block until the final conversion,
 * which PCM format is suggested and how formats are named. TPresenceScope switches the manager's
 * reported presence for one test and restores the normal one when it ends.
 */
#include "engine/conversion_chain.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/conversion_fixture.h"

namespace {

using convtest::Bytes;
using convtest::Codec;
using convtest::ConvertDirect;
using convtest::Pcm;
using convtest::Tone;
using convtest::Wfx;

// Rounds up for positive operands and counts codec blocks, including a padded last one; CeilDiv(7,
// 3) is (7 + 2) / 3 = 3.
std::int64_t CeilDiv(std::int64_t A, std::int64_t B) { return (A + B - 1) / B; }
// Frames resampled from one rate to another: the frames times the ratio, to nearest.
std::int64_t Resampled(std::int64_t Frames, std::int64_t From, std::int64_t To) {
  // Adding From before dividing by 2 * From rounds half up. With 30011 frames from 44100 to 22050:
  // (2 * 30011 * 22050 + 44100) / 88200 = 15006, so the exact 15005.5 rounds up.
  return (2 * Frames * To + From) / (2 * From);
}

// Reads the WORD stored right after the WAVEFORMATEX header, which in the IMA and MS ADPCM formats
// is the samples-per-block field; F must hold at least two extra bytes, so an empty result from
// Codec must not reach here.
WORD SamplesPerBlock(const Bytes& F) {
  WORD S = 0;
  std::memcpy(&S, F.data() + sizeof(WAVEFORMATEX), sizeof(S));
  return S;
}

// Source frames of a PCM format and how they are encoded first when the source is a codec.
struct TPairCase {
  const char* Name;
  Bytes Source;
  Bytes Dest;
  // How many conversion steps the built chain is expected to hold: 1 for a single direct
  // conversion, 2 where a codec step and a PCM change are chained.
  std::size_t Steps;
  // Source frames; a codec source holds them encoded.
  std::int64_t Frames;
  // The exact output length.
  std::int64_t Expected;
};

// The codec data of Frames of a tone, encoded at the codec's own rate and channels.
Bytes Encoded(const Bytes& CodecFormat, std::int64_t Frames) {
  // 16-bit PCM at the codec's own channels and rate, so the encode needs no resampling and Frames
  // become whole codec blocks with the last one padded.
  const Bytes P = Pcm(16, Wfx(CodecFormat)->nChannels, Wfx(CodecFormat)->nSamplesPerSec);
  return ConvertDirect(P, CodecFormat, Tone(P, Frames), 8192).Output;
}

Bytes SourceData(const TPairCase& C) {
  // A PCM source gets the tone as is; any other tag is encoded from a tone, so Frames always
  // counts frames before encoding.
  if (Wfx(C.Source)->wFormatTag == WAVE_FORMAT_PCM) return Tone(C.Source, C.Frames);
  return Encoded(C.Source, C.Frames);
}

std::vector<TPairCase> PairCases() {
  const Bytes Ima22m = Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050);
  const Bytes Ima44s = Codec(WAVE_FORMAT_IMA_ADPCM, 2, 44100);
  const Bytes Ms22s = Codec(WAVE_FORMAT_MS_ADPCM, 2, 22050);
  const Bytes Alaw8m = Codec(WAVE_FORMAT_ALAW, 1, 8000);
  const Bytes Mulaw8m = Codec(WAVE_FORMAT_MULAW, 1, 8000);
  const std::int64_t Spb22 = SamplesPerBlock(Ima22m);
  const std::int64_t Spb44 = SamplesPerBlock(Ima44s);
  const std::int64_t SpbMs = SamplesPerBlock(Ms22s);
  const std::int64_t N = 30011;  // a prime: no rate ratio divides it
  // Expected lengths in bytes. 22050 to 44100 doubles the frames, and 16-bit stereo takes 4 bytes
  // a frame, so the up case is 2 * N * 4. An encoder output is a whole number of nBlockAlign
  // blocks. A decoded ADPCM source gives every padded block in full, CeilDiv(N, Spb) * Spb frames.
  // Mono mu-law takes one byte a frame.
  return {
      {"PcmRateBitsChannelsDown", Pcm(16, 2, 44100), Pcm(8, 1, 22050), 1, N, Resampled(N, 44100, 22050)},
      {"PcmRateBitsChannelsUp", Pcm(8, 1, 22050), Pcm(16, 2, 44100), 1, N, 2 * N * 4},
      {"PcmToOddRate", Pcm(16, 2, 44100), Pcm(16, 2, 48000), 1, N, Resampled(N, 44100, 48000) * 4},
      {"PcmBitsOnly", Pcm(16, 2, 44100), Pcm(8, 2, 44100), 1, N, N * 2},
      {"PcmChannelsOnly", Pcm(16, 1, 44100), Pcm(16, 2, 44100), 1, N, N * 4},
      {"PcmEncodedToImaPadsTheLastBlock", Pcm(16, 1, 22050), Ima22m, 1, N,
       CeilDiv(N, Spb22) * Wfx(Ima22m)->nBlockAlign},
      {"PcmResampledThenEncodedToIma", Pcm(16, 2, 44100), Ima22m, 2, N,
       CeilDiv(Resampled(N, 44100, 22050), Spb22) * Wfx(Ima22m)->nBlockAlign},
      {"ImaDecodedThenResampled", Ima22m, Pcm(16, 2, 44100), 2, N, 2 * CeilDiv(N, Spb22) * Spb22 * 4},
      {"ImaStereoDecodedTo8Bit", Ima44s, Pcm(8, 2, 44100), 1, N, CeilDiv(N, Spb44) * Spb44 * 2},
      {"MsAdpcmDecoded", Ms22s, Pcm(16, 2, 22050), 1, N, CeilDiv(N, SpbMs) * SpbMs * 4},
      {"ALawDecodedThenResampled", Alaw8m, Pcm(16, 2, 44100), 2, N, Resampled(N, 8000, 44100) * 4},
      {"PcmResampledThenMuLaw", Pcm(16, 2, 44100), Mulaw8m, 2, N, Resampled(N, 44100, 8000)},
  };
}

// No state of its own; each instance gets one TPairCase through GetParam.
class ConversionPairs : public ::testing::TestWithParam<TPairCase> {};

TEST_P(ConversionPairs, ConvertWithTheExactLengthInBlocksOfAnySize) {
  const TPairCase& C = GetParam();
  // Codec returns an empty format when the manager suggests none; stopping here keeps Wfx from
  // reading an empty vector.
  ASSERT_FALSE(C.Source.empty());
  ASSERT_FALSE(C.Dest.empty());
  const Bytes Input = SourceData(C);
  EXPECT_TRUE(CanConvertFormat(Wfx(C.Source), Wfx(C.Dest), true));
  // The chain's own buffer in large blocks, and a caller's buffer of exactly one odd-sized
  // block, where every codec block and resampler step straddles the calls.
  const std::int64_t OddBlock = 1000 / Wfx(C.Source)->nBlockAlign * Wfx(C.Source)->nBlockAlign + Wfx(C.Source)->nBlockAlign;
  // Each case runs twice: 8192-byte blocks in the chain's own buffer, then OddBlock bytes in a
  // caller's buffer. Both must give the same step count and length.
  for (const auto& [Block, Caller] : {std::pair<std::int64_t, bool>{8192, false}, {OddBlock, true}}) {
    const convtest::TDirect R = ConvertDirect(C.Source, C.Dest, Input, Block, Caller);
    ASSERT_TRUE(R.Built) << "block " << Block;
    EXPECT_EQ(R.Steps, C.Steps) << "block " << Block;
    EXPECT_EQ(static_cast<std::int64_t>(R.Output.size()), C.Expected) << "block " << Block;
  }
}

// The case names become the test names, so each must be unique and usable as an identifier.
INSTANTIATE_TEST_SUITE_P(Table, ConversionPairs, ::testing::ValuesIn(PairCases()),
                         [](const ::testing::TestParamInfo<TPairCase>& I) { return std::string(I.param.Name); });

// Restores the manager's normal presence when a test that switched it ends.
struct TPresenceScope {
  // The presence stays in force until the destructor; SetAcmPresence({}) restores the normal
  // presence.
  explicit TPresenceScope(AcmPresence P) { SetAcmPresence(P); }
  ~TPresenceScope() { SetAcmPresence({}); }
};

TEST(ConversionChain, NoChainWherePathsOrPreconditionsFail) {
  const Bytes Pcm44 = Pcm(16, 2, 44100);
  const Bytes Pcm22 = Pcm(8, 1, 22050);
  const Bytes Ima = Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050);
  Bytes Gsm = Pcm(16, 1, 8000);
  // A PCM header with only its tag changed, used as a tag the manager is expected not to serve.
  reinterpret_cast<WAVEFORMATEX*>(Gsm.data())->wFormatTag = 0x0031;
  // Every case must fail to build. The block case asks for one byte less than a single IMA source
  // block, and the last two switch the manager's reported presence.
  struct TCase {
    const char* Name;
    const WAVEFORMATEX* Source;
    const WAVEFORMATEX* Dest;
    std::int64_t Block;
    AcmPresence Presence;
  } Cases[] = {
      {"identical formats", Wfx(Pcm44), Wfx(Pcm44), 8192, {}},
      {"no source", nullptr, Wfx(Pcm22), 8192, {}},
      {"no destination", Wfx(Pcm44), nullptr, 8192, {}},
      {"a tag the manager does not serve", Wfx(Pcm44), Wfx(Gsm), 8192, {}},
      {"block below one codec block", Wfx(Ima), Wfx(Pcm44), Wfx(Ima)->nBlockAlign - 1, {}},
      {"manager absent", Wfx(Pcm44), Wfx(Pcm22), 8192, {false, 0x04000000}},
      {"manager older than 2.00", Wfx(Pcm44), Wfx(Pcm22), 8192, {true, 0x01020000}},
  };
  for (const TCase& C : Cases) {
    // Declared inside the loop, so each case's presence is undone before the next case starts.
    TPresenceScope Scope(C.Presence);
    PACMConversionChain Chain = CreateConversionChain(C.Source, C.Dest, nullptr, true, C.Block);
    EXPECT_EQ(Chain, nullptr) << C.Name;
    // Called on the result of every case, including the null ones.
    FreeConversionChain(Chain);
  }
  EXPECT_FALSE(CanConvertFormat(Wfx(Pcm44), Wfx(Gsm), false));
  // Two identical formats count as convertible while the manager is present, but once it is
  // reported absent the same call returns false.
  EXPECT_TRUE(CanConvertFormat(Wfx(Pcm44), Wfx(Pcm44), true)) << "formats that agree need no conversion";
  TPresenceScope Absent({false, 0x04000000});
  EXPECT_FALSE(CanConvertFormat(Wfx(Pcm44), Wfx(Pcm44), true));
}

TEST(ConversionChain, ResetStartsOverAsAFreshChainWould) {
  for (const Bytes& Dest : {Pcm(8, 1, 22050), Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050)}) {
    const Bytes Source = Pcm(16, 2, 44100);
    const Bytes Input = Tone(Source, 6000);
    // The reference output comes from a fresh chain fed in 1000-byte blocks, the same piece size
    // the loop below uses after the reset.
    const Bytes Fresh = ConvertDirect(Source, Dest, Input, 1000).Output;
    PACMConversionChain C = CreateConversionChain(Wfx(Source), Wfx(Dest), nullptr, true, 1000);
    ASSERT_NE(C, nullptr);
    // Half a block of something else leaves history and leftovers behind.
    std::memset(C->InputBuffer, 0x55, 500);
    ASSERT_GE(ConvertChainBlock(C, 500), 0);
    ResetConversionChain(C);
    // After the reset the read position has caught up with the last output, so no stale bytes can
    // be taken.
    EXPECT_EQ(C->OutputReadPosition, C->LastOutputCount) << "nothing is left to take";
    EXPECT_FALSE(C->Leftover);
    Bytes Out;
    // The input is fed in 1000-byte pieces and each call's output is collected; the final
    // conversion then runs until it returns zero or less.
    for (std::size_t Pos = 0; Pos < Input.size(); Pos += 1000) {
      const std::size_t N = std::min<std::size_t>(1000, Input.size() - Pos);
      std::memcpy(C->InputBuffer, Input.data() + Pos, N);
      ASSERT_GE(ConvertChainBlock(C, static_cast<std::int64_t>(N)), 0);
      Out.insert(Out.end(), C->OutputBuffer, C->OutputBuffer + C->LastOutputCount);
    }
    while (ConvertChainBlockFinal(C, 0) > 0) Out.insert(Out.end(), C->OutputBuffer, C->OutputBuffer + C->LastOutputCount);
    FreeConversionChain(C);
    // FreeConversionChain also sets the caller's pointer to null.
    EXPECT_EQ(C, nullptr);
    // Both the PCM and the IMA destination must match the fresh chain byte for byte; the streamed
    // tag is printed on failure.
    EXPECT_EQ(Out, Fresh) << Wfx(Dest)->wFormatTag;
  }
}

TEST(ConversionChain, AnEncoderKeepsAPartialBlockAsLeftoverUntilTheFinalConversion) {
  const Bytes Source = Pcm(16, 1, 22050);
  const Bytes Dest = Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050);
  PACMConversionChain C = CreateConversionChain(Wfx(Source), Wfx(Dest), nullptr, true, 1000);
  ASSERT_NE(C, nullptr);
  const Bytes Input = Tone(Source, 500);
  std::memcpy(C->InputBuffer, Input.data(), Input.size());
  // Passing 1000 bytes of 16-bit mono hands over 500 frames. That is short of one IMA block, so
  // nothing comes out yet and the frames are kept as leftover.
  EXPECT_EQ(ConvertChainBlock(C, 1000), 0) << "500 samples are less than one block";
  EXPECT_TRUE(C->Leftover);
  EXPECT_FALSE(C->NoOutput);
  // The final conversion pads the leftover into exactly one block of nBlockAlign bytes; a second
  // final call finds nothing left.
  EXPECT_EQ(ConvertChainBlockFinal(C, 0), Wfx(Dest)->nBlockAlign);
  EXPECT_FALSE(C->Leftover);
  EXPECT_EQ(ConvertChainBlockFinal(C, 0), 0);
  FreeConversionChain(C);
  // A null chain gives -1 instead of a count.
  EXPECT_EQ(ConvertChainBlock(nullptr, 10), -1);
}

TEST(ConversionChain, SuggestedPcmFormats) {
  WAVEFORMATEX Out{};
  const Bytes Pcm8 = Pcm(8, 1, 22050);
  SuggestPCMFormat(Wfx(Pcm8), Out);
  // A PCM format is suggested unchanged. Only the PCMWAVEFORMAT bytes are compared, so cbSize is
  // not checked.
  EXPECT_EQ(std::memcmp(&Out, Pcm8.data(), sizeof(PCMWAVEFORMAT)), 0);
  // For a codec, the suggestion is 16-bit PCM with the codec's channels and rate.
  SuggestPCMFormat(Wfx(Codec(WAVE_FORMAT_IMA_ADPCM, 2, 11025)), Out);
  EXPECT_EQ(Out.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(Out.wBitsPerSample, 16);
  EXPECT_EQ(Out.nChannels, 2);
  EXPECT_EQ(Out.nSamplesPerSec, 11025u);
  Bytes Gsm = Pcm(16, 1, 8000);
  reinterpret_cast<WAVEFORMATEX*>(Gsm.data())->wFormatTag = 0x0031;
  SuggestPCMFormat(Wfx(Gsm), Out);
  EXPECT_EQ(Out.wFormatTag, 0) << "no suggestion leaves it all zero";
  // Formats that differ only in rate count as different, but a null format on one side does not.
  EXPECT_TRUE(WaveFormatsDiffer(Wfx(Pcm8), Wfx(Pcm(8, 1, 11025))));
  EXPECT_FALSE(WaveFormatsDiffer(Wfx(Pcm8), nullptr));
}

TEST(ConversionChain, FormatNamesWithAndWithoutTheManager) {
  const Bytes Pcm8 = Pcm(8, 1, 22050);
  const Bytes Ima = Codec(WAVE_FORMAT_IMA_ADPCM, 1, 22050);
  std::string Tag;
  std::string Name;
  EXPECT_FALSE(GetWaveFormatNames(nullptr, Tag, Name));
  ASSERT_TRUE(GetWaveFormatNames(Wfx(Ima), Tag, Name));
  EXPECT_EQ(Tag, "IMA ADPCM");
  EXPECT_EQ(Name, "22.050 kHz, 4 Bit, Mono");
  TPresenceScope Absent({false, 0x04000000});
  // PCM still gets a tag and a descriptive name while the manager is reported absent.
  ASSERT_TRUE(GetWaveFormatNames(Wfx(Pcm8), Tag, Name));
  EXPECT_EQ(Tag, "PCM");
  EXPECT_EQ(Name, "22.050 kHz, 8 Bit, Mono");
}

}  // namespace
