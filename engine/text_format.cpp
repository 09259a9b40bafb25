/*
 * Formats signed millisecond counts as colon-separated clock text and amplitudes as decibel text
 * with two decimals. The low/high and always-with-milliseconds variants both forward to
 * MillisecondsToText.
 */
#include "engine/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string MillisecondsToText(std::int64_t Milliseconds, bool WithMs) {
  const bool Negative = Milliseconds < 0;
  // Negating in unsigned arithmetic gives the magnitude even for INT64_MIN, which has no positive
  // int64.
  const std::uint64_t T = Negative ? 0 - static_cast<std::uint64_t>(Milliseconds)
                                   : static_cast<std::uint64_t>(Milliseconds);
  using ull = unsigned long long;
  const ull Z = T % 1000;
  const ull S = T / 1000 % 60;
  const ull M = T / 60000 % 60;
  const ull H = T / 3600000 % 24;
  const ull D = T / 86400000;
  char Text[64];
  int Len;
  // For example, 3723004 ms is over one hour, so it gives "1:02:03", and WithMs appends ".004".
  if (T < 3600000) {
    Len = std::snprintf(Text, sizeof Text, "%llu:%02llu", static_cast<ull>(T / 60000), S);
  } else if (T < 86400000) {
    Len = std::snprintf(Text, sizeof Text, "%llu:%02llu:%02llu", static_cast<ull>(T / 3600000), M, S);
  } else {
    Len = std::snprintf(Text, sizeof Text, "%llu:%02llu:%02llu:%02llu", D, H, M, S);
  }
  // Writes after the text already formatted, whose length snprintf returned in Len.
  if (WithMs) std::snprintf(Text + Len, sizeof Text - static_cast<std::size_t>(Len), ".%03llu", Z);
  return Negative ? "-" + std::string(Text) : std::string(Text);
}

std::string MillisecondsToTextLoHi(std::uint32_t Low, std::uint32_t High, bool WithMs) {
  // The combined value is read as signed, so a High with its top bit set gives negative text.
  const std::uint64_t Both = (static_cast<std::uint64_t>(High) << 32) | Low;
  return MillisecondsToText(static_cast<std::int64_t>(Both), WithMs);
}

std::string MillisecondsToTextWithMs(std::int64_t Milliseconds) { return MillisecondsToText(Milliseconds, true); }

std::string AmplitudeToDbText(std::int32_t Amplitude, std::int32_t Reference, float Offset) {
  if (Amplitude == 0) return "-Inf";
  // In double: |INT32_MIN| does not fit an int.
  const double Magnitude = std::fabs(static_cast<double>(Amplitude));
  // A Reference below 2 divides by 1. For example, Amplitude 16384, Reference 32768 and Offset 0
  // give -6.02.
  const double Db = 20.0 * std::log10(Magnitude / (Reference > 1 ? Reference : 1)) + Offset;
  char Text[64];
  const auto Result = std::to_chars(Text, Text + sizeof Text, Db, std::chars_format::fixed, 2);
  return std::string(Text, Result.ptr);
}
