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
