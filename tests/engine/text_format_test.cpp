/*
 * Checks the text forms of millisecond durations and of decibel levels against tables of inputs
 * and expected strings.
 */
#include "engine/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(TextFormat, MillisecondTexts) {
  // Durations print as h:mm:ss with a day field added in front once a day is reached, the leading
  // field unpadded, .mmm when asked and a leading minus for negatives; INT64_MIN still prints its
  // full magnitude.
  struct Case {
    std::int64_t Ms;
    bool WithMs;
    const char* Text;
  } const Cases[] = {
      {0, false, "0:00"},
      {0, true, "0:00.000"},
      {59999, true, "0:59.999"},
      {59999, false, "0:59"},
      {61000, false, "1:01"},
      {3599999, false, "59:59"},
      {3600000, false, "1:00:00"},
      {3725004, true, "1:02:05.004"},
      {86399999, true, "23:59:59.999"},
      {86400000, false, "1:00:00:00"},
      {100LL * 86400000 + 3723004, true, "100:01:02:03.004"},
      {-61000, false, "-1:01"},
      {INT64_MIN, false, "-106751991167:07:12:55"},
  };
  for (const auto& C : Cases) EXPECT_EQ(MillisecondsToText(C.Ms, C.WithMs), C.Text) << C.Ms;
  EXPECT_EQ(MillisecondsToTextWithMs(3725004), "1:02:05.004");
  // 2^32 + 5 ms from its halves.
  EXPECT_EQ(MillisecondsToTextLoHi(5, 1, true), MillisecondsToText((std::int64_t{1} << 32) + 5, true));
  // A high half of 0 gives the same text as the low half alone.
  EXPECT_EQ(MillisecondsToTextLoHi(61000, 0, false), "1:01");
}

TEST(TextFormat, DecibelTexts) {
  // Levels are 20 log10(|Amplitude| / Reference) plus Offset, to two decimals: 16384 of 32768 is
  // 20 log10(0.5) = -6.02, an Offset of 6 makes it -0.02, and zero prints -Inf.
  struct Case {
    std::int32_t Amplitude, Reference;
    float Offset;
    const char* Text;
  } const Cases[] = {
      {0, 32768, 0, "-Inf"},
      {16384, 32768, 0, "-6.02"},
      {-16384, 32768, 0, "-6.02"},
      {32768, 32768, 0, "0.00"},
      {10, 0, 0, "20.00"},   // a reference below 1 counts as 1
      {10, -5, 0, "20.00"},
      {16384, 32768, 6.0f, "-0.02"},
      {INT32_MIN, 1, 0, "186.64"},
  };
  for (const auto& C : Cases) EXPECT_EQ(AmplitudeToDbText(C.Amplitude, C.Reference, C.Offset), C.Text) << C.Amplitude;
}

}  // namespace
