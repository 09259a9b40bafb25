/*
 * Works on raw 8- and 16-bit PCM buffers: checks and builds formats, finds a trigger crossing,
 * applies gains with saturation, changes sample width in place, mixes 16-bit stereo sources
 * through a 32-bit accumulator, and finds per-channel peaks and extremes. Gains are Q14 fixed
 * point, and 8-bit samples, unsigned around 128, are centred before any arithmetic. The peak and
 * extreme scans pass over the data once in blocks, then search one recorded block per channel for
 * the exact sample.
 */
#include "engine/pcm.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "engine/global_mem.h"

namespace {

// A gain G scales a sample by G / 16384, so 8192 halves it and 32768 doubles it.
constexpr std::int32_t kUnity = 16384;

bool Is8Bit(const WAVEFORMATEX& Format) { return Format.wBitsPerSample == 8; }
bool IsMono(const WAVEFORMATEX& Format) { return Format.nChannels == 1; }

// --- Q14 gain --------------------------------------------------------------------------

// The gain's width decides the lanes: a gain that fits 16 bits multiplies 16-bit lanes
// into 32-bit products (a widening multiply every SIMD level has); up to 2^16 the products
// still fit 32 bits; larger gains take 64-bit products.
enum class GainWidth { Short, Narrow, Wide };

// E.g. 16384 is Short, 40000 Narrow, 70000 Wide. The Narrow bounds keep every 32-bit product in
// range: 65536 × -32768 = -2^31 still fits, while -65536 × -32768 = 2^31 would not.
GainWidth WidthOf(std::int32_t Gain) {
  if (Gain >= -32768 && Gain <= 32767) return GainWidth::Short;
  if (Gain >= -65535 && Gain <= 65536) return GainWidth::Narrow;
  return GainWidth::Wide;
}

GainWidth WidthOf(std::int32_t Left, std::int32_t Right) {
  return static_cast<GainWidth>(std::max(static_cast<int>(WidthOf(Left)), static_cast<int>(WidthOf(Right))));
}

// Scales N samples whose gains alternate GL, GR (the same for mono). The gains are laid
// out as a pattern one block wide, so each block is a plain element-wise loop over
// constant lanes, with no de-interleaving of the channels.
template <class Gain, class Product, class T>
bool ScaleSamples(T* __restrict D, std::int64_t N, std::int32_t GL, std::int32_t GR) {
  constexpr bool Bits8 = sizeof(T) == 1;
  constexpr int Lo = Bits8 ? -128 : -32768, Hi = Bits8 ? 127 : 32767;
  constexpr int Offset = Bits8 ? 128 : 0;
  constexpr std::int64_t Block = 32;
  Gain Pattern[Block];
  // Even slots take GL and odd ones GR; Block is even, so slot J falls on the same channel in
  // every block of stereo data that starts on a left sample.
  for (std::int64_t J = 0; J < Block; ++J) Pattern[J] = static_cast<Gain>(J % 2 == 0 ? GL : GR);
  unsigned Sat = 0;
  auto One = [&](T S, Gain G) {
    // 8-bit samples are moved to -128..127 before the multiply and back after clamping; for 16-bit
    // data Offset is 0.
    const auto Centred = static_cast<std::int16_t>(S - Offset);
    // E.g. a 16-bit 1000 with gain 24576 gives 24576 × 1000 >> 14 = 1500; an 8-bit 200 with gain
    // 32768 gives 72 × 2 = 144, clamped to 127 and stored as 255, which sets Sat.
    const Product V = (static_cast<Product>(G) * static_cast<Product>(Centred)) >> 14;
    const Product C = V < Lo ? Lo : (V > Hi ? Hi : V);
    Sat |= static_cast<unsigned>(C != V);
    return static_cast<T>(C + Offset);
  };
  std::int64_t I = 0;
  for (; I + Block <= N; I += Block)
    for (std::int64_t J = 0; J < Block; ++J) D[I + J] = One(D[I + J], Pattern[J]);
  // The tail shorter than a block continues from pattern slot 0, so each sample keeps its
  // channel's gain.
  for (std::int64_t J = 0; I + J < N; ++J) D[I + J] = One(D[I + J], Pattern[J]);
  return Sat != 0;
}

// Scales N samples with the lanes the gains allow.
template <class T>
bool ScaleWithGains(T* D, std::int64_t N, std::int32_t GL, std::int32_t GR) {
  switch (WidthOf(GL, GR)) {
    case GainWidth::Short:
      return ScaleSamples<std::int16_t, std::int32_t>(D, N, GL, GR);
    case GainWidth::Narrow:
      return ScaleSamples<std::int32_t, std::int32_t>(D, N, GL, GR);
    case GainWidth::Wide:
      break;
  }
  return ScaleSamples<std::int32_t, std::int64_t>(D, N, GL, GR);
}

// --- Block scans -------------------------------------------------------------------------

// Scans run per block of frames: the block's extremes come from a loop the compiler
// vectorises, and only the block where a channel's result was last improved is searched
// again for the exact sample, which keeps the scan a single pass over the data.
constexpr std::int64_t kScanBlockFrames = 256;

// The starting values make any real sample replace them; a channel the data never reaches, such as
// the second one of mono, keeps them.
struct ChannelExtremes {
  std::int32_t Min = std::numeric_limits<std::int32_t>::max();
  std::int32_t Max = std::numeric_limits<std::int32_t>::min();
};

template <class T, int Stride>
void BlockExtremes(const T* __restrict P, std::int64_t Frames, ChannelExtremes (&Out)[2]) {
  std::int32_t Min0 = std::numeric_limits<std::int32_t>::max(), Max0 = std::numeric_limits<std::int32_t>::min();
  std::int32_t Min1 = Min0, Max1 = Max0;
  if constexpr (Stride == 1) {
    for (std::int64_t I = 0; I < Frames; ++I) {
      const std::int32_t V = P[I];
      Min0 = std::min(Min0, V);
      Max0 = std::max(Max0, V);
    }
  } else {
    for (std::int64_t I = 0; I < Frames; ++I) {
      const std::int32_t L = P[2 * I], R = P[2 * I + 1];
      Min0 = std::min(Min0, L);
      Max0 = std::max(Max0, L);
      Min1 = std::min(Min1, R);
      Max1 = std::max(Max1, R);
    }
  }
  Out[0] = {Min0, Max0};
  Out[1] = {Min1, Max1};
}

// Calls Visit(BlockStart, BlockFrames, Extremes) for every block of the data.
template <class T, int Stride, class Visitor>
void ScanBlocks(const T* P, std::int64_t Frames, Visitor&& Visit) {
  for (std::int64_t Start = 0; Start < Frames; Start += kScanBlockFrames) {
    // The last block may be short: 600 frames give blocks of 256, 256 and 88.
    const std::int64_t Count = std::min(kScanBlockFrames, Frames - Start);
    ChannelExtremes E[2];
    BlockExtremes<T, Stride>(P + Start * Stride, Count, E);
    Visit(Start, Count, E);
  }
}

// Index (in frames) of the first sample of channel Ch in [Start, Start + Count) that
// satisfies Match; Start + Count when none does.
template <class T, int Stride, class Pred>
std::int64_t FirstFrame(const T* P, int Ch, std::int64_t Start, std::int64_t Count, Pred Match) {
  for (std::int64_t I = Start; I < Start + Count; ++I)
    if (Match(static_cast<std::int32_t>(P[I * Stride + Ch]))) return I;
  return Start + Count;
}

template <class T, int Stride>
void PeaksOf(const T* P, std::int64_t Frames, std::int32_t Centre, std::int32_t (&Peak)[2]) {
  // Best starts at 0 and must be strictly beaten, so only blocks that leave the centre are
  // recorded, and the earliest block holding the peak is kept.
  std::int32_t Best[2] = {0, 0};
  std::int64_t BestStart[2] = {0, 0}, BestCount[2] = {0, 0};
  ScanBlocks<T, Stride>(P, Frames, [&](std::int64_t Start, std::int64_t Count, const ChannelExtremes(&E)[2]) {
    for (int Ch = 0; Ch < Stride; ++Ch) {
      // Distance from the centre either way: 8-bit extremes 20 and 200 around 128 give max(72,
      // 108) = 108.
      const std::int32_t Mag = std::max(E[Ch].Max - Centre, Centre - E[Ch].Min);
      if (Mag > Best[Ch]) {
        Best[Ch] = Mag;
        BestStart[Ch] = Start;
        BestCount[Ch] = Count;
      }
    }
  });
  for (int Ch = 0; Ch < Stride; ++Ch) {
    Peak[Ch] = 0;
    if (Best[Ch] == 0) continue;
    const std::int32_t M = Best[Ch];
    const std::int64_t I = FirstFrame<T, Stride>(P, Ch, BestStart[Ch], BestCount[Ch],
                                                 [&](std::int32_t V) { return V - Centre == M || Centre - V == M; });
    Peak[Ch] = P[I * Stride + Ch];
  }
}

template <class T, int Stride>
void MinMaxOf(const T* P, std::int64_t Frames, std::int32_t Silence, std::int32_t (&First)[2],
              std::int32_t (&Second)[2]) {
  ChannelExtremes Total[2];
  std::int64_t MinStart[2] = {0, 0}, MinCount[2] = {0, 0}, MaxStart[2] = {0, 0}, MaxCount[2] = {0, 0};
  ScanBlocks<T, Stride>(P, Frames, [&](std::int64_t Start, std::int64_t Count, const ChannelExtremes(&E)[2]) {
    for (int Ch = 0; Ch < Stride; ++Ch) {
      // Strict comparisons keep the first block holding each extreme, so the search below finds
      // its earliest occurrence.
      if (E[Ch].Min < Total[Ch].Min) {
        Total[Ch].Min = E[Ch].Min;
        MinStart[Ch] = Start;
        MinCount[Ch] = Count;
      }
      if (E[Ch].Max > Total[Ch].Max) {
        Total[Ch].Max = E[Ch].Max;
        MaxStart[Ch] = Start;
        MaxCount[Ch] = Count;
      }
    }
  });
  for (int Ch = 0; Ch < Stride; ++Ch) {
    // Zero frames, i.e. fewer bytes than one frame, leave both results at the silence value.
    if (Frames == 0) {
      First[Ch] = Second[Ch] = Silence;
      continue;
    }
    const std::int32_t Lo = Total[Ch].Min, Hi = Total[Ch].Max;
    const std::int64_t MinAt =
        FirstFrame<T, Stride>(P, Ch, MinStart[Ch], MinCount[Ch], [&](std::int32_t V) { return V == Lo; });
    const std::int64_t MaxAt =
        FirstFrame<T, Stride>(P, Ch, MaxStart[Ch], MaxCount[Ch], [&](std::int32_t V) { return V == Hi; });
    // The extremes are ordered by where they occur: for 5, -9, 7 the minimum comes first, so First
    // is -9 and Second 7; for flat data MaxAt equals MinAt and First is the minimum.
    First[Ch] = MaxAt < MinAt ? Hi : Lo;
    Second[Ch] = MaxAt < MinAt ? Lo : Hi;
  }
}

}  // namespace

