#pragma once
// The main window's average bars: a slow figure drawn from a level bar's recent block peaks.

#include <cstdint>

// The value an average bar shows for the block peaks in History (a level bar's peak
// history; slots 2 .. 58 are used, in slot order). A recursive filter that rises with
// factor 1.0094186827 and falls with 0.99997: from the first non-zero slot on it stays at
// or below 0 and its magnitude grows, to about -0.706 V for a steady magnitude V. Truncated
// toward zero; the bar shows its magnitude.
std::int32_t AverageBarLevel(const std::int32_t* History);
