#pragma once
// The normaliser's arithmetic and its two passes over a PCM wave file: the peak scan and
// the scaled copy. Samples are handled centred (8-bit ones around 128), so a peak is a
// signed value whose magnitude is its distance from silence.
//
// Threads: the functions keep no state; a pass runs on whichever thread calls it and
// reports progress on that thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/types.h"

class TMMWave;

// Why a format can't be normalised ("24-bit files can't be normalized"), or an empty text
// when it can: PCM of 8 or 16 bits, extensible PCM too.
std::string NormalizeFormatRefusal(const WAVEFORMATEX& Format);

// The largest magnitude a sample of Bits bits reaches: 32767, or 127 for 8 bits.
std::int32_t FullScale(int Bits);

// Of Format's data in Data: the centred sample of greatest magnitude over all channels,
// the right channel's before the left's and the first one on a tie, starting from Peak,
// which a later sample replaces only when strictly larger.
std::int32_t UpdatePeak(const WAVEFORMATEX& Format, const void* Data, std::int64_t Bytes, std::int32_t Peak);

// The factor that takes a peak of magnitude Magnitude (1 .. full scale) to full scale.
long double NormalizeGain(std::int32_t Magnitude, int Bits);
// The gain label: the factor as "%7.4f" followed by " db".
std::string GainText(long double Gain);

// One sample scaled by Gain, rounded half to even and clamped to its range.
std::int16_t ScaleSample16(std::int16_t Sample, long double Gain);
std::uint8_t ScaleSample8(std::uint8_t Sample, long double Gain);
// Every sample of a block of Format's data, in place.
void ScalePcm(const WAVEFORMATEX& Format, void* Data, std::int64_t Bytes, long double Gain);

// Percent of the data done, called when it changes.
using TPassProgress = std::function<void(int Percent)>;

// Reads Source (open, time format bytes) from its position to the end in blocks of 4096
// bytes and gives its peak (0 for silence): the peak of one version of the file. Stops
// early, giving what it has, when Abort becomes true. EMMWaveError "Error reading wave file"
// when a read fails; EMMFileChanged naming the file when its bytes changed while they were
// read: noticed by a read (another layout, a cut), or at the end, when the file no longer
// holds what was read since Source opened (its ReadHolds: a rewrite in the same layout,
// whatever its date). A change around them, a rename over the name or a delete reads on.
std::int32_t ScanPeak(TMMWave& Source, const TPassProgress& Progress, const std::atomic<bool>& Abort);

// Reads Source from its position to the end, scales each block by Gain and appends it to
// Target (created with Source's format). EMMWaveError "Error reading wave file" or "Error
// writing wave file" when a block can't be read or written whole. False when Abort
// stopped it.
bool WriteScaled(TMMWave& Source, TMMWave& Target, long double Gain, const TPassProgress& Progress,
                 const std::atomic<bool>& Abort);
