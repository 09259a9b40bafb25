#pragma once
// The time and decibel texts the windows show. Numbers are written the same whatever the
// locale (a "." before decimals). Any thread.

#include <cstdint>
#include <string>

// "M:SS", "H:MM:SS" from one hour, "D:HH:MM:SS" from one day; WithMs appends ".ZZZ". The
// first field takes all that is left. A negative count reads as "-" and the text of its
// magnitude.
std::string MillisecondsToText(std::int64_t Milliseconds, bool WithMs);
// The count given as its low and high 32-bit halves.
std::string MillisecondsToTextLoHi(std::uint32_t Low, std::uint32_t High, bool WithMs);
// Always with milliseconds.
std::string MillisecondsToTextWithMs(std::int64_t Milliseconds);

// "-Inf" for 0; else 20 * log10(|Amplitude| / Max(Reference, 1)) + Offset with two
// decimals ("-6.02").
std::string AmplitudeToDbText(std::int32_t Amplitude, std::int32_t Reference, float Offset);