bool IsSupportedPcmFormat(const WAVEFORMATEX* Format) {
  return Format != nullptr && Format->wFormatTag == WAVE_FORMAT_PCM &&
         (Format->wBitsPerSample == 8 || Format->wBitsPerSample == 16) &&
         (Format->nChannels == 1 || Format->nChannels == 2 || Format->nChannels == 4) &&
         Format->nSamplesPerSec >= 4000 && Format->nSamplesPerSec <= 100000;
}

WAVEFORMATEX* MakePcmFormat(WAVEFORMATEX& Format, WORD Bits, WORD Channels, DWORD Rate) {
  Format.wFormatTag = WAVE_FORMAT_PCM;
  Format.nChannels = Channels;
  Format.nSamplesPerSec = Rate;
  Format.wBitsPerSample = Bits;
  // Bytes per frame, e.g. 2 channels × 16 bits / 8 = 4, and per second 4 × 44100 = 176400.
  Format.nBlockAlign = static_cast<WORD>(static_cast<WORD>(Channels * Bits) / 8);
  Format.nAvgBytesPerSec = static_cast<DWORD>(Format.nBlockAlign) * Rate;
  Format.cbSize = 0;
  return &Format;
}

std::int64_t FindTriggerPoint(const WAVEFORMATEX* Format, const void* Data, std::int64_t Bytes, int Channel,
                              int Slope, int Level) {
  if (Format == nullptr || Data == nullptr || Bytes <= 0) return -1;
  // Slope 1 seeks a rising crossing and 2 a falling one; any other slope, or a channel outside
  // 0..2, finds nothing.
  if (Slope != 1 && Slope != 2) return -1;
  if (Channel < 0 || Channel > 2) return -1;
  const bool Bits8 = Is8Bit(*Format);
  const bool Mono = IsMono(*Format);
  const std::int64_t SampleBytes = Bits8 ? 1 : 2;
  const std::int64_t FrameBytes = SampleBytes * (Mono ? 1 : 2);
  const std::int64_t Frames = Bytes / FrameBytes;

  const std::int64_t L = Slope == 2 ? -static_cast<std::int64_t>(Level) : Level;
  // Level is a percentage of full scale: 8-bit level 50 gives 50 × 127 / 100 + 128 = 191, and
  // 16-bit level 50 gives 50 × 327 = 16350; a falling slope negates it first.
  const std::int64_t T = Bits8 ? L * 127 / 100 + 128 : L * 327;

  // Channel 0 scans both channels, 1 only the left, 2 only the right; mono data always uses its
  // one channel.
  const int FirstCh = Mono ? 0 : (Channel == 2 ? 1 : 0);
  const int LastCh = Mono ? 0 : (Channel == 1 ? 0 : 1);
  const auto* B8 = static_cast<const std::uint8_t*>(Data);
  const auto* B16 = static_cast<const std::int16_t*>(Data);
  const std::int64_t PerFrame = Mono ? 1 : 2;
  auto SampleAt = [&](std::int64_t Frame, int Ch) -> std::int64_t {
    const std::int64_t I = Frame * PerFrame + Ch;
    return Bits8 ? B8[I] : B16[I];
  };
  // K stops at Frames - 3, so the last pair of frames is not tested; at each frame the left
  // channel is tried before the right.
  for (std::int64_t K = 0; K + 2 < Frames; ++K) {
    for (int Ch = FirstCh; Ch <= LastCh; ++Ch) {
      const std::int64_t A = SampleAt(K, Ch), B = SampleAt(K + 1, Ch);
      const bool Hit = Slope == 1 ? (A < T && B >= T) : (A > T && B <= T);
      // The byte offset of the sample after the crossing: 16-bit stereo, right channel, crossing
      // from frame 9 to 10 gives 10 × 4 + 2 = 42.
      if (Hit) return (K + 1) * FrameBytes + Ch * SampleBytes;
    }
  }
  return -1;
}

