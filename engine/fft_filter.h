#pragma once
// The signal path of the graphic equalizer: a linear-phase FIR filter whose response is
// drawn band by band in decibels, designed by frequency sampling and applied to 16-bit
// PCM by fast convolution with overlap-add.
//
// The filter streams: it collects the caller's samples into half-blocks of N/2 frames,
// and as each half-block completes it filters it in one N-point complex transform pair
// (the two channels of stereo data ride in it as real and imaginary parts). The output
// trails the input by a fixed N/2 frames of staging plus the kernel's centre delay of
// N/4 frames, whatever the sizes of the calls, so a stream cut into buffers of any size
// comes out exactly as if it had been filtered at once; the first N/2 frames are silence.
//
// Threads: the design calls (bands, window) run on the main thread, ProcessFftFilter on
// the audio thread, ClearFftFilter on either; each holds the filter's lock for the whole
// of its work, so a redesign never meets half a block. Processing allocates nothing.
// Every filter comes from one allocator shared by all filters.

#include <cstdint>

#include "engine/fft.h"
#include "platform/win/types.h"

struct TFftFilter;
using PFftFilter = TFftFilter*;

// The largest transform length; longer requests run at this length.
constexpr std::int32_t MaxFftFilterLength = 1024;

// A filter for Format with N = 2^floor(log2(Min(FFTLength, 1024))), at least 8: so 2048
// runs at 1024 and 300 at 256. The window is fwHamming and every bin at 0 dB. nullptr
// when the record cannot be had, or when Format is nullptr, has a sample rate of 0 or
// other than 1 or 2 channels (the filter keeps state for two channels).
PFftFilter CreateFftFilter(const WAVEFORMATEX* Format, std::int32_t FFTLength);
// Frees the filter and sets Filter to nullptr; nothing for nullptr.
void FreeFftFilter(PFftFilter& Filter);

// N, the transform length the filter runs at (0 for nullptr).
std::int32_t GetFftFilterLength(const TFftFilter* Filter);
// The N a filter made for FFTLength runs at, as CreateFftFilter chooses it.
std::int32_t FftFilterLengthFor(std::int32_t FFTLength);
// The frames by which a filter of transform length N delays what it filters: N/2 of staging
// and N/4 of the kernel's centre.
constexpr std::int32_t FftFilterLatency(std::int32_t N) { return N / 2 + N / 4; }

// Sets the gain of the bins of a frequency range and redesigns the kernel. With Nyq the
// sample rate div 2: a LowFreq not below Nyq becomes Nyq - 1, a HighFreq above Nyq becomes
// Nyq, a negative frequency 0; the two are swapped when LowFreq > HighFreq, and HighFreq is
// raised by 1 Hz when they are equal. The bins are Trunc(f / W) of both ends, W = rate / N.
// A call with a frequency or gain that is not a finite number changes nothing.
void SetFftFilterBand(PFftFilter Filter, float LowFreq, float HighFreq, float GainDb);
// Bins First .. Last (limited to 0 .. N/2) get the linear gain 10^((GainDb + 6) / 20), with
// GainDb limited to -200 .. 200 dB, and the kernel is redesigned. The 6 dB make up for
// the halving of the one-sided design: a flat filter at G dB passes G dB less 0.02 dB.
// A gain that is not a finite number changes nothing.
void SetFftFilterBins(PFftFilter Filter, std::int32_t First, std::int32_t Last, float GainDb);
// Stores the window that shapes the kernel and redesigns it.
void SetFftFilterWindow(PFftFilter Filter, TMMFFTWindow Window);
// Holds the filter's lock and defers kernel designs until the matching
// EndFftFilterUpdate, which designs once: a run of band changes costs one design, and
// processing (which waits meanwhile) never sees part of the run. Pairs nest; both run
// on the same thread.
void BeginFftFilterUpdate(PFftFilter Filter);
void EndFftFilterUpdate(PFftFilter Filter);
// How many times the kernel of Filter was designed since it was made (0 for nullptr): the
// cost a run of changes paid. Read on the thread that changes the design.
std::uint64_t GetFftFilterDesignCount(const TFftFilter* Filter);
// Forgets the stream: staged input, pending output and overlap tails; the next output
// starts with N/2 frames of silence again.
void ClearFftFilter(PFftFilter Filter);

// Filters Bytes bytes of 16-bit PCM in place and returns true when an output sample of a
// filtered channel had to be saturated. Mode 0 filters every channel; 1 only the left
// and 2 only the right channel of stereo data, whose other channel stays as the caller
// gave it (for mono data every mode filters the one channel). Calls may have any size,
// down to single bytes. Nothing and false for nullptr.
bool ProcessFftFilter(PFftFilter Filter, int Mode, void* Buffer, std::int64_t Bytes);
