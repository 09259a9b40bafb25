#pragma once
// Formats, signals and a stream driver shared by the compression-manager tests.

#include <cstdint>
#include <vector>

#include "platform/acm/msacm.h"

namespace acmtest {

using Bytes = std::vector<BYTE>;

// The layer's standard format record (PCM with Bits; codecs ignore Bits).
Bytes Format(WORD Tag, DWORD Rate, WORD Channels, WORD Bits = 16);
inline const WAVEFORMATEX* Wfx(const Bytes& F) { return reinterpret_cast<const WAVEFORMATEX*>(F.data()); }

// Frames of a two-tone signal (frequencies in Hz, amplitudes as fractions of full scale)
// in a PCM format; the second channel is phase-shifted.
Bytes Tones(const Bytes& PcmFormat, std::uint32_t Frames, double Freq1 = 440, double Freq2 = 3000,
            double Amp1 = 0.4, double Amp2 = 0.1);
std::vector<std::int16_t> Samples16(const Bytes& Pcm16);

struct Converted {
  Bytes Output;
  std::vector<DWORD> CallOutputs;  // bytes each non-final call produced
  bool Overrun = false;            // a call wrote more than acmStreamSize promised
};
// Converts Input in pieces of Piece bytes the way a chain does: the bytes a call leaves
// unused are the start of the next call's source. Then END until nothing is left. Every
// destination is a heap block of exactly acmStreamSize bytes for that call's source, so
// the sanitizers see any write past it.
Converted Convert(const Bytes& Source, const Bytes& Dest, const Bytes& Input, std::size_t Piece, DWORD OpenFlags = 0);

// One conversion call on an open stream with exact-size heap buffers.
struct Call {
  MMRESULT Result;
  DWORD SourceUsed;
  Bytes Output;
};
Call ConvertOnce(HACMSTREAM Stream, const Bytes& Input, DWORD DestLength, DWORD Flags);

}  // namespace acmtest
