#include "engine/int_math.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using i128 = __int128;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

std::int32_t SaturateTo32(i128 V) {
  if (V < kInt32Min) return kInt32Min;
  if (V > kInt32Max) return kInt32Max;
  return static_cast<std::int32_t>(V);
}

std::int64_t SaturateTo64(i128 V) {
  if (V < kInt64Min) return kInt64Min;
  if (V > kInt64Max) return kInt64Max;
  return static_cast<std::int64_t>(V);
}

// X truncated towards zero, for X strictly inside the 32-bit range. An extended-precision
// conversion switches the x87 rounding mode there and back, which stalls; the double's
// conversion does not. The double may have rounded X up to the next integer away from
// zero, which is taken back.
std::int32_t TruncInRange(long double X) {
  std::int32_t T = static_cast<std::int32_t>(static_cast<double>(X));
  if (X >= 0 && static_cast<long double>(T) > X) --T;
  if (X < 0 && static_cast<long double>(T) < X) ++T;
  return T;
}

// Saturates X, truncated towards zero; NaN gives 0.
std::int32_t SaturateIntegral(long double X) {
  if (std::isnan(X)) return 0;
  if (X <= static_cast<long double>(kInt32Min)) return kInt32Min;
  if (X >= static_cast<long double>(kInt32Max)) return kInt32Max;
  return TruncInRange(X);
}

}  // namespace

std::int32_t ClampAnyOrder(std::int32_t X, std::int32_t A, std::int32_t B) {
  if (A > B) SwapInt32(A, B);
  return X < A ? A : (X > B ? B : X);
}

bool InRangeAnyOrder(std::int32_t X, std::int32_t A, std::int32_t B) {
  return A <= B ? (A <= X && X <= B) : (B <= X && X <= A);
}

void SwapInt32(std::int32_t& A, std::int32_t& B) {
  const std::int32_t T = A;
  A = B;
  B = T;
}

void FillBytes(void* P, std::int64_t Count, std::uint8_t Value) {
  if (Count > 0) std::memset(P, Value, static_cast<std::size_t>(Count));
}

void MoveBytes(const void* Source, void* Dest, std::int64_t Count) {
  if (Count > 0) std::memmove(Dest, Source, static_cast<std::size_t>(Count));
}

bool CompareBytes(const void* A, const void* B, std::int64_t Count) {
  return Count <= 0 || std::memcmp(A, B, static_cast<std::size_t>(Count)) == 0;
}

std::int32_t SystemMulDiv(std::int32_t A, std::int32_t B, std::int32_t C) {
  if (C == 0) return -1;
  const std::int64_t P = static_cast<std::int64_t>(A) * B;
  const std::uint64_t AbsP = P < 0 ? 0 - static_cast<std::uint64_t>(P) : static_cast<std::uint64_t>(P);
  const std::uint64_t AbsC = C < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(C))
                                   : static_cast<std::uint64_t>(C);
  const std::uint64_t Q = (AbsP + AbsC / 2) / AbsC;
  const i128 Result = ((P < 0) != (C < 0)) ? -static_cast<i128>(Q) : static_cast<i128>(Q);
  if (Result > kInt32Max || Result < kInt32Min) return -1;
  return static_cast<std::int32_t>(Result);
}

void PanToChannelGains(std::int32_t Range, std::int32_t Volume, std::int32_t Pan, std::int32_t& Left,
                       std::int32_t& Right) {
  if (Pan <= 0) {
    Left = Volume;
    Right = SystemMulDiv(Range + Pan, Volume, Range);
  } else {
    Left = SystemMulDiv(Range - Pan, Volume, Range);
    Right = Volume;
  }
}

std::int32_t MulDivTrunc(std::int64_t A, std::int64_t B, std::int64_t C) {
  if (C == 0) return 0;
  return SaturateTo32(static_cast<i128>(A) * B / C);
}

std::int32_t MulDivRound(std::int64_t A, std::int64_t B, std::int64_t C) {
  if (C == 0) return 0;
  const i128 P = static_cast<i128>(A) * B;
  const i128 Q = P / C;
  const i128 R = P % C;
  return SaturateTo32(Q + (2 * R) / C);
}

std::int64_t MulDiv64(std::int64_t A, std::int64_t B, std::int64_t C) {
  if (C == 0) return 0;
  return SaturateTo64(static_cast<i128>(A) * B / C);
}

std::int64_t Int64Div(std::int64_t A, std::uint32_t B) {
  return B == 0 ? 0 : A / static_cast<std::int64_t>(B);
}

std::int64_t Int64Mod(std::int64_t A, std::uint32_t B) {
  return B == 0 ? 0 : A % static_cast<std::int64_t>(B);
}

std::int32_t FloorToInt(long double X) { return SaturateIntegral(std::floor(X)); }

long double LnExtended(long double X) { return std::log(X); }
long double Log2Extended(long double X) { return std::log2(X); }
long double Log10Extended(long double X) { return std::log10(X); }

long double PowerExtended(long double Base, long double Exponent) {
  const long double Y = Exponent * std::log2(Base);
  // Infinite or NaN powers (a zero or negative base, huge exponents) need no splitting.
  if (!std::isfinite(Y)) return std::exp2(Y);
  const long double Whole = std::nearbyint(Y);
  const long double Fraction = Y - Whole;
  const long double Limit = 1L << 20;  // far beyond the range of long double
  const int Shift = static_cast<int>(Whole > Limit ? Limit : (Whole < -Limit ? -Limit : Whole));
  return std::ldexp(std::exp2(Fraction), Shift);
}

// Both run for every point of a display's refresh, so they do without the library's
// rounding calls, which are slow in extended precision: the conversion truncates, and
// inside the 32-bit range X minus its truncation is exact.
std::int32_t TruncToInt32(long double X) { return SaturateIntegral(X); }

std::int32_t RoundToInt32(long double X) {
  if (std::isnan(X) || X <= static_cast<long double>(kInt32Min) || X >= static_cast<long double>(kInt32Max))
    return SaturateIntegral(X);
  std::int32_t Result = TruncInRange(X);
  const long double Fraction = X - static_cast<long double>(Result);
  // Halves go to the even neighbour.
  if (Fraction > 0.5L || (Fraction == 0.5L && (Result & 1))) ++Result;
  if (Fraction < -0.5L || (Fraction == -0.5L && (Result & 1))) --Result;
  return Result;
}
