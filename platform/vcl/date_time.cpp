#include "platform/vcl/date_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
// 1 January 1970 as a TDateTime.
constexpr double kUnixEpochDays = 25569.0;
constexpr std::int64_t kSecondsPerDay = 86400;
}  // namespace

TDateTime UnixTimeToDateTime(std::int64_t Seconds, std::uint32_t Nanoseconds) {
  const std::time_t time = static_cast<std::time_t>(Seconds);
  std::tm local{};
  // A time the C library can't place (far out of range) is taken as UTC.
  const std::int64_t offset = ::localtime_r(&time, &local) ? local.tm_gmtoff : 0;
  const std::int64_t seconds = Seconds + offset;
  std::int64_t days = seconds / kSecondsPerDay;
  if (seconds % kSecondsPerDay < 0) --days;
  const std::int64_t ofDay = seconds - days * kSecondsPerDay;
  // Days plus a fraction as the date pickers build them, so that equal instants compare equal.
  return kUnixEpochDays + static_cast<double>(days) +
         (static_cast<double>(ofDay) + Nanoseconds * 1e-9) / static_cast<double>(kSecondsPerDay);
}

std::string DateTimeToText(TDateTime Value) {
  // Whole seconds since 30 December 1899, then the civil date of the day count.
  const auto Seconds = static_cast<std::int64_t>(std::floor(Value * kSecondsPerDay + 1e-6));
  std::int64_t Days = Seconds / kSecondsPerDay;
  std::int64_t OfDay = Seconds % kSecondsPerDay;
  if (OfDay < 0) {
    OfDay += kSecondsPerDay;
    --Days;
  }
  // Days from 1 March of year 0 (proleptic Gregorian), where 30 December 1899 is day 693899.
  const std::int64_t Z = Days + 693899;
  const std::int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const std::int64_t DayOfEra = Z - Era * 146097;
  const std::int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const std::int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const std::int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
  const std::int64_t Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  const std::int64_t Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  const std::int64_t Year = YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
  char Text[40];
  std::snprintf(Text, sizeof Text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(Year),
                static_cast<long long>(Month), static_cast<long long>(Day), static_cast<long long>(OfDay / 3600),
                static_cast<long long>(OfDay / 60 % 60), static_cast<long long>(OfDay % 60));
  return Text;
}