bool ApplyPcmVolume(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, std::int32_t LeftGain,
                    std::int32_t RightGain) {
  if (Format == nullptr || Format->wFormatTag != WAVE_FORMAT_PCM || Data == nullptr || Bytes <= 0) return false;
  const bool Mono = IsMono(*Format);
  // Unity on every channel that counts leaves the data unchanged and reports no clipping; for mono
  // the right gain is ignored.
  if (LeftGain == kUnity && (Mono || RightGain == kUnity)) return false;
  // Mono data takes the left gain throughout; a trailing left sample of an incomplete
  // stereo frame takes its gain like any other.
  const std::int32_t GR = Mono ? LeftGain : RightGain;
  if (Is8Bit(*Format)) return ScaleWithGains(static_cast<std::uint8_t*>(Data), Bytes, LeftGain, GR);
  // 16-bit data is scaled per whole sample, so an odd trailing byte is left as it is.
  return ScaleWithGains(static_cast<std::int16_t*>(Data), Bytes / 2, LeftGain, GR);
}

std::int64_t ConvertPcmBits(int DestBits, void* Dest, int SourceBits, const void* Source, std::int64_t SourceBytes) {
  if (Dest == nullptr || Source == nullptr || SourceBytes <= 0) return 0;
  // Equal widths are a plain copy; memmove lets Dest and Source overlap.
  if (DestBits == SourceBits) {
    std::memmove(Dest, Source, static_cast<std::size_t>(SourceBytes));
    return SourceBytes;
  }
  if (SourceBits == 16 && DestBits == 8) {
    // Forward: sample I is read from bytes 2I and 2I+1 before byte I is written.
    const std::int64_t N = SourceBytes / 2;
    const auto* S = static_cast<const std::int16_t*>(Source);
    auto* D = static_cast<std::uint8_t*>(Dest);
    // Division truncates toward zero before the offset: -32768 gives 0, 32767 gives 255, -255
    // gives 128; the result is the N bytes written.
    for (std::int64_t I = 0; I < N; ++I) D[I] = static_cast<std::uint8_t>(S[I] / 256 + 128);
    return N;
  }
  if (SourceBits == 8 && DestBits == 16) {
    // Backward: sample I is written to bytes 2I and 2I+1, which hold no unread source byte.
    const auto* S = static_cast<const std::uint8_t*>(Source);
    auto* D = static_cast<std::int16_t*>(Dest);
    // E.g. byte 0 becomes -32768 and 255 becomes 32512; the result is twice the source's byte
    // count.
    for (std::int64_t I = SourceBytes - 1; I >= 0; --I) D[I] = static_cast<std::int16_t>((S[I] - 128) * 256);
    return SourceBytes * 2;
  }
  return 0;
}

