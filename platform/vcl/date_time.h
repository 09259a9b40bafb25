#pragma once
// The class library's date and time: days since 30 December 1899, the fraction being the
// time of day, on the local clock.

#include <cstdint>
#include <string>

using TDateTime = double;

// The local date and time of a system time (seconds and nanoseconds since 1970 UTC), as
// the clock showed it then in the local time zone.
TDateTime UnixTimeToDateTime(std::int64_t Seconds, std::uint32_t Nanoseconds);

// "yyyy-mm-dd hh:nn:ss" (locale-free, so that texts sort as the dates do); seconds
// truncated.
std::string DateTimeToText(TDateTime Value);
