#pragma once
// Stateless helpers over the wave format record: its size and copy, conversions between
// bytes, sample frames and milliseconds, tag names and the one-line description.
//
// All of them may run on any thread. A nullptr format gives 0 (or "Unknown"). Formats
// read from files may hold zeros: a zero sample rate or byte rate makes the conversions
// that divide by it return 0, and a zero block alignment leaves byte results unrounded.

#include <cstdint>
#include <string>

#include "engine/mm_types.h"
#include "platform/win/types.h"

// WaveSamplesToBytes(fmt, 1).
std::int32_t WaveBytesPerSample(const WAVEFORMATEX* fmt);
// MulDivRound(bytes, nSamplesPerSec, nAvgBytesPerSec).
std::int32_t WaveBytesToSamples(const WAVEFORMATEX* fmt, std::int32_t bytes);
// MulDivRound(bytes, 1000, nAvgBytesPerSec).
std::int32_t WaveBytesToMs(const WAVEFORMATEX* fmt, std::int32_t bytes);
// MulDivRound(samples, nAvgBytesPerSec, nSamplesPerSec) rounded up to a whole block.
std::int32_t WaveSamplesToBytes(const WAVEFORMATEX* fmt, std::int32_t samples);
// MulDivRound(samples, 1000, nSamplesPerSec).
std::int32_t WaveSamplesToMs(const WAVEFORMATEX* fmt, std::int32_t samples);
// MulDivRound(ms, nSamplesPerSec, 1000).
std::int32_t WaveMsToSamples(const WAVEFORMATEX* fmt, std::int32_t ms);
// MulDivRound(ms, nAvgBytesPerSec, 1000) rounded up to a whole block.
std::int32_t WaveMsToBytes(const WAVEFORMATEX* fmt, std::int32_t ms);

// The 64-bit forms, truncating (MulDiv64).
std::int64_t WaveBytesToSamples64(const WAVEFORMATEX* fmt, std::int64_t bytes);
std::int64_t WaveSamplesToBytes64(const WAVEFORMATEX* fmt, std::int64_t samples);
std::int64_t WaveSamplesToMs64(const WAVEFORMATEX* fmt, std::int64_t samples);
std::int64_t WaveMsToSamples64(const WAVEFORMATEX* fmt, std::int64_t ms);
// Sample frames to a count in Unit and back, through the 64-bit forms (tfSample passes the
// count through).
std::int64_t WaveSamplesToTime64(const WAVEFORMATEX* fmt, TMMTimeFormats Unit, std::int64_t samples);
std::int64_t WaveTimeToSamples64(const WAVEFORMATEX* fmt, TMMTimeFormats Unit, std::int64_t time);

// 0 for nullptr, 18 for PCM, 18 + cbSize otherwise.
std::int32_t WaveFormatSize(const WAVEFORMATEX* fmt);
// A new zero-filled block (GlobalAllocMem) of WaveFormatSize(fmt) bytes holding a copy of
// fmt, with cbSize 0 in a PCM copy; nullptr for nullptr. Free it with GlobalFreeMem.
// The source must really hold WaveFormatSize(fmt) bytes: readers of files check cbSize
// against the chunk before a format gets here.
PWaveFormatEx CopyWaveFormat(const WAVEFORMATEX* fmt);

// The name of the format's tag ("PCM", "IMA ADPCM", ...); "Unknown" for a tag no row
// holds and for nullptr.
std::string FormatTagName(const WAVEFORMATEX* fmt);
// "44.100 kHz, 16 Bit, Stereo"; "... 16 Bit, 4 Channels" beyond two channels, with the
// effective bits per sample (byte rate * 8 / rate / channels, 0 when either is 0).
// "Unknown" for nullptr. Numbers are written with "." and "," whatever the locale.
std::string DescribeWaveFormat(const WAVEFORMATEX* fmt);
