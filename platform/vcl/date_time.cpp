#include "platform/vcl/date_time.h"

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