PMMMixList AllocMixList(std::int32_t Count) {
  // One slot more than Count is allocated, and a negative Count counts as 0.
  const std::int64_t Slots = std::max<std::int64_t>(Count, 0) + 1;
  const std::int64_t Size = static_cast<std::int64_t>(offsetof(TMMMixList, Sources)) +
                            Slots * static_cast<std::int64_t>(sizeof(const std::int16_t*));
  return static_cast<PMMMixList>(GlobalAllocMem(std::max<std::int64_t>(Size, sizeof(TMMMixList))));
}

bool MixPcmBuffers(std::int64_t Bytes, std::int32_t Count, const TMMMixList* MixList, std::int32_t* Accumulator,
                   void* Dest) {
  if (Bytes <= 0 || Dest == nullptr) return false;
  // The data is 16-bit stereo at 4 bytes a frame, so bytes past the last whole frame are neither
  // mixed nor written.
  const std::int64_t Frames = Bytes / 4;
  const std::int64_t N = Frames * 2;
  auto* Out = static_cast<std::int16_t*>(Dest);
  // With nothing to mix, the whole frames are set to silence and no clipping is reported.
  if (Count < 1 || MixList == nullptr || Accumulator == nullptr) {
    std::memset(Dest, 0, static_cast<std::size_t>(Frames * 4));
    return false;
  }
  std::int32_t* __restrict Acc = Accumulator;
  // A missing source counts as silence.
  if (const std::int16_t* S = MixList->Sources[Count - 1]) {
    for (std::int64_t I = 0; I < N; ++I) Acc[I] = S[I];
  } else {
    std::fill(Acc, Acc + N, 0);
  }
  for (std::int32_t Src = Count - 2; Src >= 0; --Src) {
    const std::int16_t* __restrict S = MixList->Sources[Src];
    if (S == nullptr) continue;
    for (std::int64_t I = 0; I < N; ++I) Acc[I] += S[I];
  }

  unsigned Sat = 0;
  const std::int32_t GL = MixList->LeftGain, GR = MixList->RightGain;
  // Unity gains skip the multiply and only clamp: two sources of 20000 sum to 40000, stored as
  // 32767 with Sat set.
  if (GL == kUnity && GR == kUnity) {
    for (std::int64_t I = 0; I < N; ++I) {
      const std::int32_t V = Acc[I];
      const std::int32_t C = std::clamp(V, -32768, 32767);
      Sat |= static_cast<unsigned>(C != V);
      Out[I] = static_cast<std::int16_t>(C);
    }
  } else {
    for (std::int64_t I = 0; I < Frames; ++I) {
      // The gain applies to the sum before clamping, so a sum beyond 16 bits can still fit: 40000
      // × 8192 >> 14 = 20000.
      const std::int64_t L = (static_cast<std::int64_t>(GL) * Acc[2 * I]) >> 14;
      const std::int64_t R = (static_cast<std::int64_t>(GR) * Acc[2 * I + 1]) >> 14;
      const std::int64_t CL = std::clamp<std::int64_t>(L, -32768, 32767);
      const std::int64_t CR = std::clamp<std::int64_t>(R, -32768, 32767);
      Sat |= static_cast<unsigned>(CL != L) | static_cast<unsigned>(CR != R);
      Out[2 * I] = static_cast<std::int16_t>(CL);
      Out[2 * I + 1] = static_cast<std::int16_t>(CR);
    }
  }
  return Sat != 0;
}

