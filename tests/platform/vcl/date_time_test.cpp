#include "platform/vcl/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Puts the process in another time zone for one test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* Zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", Zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(DateTime, SystemTimesBecomeLocalDaysSince1899) {
  struct Case {
    const char* zone;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    double expected;
  };
  const Case cases[] = {
      {"UTC0", 0, 0, 25569.0},
      {"UTC0", -43200, 0, 25568.5},  // before 1970 the fraction still counts forwards
      {"UTC0", 86400 + 21600, 500000000, 25570.25 + 0.5 / 86400},
      {"XYZ-2", 0, 0, 25569.0 + 2.0 / 24},  // two hours east of Greenwich
      {"XYZ+5", 0, 0, 25568.0 + 19.0 / 24},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_DOUBLE_EQ(UnixTimeToDateTime(c.seconds, c.nanoseconds), c.expected) << c.zone << " " << c.seconds;
  }
}

TEST(DateTime, AWholeSecondEqualsTheSameMomentBuiltFromDaysAndMilliseconds) {
  ScopedTimeZone zone("UTC0");
  // 12:34:56 on 1 June 2001, as a date picker adds a day and its milliseconds.
  const std::int64_t ofDay = 12 * 3600 + 34 * 60 + 56;
  const double picked = 37043.0 + (ofDay * 1000) / 86400000.0;
  EXPECT_EQ(UnixTimeToDateTime(991353600 + ofDay, 0), picked);
}

}  // namespace

TEST(DateTime, TextsSortAsTheDatesDo) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "1899-12-30 00:00:00"},
      {25569.0, "1970-01-01 00:00:00"},
      {36950.75, "2001-02-28 18:00:00"},
      {36951.5 - 1.0 / 86400, "2001-03-01 11:59:59"},
      {51544.0, "2041-02-12 00:00:00"},
      {-1.0, "1899-12-29 00:00:00"},
      // Leap days of a year divisible by 400 and of an ordinary leap year.
      {36585.0, "2000-02-29 00:00:00"},
      {45351.0 + 1.0 / 86400 * 3661, "2024-02-29 01:01:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateTimeToText(c.value), c.text) << c.value;
}
