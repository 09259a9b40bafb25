#pragma once
// Types several audio components share: the unit of positions and times, the sample
// width and the channel layout of a PCM format the properties build, the channels a node
// works on, and the error event that may let a run go on.

#include <functional>

#include "platform/vcl/component.h"

// Positions and durations in milliseconds, bytes or sample frames.
enum class TMMTimeFormats { tfMillisecond, tfByte, tfSample };

// Bits per sample: (value + 1) * 8.
enum class TMMBits { b8Bit, b16Bit };

// Channel layout; mMultiChannel stands for three or more channels.
enum class TMMMode { mMono, mStereo, mMultiChannel };

// Which channels of stereo data a node works on.
enum class TMMChannel { chBoth, chLeft, chRight };

// An error handler; setting Handled to true keeps the stream running.
using TMMErrorEvent = std::function<void(TObject* Sender, bool& Handled)>;

// How a display's values fall after the signal does.
enum class TMMDecayMode { dmNone, dmStepUp, dmExponential, dmUniform };