void FindPcmPeaks(const WAVEFORMATEX* Format, const void* Data, std::int64_t Bytes, std::int32_t& LeftPeak,
                  std::int32_t& RightPeak) {
  // Both outputs start at 0, so the early return leaves them defined.
  LeftPeak = RightPeak = 0;
  if (Format == nullptr || Data == nullptr || Bytes <= 0) return;
  std::int32_t Peak[2] = {0, 0};
  const bool Mono = IsMono(*Format);
  if (Is8Bit(*Format)) {
    const auto* P = static_cast<const std::uint8_t*>(Data);
    // 8-bit data is scanned around 128 and 16-bit around 0; stereo frames are half the bytes for
    // 8-bit and a quarter for 16-bit.
    if (Mono) PeaksOf<std::uint8_t, 1>(P, Bytes, 128, Peak);
    else PeaksOf<std::uint8_t, 2>(P, Bytes / 2, 128, Peak);
  } else {
    const auto* P = static_cast<const std::int16_t*>(Data);
    if (Mono) PeaksOf<std::int16_t, 1>(P, Bytes / 2, 0, Peak);
    else PeaksOf<std::int16_t, 2>(P, Bytes / 4, 0, Peak);
  }
  LeftPeak = Peak[0];
  RightPeak = Mono ? Peak[0] : Peak[1];
}

