#pragma once
// Enumerations several audio components share: the unit of positions and times, the
// sample width and the channel layout of a PCM format the properties build.

// Positions and durations in milliseconds, bytes or sample frames.
enum class TMMTimeFormats { tfMillisecond, tfByte, tfSample };

// Bits per sample: (value + 1) * 8.
enum class TMMBits { b8Bit, b16Bit };

// Channel layout; mMultiChannel stands for three or more channels.
enum class TMMMode { mMono, mStereo, mMultiChannel };
