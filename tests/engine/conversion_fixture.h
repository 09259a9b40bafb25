#pragma once
// Formats, test signals and a direct chain conversion shared by the conversion tests.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/pcm.h"
#include "engine/conversion_chain.h"

namespace convtest {

using Bytes = std::vector<BYTE>;

inline Bytes Pcm(WORD Bits, WORD Channels, DWORD Rate) {
  WAVEFORMATEX F{};
  MakePcmFormat(F, Bits, Channels, Rate);
  const auto* P = reinterpret_cast<const BYTE*>(&F);
  return Bytes(P, P + sizeof(F));
}

// The compression manager's standard format of Tag for PCM of Channels at Rate.
inline Bytes Codec(WORD Tag, WORD Channels, DWORD Rate) {
  const Bytes Source = Pcm(16, Channels, Rate);
  Bytes F(1025, 0);
  auto* W = reinterpret_cast<WAVEFORMATEX*>(F.data());
  W->wFormatTag = Tag;
  if (acmFormatSuggest(nullptr, reinterpret_cast<const WAVEFORMATEX*>(Source.data()), W,
                       static_cast<DWORD>(F.size()), ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR)
    return {};
  F.resize(sizeof(WAVEFORMATEX) + W->cbSize);
  return F;
}

inline const WAVEFORMATEX* Wfx(const Bytes& F) { return reinterpret_cast<const WAVEFORMATEX*>(F.data()); }

// Frames of a 440 Hz sine at 0.4 of full scale in a PCM format, the second channel
// phase-shifted.
inline Bytes Tone(const Bytes& Format, std::int64_t Frames) {
  const WAVEFORMATEX* F = Wfx(Format);
  Bytes Out;
  for (std::int64_t I = 0; I < Frames; ++I) {
    for (int C = 0; C < F->nChannels; ++C) {
      const double V = 0.4 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(I) / F->nSamplesPerSec + C);
      if (F->wBitsPerSample == 8) {
        Out.push_back(static_cast<BYTE>(128 + std::lround(V * 127)));
      } else {
        const auto S = static_cast<std::int16_t>(std::lround(V * 32767));
        Out.push_back(static_cast<BYTE>(S & 0xFF));
        Out.push_back(static_cast<BYTE>((S >> 8) & 0xFF));
      }
    }
  }
  return Out;
}

struct TDirect {
  bool Built = false;
  std::size_t Steps = 0;
  Bytes Output;
};

// Input converted by a chain as its users drive one: blocks of at most the input block
// bytes (Piece bytes each when given), the output taken after every call, then the final
// conversion until it gives nothing. With CallerBuffer the chain reads from a heap block
// of exactly one block's size, so the sanitizers see any write past it. Without
// RealTimeOnly the manager may take its high-quality resampler.
inline TDirect ConvertDirect(const Bytes& Source, const Bytes& Dest, const Bytes& Input, std::int64_t BlockSize,
                             bool CallerBuffer = false, std::int64_t Piece = 0, bool RealTimeOnly = true) {
  TDirect R;
  Bytes Own(static_cast<std::size_t>(BlockSize));
  PACMConversionChain C =
      CreateConversionChain(Wfx(Source), Wfx(Dest), CallerBuffer ? Own.data() : nullptr, RealTimeOnly, BlockSize);
  if (!C) return R;
  R.Built = true;
  R.Steps = C->Steps.size();
  auto Take = [&] {
    R.Output.insert(R.Output.end(), C->OutputBuffer + C->OutputReadPosition, C->OutputBuffer + C->LastOutputCount);
    C->OutputReadPosition = C->LastOutputCount;
  };
  const std::int64_t Step = Piece > 0 ? std::min(Piece, C->InputBlockBytes) : C->InputBlockBytes;
  for (std::size_t Pos = 0; Pos < Input.size();) {
    const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(Step), Input.size() - Pos);
    std::memcpy(C->InputBuffer, Input.data() + Pos, N);
    Pos += N;
    if (ConvertChainBlock(C, static_cast<std::int64_t>(N)) < 0) {
      R.Built = false;
      break;
    }
    Take();
  }
  for (int Flushes = 0; Flushes < 100; ++Flushes) {
    const std::int64_t N = ConvertChainBlockFinal(C, 0);
    if (N <= 0) break;
    Take();
  }
  FreeConversionChain(C);
  return R;
}

}  // namespace convtest