void FindPcmMinMax(const WAVEFORMATEX* Format, const void* Data, std::int64_t Bytes, std::int32_t& Left1,
                   std::int32_t& Left2, std::int32_t& Right1, std::int32_t& Right2) {
  const bool Bits8 = Format != nullptr && Is8Bit(*Format);
  // The value reported when there is nothing to scan: 128 for 8-bit data, else 0.
  const std::int32_t Silence = Bits8 ? 128 : 0;
  std::int32_t First[2] = {Silence, Silence}, Second[2] = {Silence, Silence};
  // A null Format is read as 16-bit stereo with nothing to scan, so all four results are 0.
  const bool Mono = Format != nullptr && IsMono(*Format);
  if (Format != nullptr && Data != nullptr && Bytes > 0) {
    if (Bits8) {
      const auto* P = static_cast<const std::uint8_t*>(Data);
      if (Mono) MinMaxOf<std::uint8_t, 1>(P, Bytes, Silence, First, Second);
      else MinMaxOf<std::uint8_t, 2>(P, Bytes / 2, Silence, First, Second);
    } else {
      const auto* P = static_cast<const std::int16_t*>(Data);
      if (Mono) MinMaxOf<std::int16_t, 1>(P, Bytes / 2, Silence, First, Second);
      else MinMaxOf<std::int16_t, 2>(P, Bytes / 4, Silence, First, Second);
    }
  }
  Left1 = First[0];
  Left2 = Second[0];
  Right1 = Mono ? First[0] : First[1];
  Right2 = Mono ? Second[0] : Second[1];
}
