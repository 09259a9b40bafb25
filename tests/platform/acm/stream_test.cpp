/*
 * Tests the stream calls themselves. Parameterised pairs check that a conversion's exact output
 * length and bytes do not depend on how the input is split. Single-call tests check block
 * alignment, END padding and flushing, START resets and a full destination. Refusals must fail the
 * same way whether queried or opened, and misuse of handles and headers must return its own error
 * code. The single-call tests open a stream, drive it through ConvertOnce and close it. The pair
 * tests use Convert, which feeds back each call's unused bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "acm_fixtures.h"

using namespace acmtest;

namespace {

struct PairCase {
  std::string Name;
  Bytes Source;
  Bytes Dest;
  DWORD OpenFlags;
  // The input: Frames of a tone for a PCM source; for a codec source, that tone encoded by
  // the layer and cut to CodecBytes.
  std::uint32_t Frames;
  // Only used for a codec source: the number of encoded bytes kept as input. Zero for a PCM
  // source.
  std::uint32_t CodecBytes;
  // The total output length in bytes.
  std::uint64_t ExpectedBytes;
};

std::uint64_t Rounded(std::uint64_t Frames, double Ratio) { return static_cast<std::uint64_t>(std::llround(Frames * Ratio)); }

std::vector<PairCase> Pairs() {
  const DWORD NonRealTime = ACM_STREAMOPENF_NONREALTIME;
  // The expected lengths follow the block sizes. The IMA mono format holds 1017 frames in 512
  // bytes, so ceil(10007 / 1017) = 10 blocks gives 5120 bytes. The stereo tag-2 format holds 500
  // frames in 512 bytes, which gives 21 blocks.
  const std::uint32_t N = 10007;
  return {
      {"Pcm16StereoTo8Mono", Format(1, 44100, 2, 16), Format(1, 44100, 1, 8), 0, N, 0, N},
      {"Pcm8MonoTo16Stereo", Format(1, 22050, 1, 8), Format(1, 22050, 2, 16), 0, N, 0, N * 4ull},
      {"Pcm44100To48000", Format(1, 44100, 2, 16), Format(1, 48000, 2, 16), 0, N, 0,
       Rounded(N, 48000.0 / 44100) * 4},
      {"Pcm44100StereoTo22050Mono8", Format(1, 44100, 2, 16), Format(1, 22050, 1, 8), 0, N, 0, Rounded(N, 0.5)},
      {"Pcm8000To96000HighQuality", Format(1, 8000, 1, 8), Format(1, 96000, 1, 16), NonRealTime, N, 0,
       Rounded(N, 12.0) * 2},
      {"Pcm48000To11025StereoHighQuality", Format(1, 48000, 1, 16), Format(1, 11025, 2, 16), NonRealTime, N, 0,
       Rounded(N, 11025.0 / 48000) * 4},
      {"PcmToImaMono", Format(1, 22050, 1, 16), Format(0x11, 22050, 1), 0, N, 0, (N + 1016) / 1017 * 512ull},
      {"Pcm8ToImaStereo", Format(1, 44100, 2, 8), Format(0x11, 44100, 2), 0, N, 0, (N + 2040) / 2041 * 2048ull},
      // Three whole blocks and a short one of 100 bytes: 1 + 24 * 8 frames.
      {"ImaMonoToPcm", Format(0x11, 22050, 1), Format(1, 22050, 1, 16), 0, N, 3 * 512 + 100,
       (3 * 1017 + 193) * 2ull},
      {"PcmToMsAdpcmStereo", Format(1, 11025, 2, 16), Format(2, 11025, 2), 0, N, 0, (N + 499) / 500 * 512ull},
      // Two whole blocks and a short one of 57 bytes: 2 + 50 * 2 frames.
      {"MsAdpcmMonoToPcm8", Format(2, 11025, 1), Format(1, 11025, 1, 8), 0, N, 2 * 256 + 57, 2 * 500 + 102},
      {"PcmToALaw", Format(1, 8000, 1, 16), Format(6, 8000, 1), 0, N, 0, N},
      {"MuLawStereoToPcm8", Format(7, 8000, 2), Format(1, 8000, 2, 8), 0, N, 2 * 5000, 2 * 5000},
      {"ALawToPcm16", Format(6, 16000, 1), Format(1, 16000, 1, 16), 0, N, 3001, 3001 * 2},
  };
}

Bytes InputFor(const PairCase& P) {
  if (Wfx(P.Source)->wFormatTag == WAVE_FORMAT_PCM) return Tones(P.Source, P.Frames);
  const WAVEFORMATEX& S = *Wfx(P.Source);
  const Bytes Pcm = Format(1, S.nSamplesPerSec, S.nChannels, 16);
  // Encodes the whole tone in one piece, then cuts it to CodecBytes. The EXPECT_GE makes sure the
  // encoder produced at least that many bytes.
  Bytes Encoded = Convert(Pcm, P.Source, Tones(Pcm, P.Frames), 1 << 20).Output;
  EXPECT_GE(Encoded.size(), P.CodecBytes);
  Encoded.resize(P.CodecBytes);
  return Encoded;
}

class FormatPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(FormatPairs, ConvertToTheExactLengthInOneCallOrInOddPiecesAlike) {
  const PairCase& P = GetParam();
  const Bytes Input = InputFor(P);
  // The single-call output is the reference that the 1000- and 333-byte pieces must equal byte for
  // byte, with no write past the size acmStreamSize promised.
  const Converted Whole = Convert(P.Source, P.Dest, Input, Input.size(), P.OpenFlags);
  EXPECT_EQ(Whole.Output.size(), P.ExpectedBytes);
  EXPECT_FALSE(Whole.Overrun);
  for (std::size_t Piece : {std::size_t{1000}, std::size_t{333}}) {
    SCOPED_TRACE(Piece);
    const Converted Pieces = Convert(P.Source, P.Dest, Input, Piece, P.OpenFlags);
    EXPECT_FALSE(Pieces.Overrun);
    EXPECT_EQ(Pieces.Output.size(), P.ExpectedBytes);
    EXPECT_EQ(Pieces.Output, Whole.Output);
  }
}

INSTANTIATE_TEST_SUITE_P(Acm, FormatPairs, ::testing::ValuesIn(Pairs()),
                         [](const auto& Info) { return Info.param.Name; });

TEST(AcmStream, EveryRealTimeBlockThatConsumesInputGivesOutput) {
  const std::pair<DWORD, DWORD> Rates[] = {{44100, 48000}, {48000, 44100}, {44100, 22050}, {96000, 8000}, {8000, 96000}};
  for (const auto& [From, To] : Rates) {
    SCOPED_TRACE(std::to_string(From) + " -> " + std::to_string(To));
    const Bytes Source = Format(1, From, 2, 16);
    // Blocks of 64 frames: a few frames of look-ahead never hold back a whole block.
    const Converted R = Convert(Source, Format(1, To, 2, 16), Tones(Source, 64 * 40), 64 * 4);
    ASSERT_EQ(R.CallOutputs.size(), 40u);
    for (DWORD Out : R.CallOutputs) EXPECT_GT(Out, 0u);
  }
}

TEST(AcmStream, EncoderWithoutEndLeavesLessThanOneBlockAndEndPadsTheRest) {
  const Bytes Pcm = Format(1, 22050, 1, 16);
  HACMSTREAM S = nullptr;
  ASSERT_EQ(acmStreamOpen(&S, nullptr, Wfx(Pcm), Wfx(Format(0x11, 22050, 1)), nullptr, 0, 0, 0), 0u);
  const Bytes Input = Tones(Pcm, 1500);
  // Of 1500 frames, BLOCKALIGN uses one 1017-frame block, 2034 bytes, and leaves the other 483
  // frames.
  const Call Aligned = ConvertOnce(S, Input, 4096, ACM_STREAMCONVERTF_BLOCKALIGN);
  EXPECT_EQ(Aligned.SourceUsed, 1017u * 2);
  EXPECT_EQ(Aligned.Output.size(), 512u);
  // END encodes the remaining 483 frames padded out to one full 512-byte block.
  const Call Ended = ConvertOnce(S, Bytes(Input.begin() + 1017 * 2, Input.end()), 4096, ACM_STREAMCONVERTF_END);
  EXPECT_EQ(Ended.SourceUsed, (1500u - 1017) * 2);
  ASSERT_EQ(Ended.Output.size(), 512u);
  acmStreamClose(S, 0);

  // The padding decodes as silence after the last real frame.
  const Converted Back = Convert(Format(0x11, 22050, 1), Pcm, Ended.Output, 512);
  const auto Decoded = Samples16(Back.Output);
  ASSERT_EQ(Decoded.size(), 1017u);
  // Index 482 is the last real frame (1500 - 1017 - 1), so it still carries the tone.
  EXPECT_NE(Decoded[482], 0);
  // IMA steps down from the tone's step size one index per sample, so give it a few dozen.
  for (std::size_t I = 1500 - 1017 + 64; I < Decoded.size(); ++I) ASSERT_LE(std::abs(Decoded[I]), 8) << I;
}

TEST(AcmStream, DecoderWithoutEndKeepsAShortBlockForLater) {
  const Bytes Ima = Format(0x11, 22050, 1);
  HACMSTREAM S = nullptr;
  ASSERT_EQ(acmStreamOpen(&S, nullptr, Wfx(Ima), Wfx(Format(1, 22050, 1, 16)), nullptr, 0, 0, 0), 0u);
  // 812 bytes are one 512-byte block and a 300-byte short one. Without END, only the whole block
  // is decoded.
  const Call C = ConvertOnce(S, Bytes(512 + 300, 0), 1 << 16, ACM_STREAMCONVERTF_BLOCKALIGN);
  EXPECT_EQ(C.SourceUsed, 512u);
  EXPECT_EQ(C.Output.size(), 1017u * 2);
  acmStreamClose(S, 0);
}

TEST(AcmStream, AFullDestinationLeavesTheRestOfTheSourceUnused) {
  const Bytes Pcm16 = Format(1, 8000, 1, 16);
  HACMSTREAM S = nullptr;
  ASSERT_EQ(acmStreamOpen(&S, nullptr, Wfx(Pcm16), Wfx(Format(1, 8000, 1, 8)), nullptr, 0, 0, 0), 0u);
  // 50 frames are 100 source bytes, but 10 destination bytes hold only 10 8-bit samples, so just
  // 20 source bytes are used.
  const Call C = ConvertOnce(S, Tones(Pcm16, 50), 10, 0);
  EXPECT_EQ(C.SourceUsed, 20u);
  EXPECT_EQ(C.Output.size(), 10u);
  acmStreamClose(S, 0);
}

TEST(AcmStream, EndFlushIntoSmallDestinationsContinuesOnTheNextEnd) {
  const Bytes Source = Format(1, 11025, 1, 16);
  const Bytes Dest = Format(1, 44100, 1, 16);
  const Bytes Input = Tones(Source, 3000);
  const Bytes Expected = Convert(Source, Dest, Input, Input.size(), ACM_STREAMOPENF_NONREALTIME).Output;

  HACMSTREAM S = nullptr;
  ASSERT_EQ(acmStreamOpen(&S, nullptr, Wfx(Source), Wfx(Dest), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), 0u);
  Bytes Out;
  Bytes Rest = Input;
  // Every call passes END with a 998-byte destination, and the flush carries on across calls. The
  // loop stops once a call gives no output and no input is left. The 10000 cap only guards against
  // a stream that never finishes.
  for (int Calls = 0; Calls < 10000; ++Calls) {
    const Call C = ConvertOnce(S, Rest, 998, ACM_STREAMCONVERTF_END);
    ASSERT_EQ(C.Result, 0u);
    Rest.erase(Rest.begin(), Rest.begin() + C.SourceUsed);
    Out.insert(Out.end(), C.Output.begin(), C.Output.end());
    if (C.Output.empty() && Rest.empty()) break;
  }
  EXPECT_EQ(Out, Expected);
  acmStreamClose(S, 0);
}

TEST(AcmStream, StartDropsTheHistoryAndStartEndOfNothingIsAReset) {
  const Bytes Source = Format(1, 44100, 2, 16);
  const Bytes Input = Tones(Source, 2000);
  HACMSTREAM S = nullptr;
  ASSERT_EQ(acmStreamOpen(&S, nullptr, Wfx(Source), Wfx(Format(1, 48000, 2, 16)), nullptr, 0, 0, 0), 0u);
  const Call First = ConvertOnce(S, Input, 1 << 16, 0);
  const Call Continued = ConvertOnce(S, Input, 1 << 16, 0);
  const Call Restarted = ConvertOnce(S, Input, 1 << 16, ACM_STREAMCONVERTF_START);
  // Without START, the second call carries the resampler's history from the first, so its output
  // differs. START drops that history, so it matches a fresh stream.
  EXPECT_NE(Continued.Output, First.Output);
  EXPECT_EQ(Restarted.Output, First.Output);

  ConvertOnce(S, Input, 1 << 16, 0);
  // START together with END and no input produces nothing and returns the stream to its fresh
  // state, as the next plain call shows.
  const Call Reset = ConvertOnce(S, {}, 0, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
  EXPECT_EQ(Reset.Result, 0u);
  EXPECT_TRUE(Reset.Output.empty());
  EXPECT_EQ(ConvertOnce(S, Input, 1 << 16, 0).Output, First.Output);
  acmStreamClose(S, 0);
}

TEST(AcmStream, ImaEncoderStartsAgainAfterStart) {
  const Bytes Pcm = Format(1, 8000, 1, 16);
  const Bytes Input = Tones(Pcm, 505 * 2, 440, 3000, 0.9, 0.05);
  HACMSTREAM S = nullptr;
  ASSERT_EQ(acmStreamOpen(&S, nullptr, Wfx(Pcm), Wfx(Format(0x11, 8000, 1)), nullptr, 0, 0, 0), 0u);
  const Call First = ConvertOnce(S, Input, 4096, 0);
  // START must reset the encoder's state so the same input encodes to the same bytes again.
  const Call Again = ConvertOnce(S, Input, 4096, ACM_STREAMCONVERTF_START);
  EXPECT_EQ(Again.Output, First.Output);
  acmStreamClose(S, 0);
}

// ---- Refusals ---------------------------------------------------------------------------

struct Refusal {
  std::string Name;
  Bytes Source;
  Bytes Dest;
};

// Changes a copy of the record and returns it, leaving F's source untouched.
Bytes With(Bytes F, void (*Change)(WAVEFORMATEX&)) {
  Change(*reinterpret_cast<WAVEFORMATEX*>(F.data()));
  return F;
}

std::vector<Refusal> Refusals() {
  const Bytes Pcm = Format(1, 22050, 1, 16);
  Bytes ImaTooManySamples = Format(0x11, 22050, 1);
  ImaTooManySamples[18] = 0xFF;  // wSamplesPerBlock beyond what 512 bytes hold
  Bytes MsAdpcmShortTable = Format(2, 22050, 1);
  MsAdpcmShortTable[16] = 4 + 4 * 6;  // cbSize short of the seven pairs wNumCoef names
  return {
      {"ZeroRate", With(Pcm, [](WAVEFORMATEX& F) { F.nSamplesPerSec = 0; }), Pcm},
      {"ThreeChannels", Pcm, With(Pcm, [](WAVEFORMATEX& F) { F.nChannels = 3; F.nBlockAlign = 6; })},
      {"TwelveBits", With(Pcm, [](WAVEFORMATEX& F) { F.wBitsPerSample = 12; }), Pcm},
      {"PcmWrongBlockAlign", Pcm, With(Pcm, [](WAVEFORMATEX& F) { F.nBlockAlign = 4; })},
      {"ImaBlockNotWholeWords", With(Format(0x11, 22050, 1), [](WAVEFORMATEX& F) { F.nBlockAlign = 510; }), Pcm},
      {"ImaTooManySamples", ImaTooManySamples, Pcm},
      {"MsAdpcmShortTable", MsAdpcmShortTable, Pcm},
      {"UnknownTag", With(Pcm, [](WAVEFORMATEX& F) { F.wFormatTag = 0x55; }), Pcm},
      {"CodecToCodec", Format(0x11, 22050, 1), Format(2, 22050, 1)},
      {"CodecChangesRate", Format(0x11, 22050, 1), Format(1, 44100, 1, 16)},
      {"CodecChangesChannels", Pcm, Format(6, 22050, 2)},
  };
}

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, AsNotPossibleWhetherQueriedOrOpened) {
  const Refusal& R = GetParam();
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, Wfx(R.Source), Wfx(R.Dest), nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
            ACMERR_NOTPOSSIBLE);
  // A nonzero handle going in shows that a failed open writes null, not just leaves the value as
  // it was.
  HACMSTREAM S = reinterpret_cast<HACMSTREAM>(1);
  EXPECT_EQ(acmStreamOpen(&S, nullptr, Wfx(R.Source), Wfx(R.Dest), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
            ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(S, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Acm, Refused, ::testing::ValuesIn(Refusals()),
                         [](const auto& Info) { return Info.param.Name; });

TEST(AcmStream, CallerErrorsGetTheirCodes) {
  const Bytes Pcm = Format(1, 22050, 1, 16);
  const Bytes Pcm8 = Format(1, 22050, 1, 8);
  HACMSTREAM S = nullptr;
  EXPECT_EQ(acmStreamOpen(&S, nullptr, Wfx(Pcm), Wfx(Pcm8), nullptr, 0, 0, ACM_STREAMOPENF_ASYNC),
            MMSYSERR_NOTSUPPORTED);
  // An undefined flag bit is an invalid flag, while ASYNC is a known flag the layer does not
  // support.
  EXPECT_EQ(acmStreamOpen(&S, nullptr, Wfx(Pcm), Wfx(Pcm8), nullptr, 0, 0, 0x100), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamOpen(&S, reinterpret_cast<HACMDRIVER>(8), Wfx(Pcm), Wfx(Pcm8), nullptr, 0, 0, 0),
            MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamOpen(&S, nullptr, Wfx(Pcm), Wfx(Pcm8), reinterpret_cast<const WAVEFILTER*>(Pcm.data()), 0, 0, 0),
            MMSYSERR_NOTSUPPORTED);
  ASSERT_EQ(acmStreamOpen(&S, nullptr, Wfx(Pcm), Wfx(Pcm8), nullptr, 0, 0, 0), 0u);

  BYTE Src[64] = {}, Dst[32] = {};
  ACMSTREAMHEADER H{};
  H.cbStruct = sizeof H;
  H.pbSrc = Src;
  H.cbSrcLength = 32;
  H.pbDst = Dst;
  H.cbDstLength = 16;
  // A header must be prepared before conversion. It is prepared here with 32 source bytes.
  EXPECT_EQ(acmStreamConvert(S, &H, 0), ACMERR_UNPREPARED);
  ASSERT_EQ(acmStreamPrepareHeader(S, &H, 0), 0u);
  H.cbSrcLength = 64;  // more than was prepared
  EXPECT_EQ(acmStreamConvert(S, &H, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamUnprepareHeader(S, &H, 0), MMSYSERR_INVALPARAM);
  H.cbSrcLength = 16;  // less is fine
  // 16 bytes of 16-bit mono are 8 samples, so 8 bytes of 8-bit output.
  EXPECT_EQ(acmStreamConvert(S, &H, 0), 0u);
  EXPECT_EQ(H.cbDstLengthUsed, 8u);
  // Unprepare accepts the header only once cbSrcLength is back within the prepared 32 bytes.
  H.cbSrcLength = 32;
  EXPECT_EQ(acmStreamUnprepareHeader(S, &H, 0), 0u);
  DWORD Size = 0;
  EXPECT_EQ(acmStreamSize(S, 100, &Size, 1), MMSYSERR_NOTSUPPORTED);

  ASSERT_EQ(acmStreamClose(S, 0), 0u);
  // After the close the handle is dead: closing again, sizing and preparing all report an invalid
  // handle.
  EXPECT_EQ(acmStreamClose(S, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamSize(S, 100, &Size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamPrepareHeader(S, &H, 0), MMSYSERR_INVALHANDLE);
}

}  // namespace
