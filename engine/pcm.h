#pragma once
// Routines over raw PCM sample data: format checks, trigger search, Q14 gain with
// saturation, 8/16-bit conversion, peak and min/max scans, and mixing of 16-bit stereo.
//
// 8-bit samples are unsigned with 128 as zero; 16-bit samples are signed. Frames are
// interleaved, left first. Gains are Q14 (16384 = unity): a sample s scaled by g gives
// (g * s) >> 14 (towards minus infinity, with a 64-bit product), then saturates, for 8-bit
// on the centred value s - 128. Only whole samples inside Bytes are touched. A format not
// of 8 bits is taken as 16-bit, and one not of 1 channel as stereo (two samples a frame).
//
// These keep no state, never allocate (except AllocMixList) and make one pass over the
// data: they run on the caller's thread, mostly a chain's buffer thread.

#include <cstdint>

#include "platform/win/types.h"

// Tag 1, 8 or 16 bits, 1, 2 or 4 channels, 4000..100000 Hz.
bool IsSupportedPcmFormat(const WAVEFORMATEX* Format);
// Fills Format as PCM; block alignment Channels * Bits / 8, byte rate alignment * Rate.
WAVEFORMATEX* MakePcmFormat(WAVEFORMATEX& Format, WORD Bits, WORD Channels, DWORD Rate);

// Byte offset of the first sample in frame k + 1 that crosses Level (percent of full
// scale) from frame k, or -1. Channel: 0 both (left checked first), 1 left, 2 right.
// Slope: 0 none (always -1), 1 rising, 2 falling. Pairs are examined up to k = frames - 3:
// the buffer's last pair is not. Mono data has only the one channel to examine.
std::int64_t FindTriggerPoint(const WAVEFORMATEX* Format, const void* Data, std::int64_t Bytes, int Channel,
                              int Slope, int Level);

// Scales the data in place (first sample of each frame by LeftGain, second by RightGain,
// mono by LeftGain); true when a sample saturated. Nothing for nullptr, non-PCM formats or
// unity gains (the data is not touched then).
bool ApplyPcmVolume(const WAVEFORMATEX* Format, void* Data, std::int64_t Bytes, std::int32_t LeftGain,
                    std::int32_t RightGain);

// Converts SourceBytes of SourceBits samples into DestBits samples; returns the bytes
// written (0 for a pair other than 8/16). 16 -> 8 writes s / 256 (towards zero) + 128;
// 8 -> 16 writes (s - 128) * 256. Dest may be Source in either direction.
std::int64_t ConvertPcmBits(int DestBits, void* Dest, int SourceBits, const void* Source, std::int64_t SourceBytes);

// The sources and Q14 gains of MixPcmBuffers. Sources has room for the count asked of
// AllocMixList plus one.
struct TMMMixList {
  std::int32_t LeftGain;
  std::int32_t RightGain;
  const std::int16_t* Sources[1];
};
using PMMMixList = TMMMixList*;

// A zero-filled mix list for Count sources; raises std::bad_alloc when memory is short.
// Free it with GlobalFreeMem.
PMMMixList AllocMixList(std::int32_t Count);
// Mixes the first Count sources of MixList (16-bit stereo, Bytes each) into Dest, through
// Accumulator (two 32-bit values per frame); true when a value saturated. Count below 1
// writes silence.
bool MixPcmBuffers(std::int64_t Bytes, std::int32_t Count, const TMMMixList* MixList, std::int32_t* Accumulator,
                   void* Dest);

// For each channel the sample of greatest magnitude (|s|, or |s - 128| for 8-bit), the
// first one on a tie, as stored. Both start at 0, so silence gives 0 (for 8-bit too, where
// 0 is not the silent value). Mono gives the same value in both.
void FindPcmPeaks(const WAVEFORMATEX* Format, const void* Data, std::int64_t Bytes, std::int32_t& LeftPeak,
                  std::int32_t& RightPeak);
// For each channel its minimum and maximum as stored; whichever occurs first goes to the
// first output (the minimum when both are the same sample). Mono copies left to right.
// No data gives the silent value (0, or 128 for 8-bit) in all four.
void FindPcmMinMax(const WAVEFORMATEX* Format, const void* Data, std::int64_t Bytes, std::int32_t& Left1,
                   std::int32_t& Left2, std::int32_t& Right1, std::int32_t& Right2);
