#pragma once
// Integer, fixed-point and floating-point helpers shared by the audio units.
//
// Every divide guards its divisor: a zero divisor gives 0 instead of trapping, because
// divisors often come from format records read out of files. Quotients that do not fit
// the 32-bit result saturate. All of these may run on any thread.

#include <cstdint>

// --- 32-bit integer helpers ----------------------------------------------------------
inline std::int32_t Min(std::int32_t A, std::int32_t B) { return A < B ? A : B; }
inline std::int32_t Max(std::int32_t A, std::int32_t B) { return A > B ? A : B; }
// Lo when X < Lo, else Min(X, Hi).
inline std::int32_t Clamp(std::int32_t X, std::int32_t Lo, std::int32_t Hi) {
  return X < Lo ? Lo : Min(X, Hi);
}
// X limited to the range between A and B, whichever of them is larger.
std::int32_t ClampAnyOrder(std::int32_t X, std::int32_t A, std::int32_t B);
inline bool InRange(std::int32_t X, std::int32_t Lo, std::int32_t Hi) { return Lo <= X && X <= Hi; }
bool InRangeAnyOrder(std::int32_t X, std::int32_t A, std::int32_t B);
void SwapInt32(std::int32_t& A, std::int32_t& B);

// Byte blocks; a Count of 0 or below does nothing (CompareBytes then reports equal).
void FillBytes(void* P, std::int64_t Count, std::uint8_t Value);
// Copies correctly for overlapping areas.
void MoveBytes(const void* Source, void* Dest, std::int64_t Count);
bool CompareBytes(const void* A, const void* B, std::int64_t Count);

// The smaller of the two; the first on a tie.
inline std::int64_t Min64(std::int64_t A, std::int64_t B) { return B < A ? B : A; }

// The system's MulDiv: 64-bit product, rounded to the nearest integer with halves away
// from zero; -1 for a zero divisor or a result beyond 32 bits.
std::int32_t SystemMulDiv(std::int32_t A, std::int32_t B, std::int32_t C);

// Channel gains for a volume and a pan position in -Range..Range:
// Pan <= 0: Left = Volume, Right = MulDiv(Range + Pan, Volume, Range);
// Pan > 0:  Left = MulDiv(Range - Pan, Volume, Range), Right = Volume.
void PanToChannelGains(std::int32_t Range, std::int32_t Volume, std::int32_t Pan, std::int32_t& Left,
                       std::int32_t& Right);

// --- Multiply-divide -----------------------------------------------------------------
// A * B / C with an exact product, truncated towards zero.
std::int32_t MulDivTrunc(std::int64_t A, std::int64_t B, std::int64_t C);
// Q + (2 * R) / C with Q and R the truncated quotient and remainder of A * B by C: rounds
// to nearest with halves away from zero for either sign of C.
std::int32_t MulDivRound(std::int64_t A, std::int64_t B, std::int64_t C);
// The 64-bit form: A * B / C truncated towards zero, with an exact 128-bit product and
// quotient (so no precision is lost even for products beyond 64 bits).
std::int64_t MulDiv64(std::int64_t A, std::int64_t B, std::int64_t C);

// A shifted right arithmetically by N mod 32.
inline std::int32_t SignedShiftRight(std::int32_t A, std::int32_t N) { return A >> (N & 31); }
// A div B and A mod B with B taken as an unsigned 32-bit number (truncated like div/mod).
std::int64_t Int64Div(std::int64_t A, std::uint32_t B);
std::int64_t Int64Mod(std::int64_t A, std::uint32_t B);

// --- Floating point (extended precision is long double) ------------------------------
inline long double MaxExtended(long double A, long double B) { return B >= A ? B : A; }
inline long double ClampExtended(long double X, long double Lo, long double Hi) {
  return Lo > X ? Lo : (Hi < X ? Hi : X);
}
// The largest integer not above X, saturated to 32 bits; NaN gives 0.
std::int32_t FloorToInt(long double X);
long double LnExtended(long double X);
long double Log2Extended(long double X);
long double Log10Extended(long double X);
// Base ** Exponent for Base > 0, as 2 ** (Exponent * log2 Base) split into the nearest
// integer power of two and the remaining fraction.
long double PowerExtended(long double Base, long double Exponent);

// --- Saturating conversions for values fed by audio or file data ---------------------
// Truncation towards zero, saturated to the 32-bit range; NaN gives 0.
std::int32_t TruncToInt32(long double X);
// Rounding half to even, saturated to the 32-bit range; NaN gives 0.
std::int32_t RoundToInt32(long double X);
