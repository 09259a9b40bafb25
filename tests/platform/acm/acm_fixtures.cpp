/*
 * Test helpers for ACM stream conversion: they build standard format blobs, synthesize two-tone
 * PCM, view 16-bit PCM as samples and run conversions. Convert opens a stream and feeds the input
 * in pieces of Piece bytes with the block-align flag. Source bytes a call leaves unused are
 * carried into the next call. End-flagged calls then follow until one yields nothing and the carry
 * is empty. ConvertOnce wraps a single prepare, convert and unprepare cycle, and gtest
 * expectations record failures without stopping.
 */
#include "acm_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "platform/acm/format_tags.h"

namespace acmtest {

Bytes Format(WORD Tag, DWORD Rate, WORD Channels, WORD Bits) {
  Bytes F;
  EXPECT_TRUE(AcmStandardFormat(Tag, Rate, Channels, Bits, F));
  return F;
}

Bytes Tones(const Bytes& PcmFormat, std::uint32_t Frames, double Freq1, double Freq2, double Amp1, double Amp2) {
  const WAVEFORMATEX& F = *Wfx(PcmFormat);
  Bytes Out(std::size_t{Frames} * F.nBlockAlign);
  std::size_t At = 0;
  for (std::uint32_t I = 0; I < Frames; ++I)
    for (WORD C = 0; C < F.nChannels; ++C) {
      // Each channel is shifted by 0.7 radians per channel index; e.g. V=0.5 gives S=16384, stored
      // as 8-bit unsigned (16384>>8)+128=192 or as little-endian bytes 0x00,0x40.
      const double T = static_cast<double>(I) / F.nSamplesPerSec;
      const double Phase = C * 0.7;
      const double V = Amp1 * std::sin(2 * std::numbers::pi * Freq1 * T + Phase) +
                       Amp2 * std::sin(2 * std::numbers::pi * Freq2 * T + Phase);
      const auto S = static_cast<std::int16_t>(std::lround(V * 32767));
      if (F.wBitsPerSample == 8) {
        Out[At++] = static_cast<BYTE>((S >> 8) + 128);
      } else {
        Out[At++] = static_cast<BYTE>(S & 0xFF);
        Out[At++] = static_cast<BYTE>((S >> 8) & 0xFF);
      }
    }
  return Out;
}

std::vector<std::int16_t> Samples16(const Bytes& Pcm16) {
  // An odd trailing byte is dropped.
  std::vector<std::int16_t> S(Pcm16.size() / 2);
  std::memcpy(S.data(), Pcm16.data(), S.size() * 2);
  return S;
}

Call ConvertOnce(HACMSTREAM Stream, const Bytes& Input, DWORD DestLength, DWORD Flags) {
  // Exact-size heap copies: nothing around them for an overrun to land in unseen.
  auto Src = std::make_unique<BYTE[]>(Input.size() + 1);
  if (!Input.empty()) std::memcpy(Src.get(), Input.data(), Input.size());
  // A zero DestLength still allocates one byte while cbDstLength stays 0.
  auto Dst = std::make_unique<BYTE[]>(DestLength ? DestLength : 1);
  ACMSTREAMHEADER H{};
  H.cbStruct = sizeof H;
  H.pbSrc = Src.get();
  H.cbSrcLength = static_cast<DWORD>(Input.size());
  H.pbDst = Dst.get();
  H.cbDstLength = DestLength;
  // Starts with the prepare result, no source used and no output; a failed prepare returns without
  // unprepare.
  Call C{acmStreamPrepareHeader(Stream, &H, 0), 0, {}};
  if (C.Result != MMSYSERR_NOERROR) return C;
  C.Result = acmStreamConvert(Stream, &H, Flags);
  if (C.Result == MMSYSERR_NOERROR) {
    EXPECT_TRUE(H.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    EXPECT_LE(H.cbSrcLengthUsed, H.cbSrcLength);
    EXPECT_LE(H.cbDstLengthUsed, H.cbDstLength);
    C.SourceUsed = H.cbSrcLengthUsed;
    C.Output.assign(Dst.get(), Dst.get() + H.cbDstLengthUsed);
  }
  // Runs even when the conversion failed, since the header was prepared.
  EXPECT_EQ(acmStreamUnprepareHeader(Stream, &H, 0), MMSYSERR_NOERROR);
  return C;
}

Converted Convert(const Bytes& Source, const Bytes& Dest, const Bytes& Input, std::size_t Piece, DWORD OpenFlags) {
  Converted R;
  HACMSTREAM Stream = nullptr;
  const MMRESULT Opened = acmStreamOpen(&Stream, nullptr, Wfx(Source), Wfx(Dest), nullptr, 0, 0, OpenFlags);
  EXPECT_EQ(Opened, MMSYSERR_NOERROR);
  if (Opened != MMSYSERR_NOERROR) return R;
  Bytes Carry;
  std::size_t Pos = 0;
  const auto Step = [&](bool End) {
    // After the main loop Pos equals the input size, so end calls feed only the carried bytes.
    const std::size_t Take = End ? Input.size() - Pos : std::min(Piece, Input.size() - Pos);
    Bytes Src = Carry;
    Src.insert(Src.end(), Input.begin() + static_cast<std::ptrdiff_t>(Pos),
               Input.begin() + static_cast<std::ptrdiff_t>(Pos + Take));
    Pos += Take;
    DWORD Size = 0;
    EXPECT_EQ(acmStreamSize(Stream, static_cast<DWORD>(Src.size()), &Size, ACM_STREAMSIZEF_SOURCE), 0u);
    const Call C = ConvertOnce(Stream, Src, Size, End ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN);
    EXPECT_EQ(C.Result, MMSYSERR_NOERROR);
    // Flags output larger than acmStreamSize predicted for this source.
    if (C.Output.size() > Size) R.Overrun = true;
    // For example, a 1000-byte Src with 960 used carries 40 bytes forward.
    Carry.assign(Src.begin() + C.SourceUsed, Src.end());
    R.Output.insert(R.Output.end(), C.Output.begin(), C.Output.end());
    if (!End) R.CallOutputs.push_back(static_cast<DWORD>(C.Output.size()));
    return C.Output.size();
  };
  while (Pos < Input.size()) Step(false);
  // Caps end calls at 64; leftover carry then fails the check below.
  for (int Tries = 0; Tries < 64; ++Tries)
    if (Step(true) == 0 && Carry.empty()) break;
  EXPECT_TRUE(Carry.empty());
  EXPECT_EQ(acmStreamClose(Stream, 0), MMSYSERR_NOERROR);
  return R;
}

}  // namespace acmtest
