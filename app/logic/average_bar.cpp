/*
 * Computes an average bar's value by running a recursive filter over a level bar's peak-history
 * slots 2 through PeakHistoryLast.
 */
#include "app/logic/average_bar.h"

#include <cstdlib>

#include "displays/level_reading.h"

std::int32_t AverageBarLevel(const std::int32_t* History) {
  float e = 0;
  for (int Slot = 2; Slot <= TMMLevelReading::PeakHistoryLast; ++Slot) {
    const auto v = static_cast<float>(std::abs(static_cast<std::int64_t>(History[Slot])));
    e = v > e ? v + (e - v) * 1.0094186827f : v + (e - v) * 0.99997f;
  }
  return static_cast<std::int32_t>(e);
}
