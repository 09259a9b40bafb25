/*
 * Pins the integer and floating-point helpers with tables. MulDivRound and MulDivTrunc compute
 * A*B/C without overflowing the product, saturate to 32 bits and return 0 for a zero divisor.
 * MulDiv64 stays exact past 64-bit products. Pan gains use SystemMulDiv, which returns -1 on
 * failure. Further tests cover shifts and unsigned divisors, clamps whose bounds may come in
 * either order, byte moves that overlap and float-to-int conversions that saturate.
 */
#include "engine/int_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Round and Trunc are the expected results of MulDivRound and MulDivTrunc for A*B/C.
struct MulDivCase {
  std::int64_t A, B, C;
  std::int32_t Round, Trunc;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroAndTruncatesTowardsZero) {
  // Examples: 3*1/2 = 1.5 rounds to 2 and truncates to 1, and 7*1/-2 = -3.5 gives -4 and -3.
  // 100000*100000 is 1e10, which is past 32 bits, yet dividing by 100000 brings it back to 100000,
  // so the product must be held wider.
  const MulDivCase Cases[] = {
      {1, 1, 2, 1, 0},          {-1, 1, 2, -1, 0},       {3, 1, 2, 2, 1},        {-3, 1, 2, -2, -1},
      {5, 1, 4, 1, 1},          {3, 1, 4, 1, 0},         {-3, 1, 4, -1, 0},      {1, 1, -2, -1, 0},
      {7, 1, -2, -4, -3},       {100000, 100000, 100000, 100000, 100000},
      // A zero divisor (a format field read from a file) gives 0 instead of trapping.
      {12345, 678, 0, 0, 0},
      // Quotients beyond 32 bits saturate.
      {kMax32, 4, 1, kMax32, kMax32},  {kMin32, 4, 1, kMin32, kMin32},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(MulDivRound(C.A, C.B, C.C), C.Round) << C.A << "*" << C.B << "/" << C.C;
    EXPECT_EQ(MulDivTrunc(C.A, C.B, C.C), C.Trunc) << C.A << "*" << C.B << "/" << C.C;
  }
}

TEST(MulDiv, SixtyFourBitFormIsExactBeyondSixtyFourBitProducts) {
  struct Case {
    std::int64_t A, B, C, Expected;
  } const Cases[] = {
      {std::int64_t{1} << 40, 44100, 176400, std::int64_t{1} << 38},
      {kMax64, 3, 3, kMax64},
      {kMax64 - 1, 1000, 1001, static_cast<std::int64_t>((static_cast<__int128>(kMax64 - 1) * 1000) / 1001)},
      {-7, 1, 2, -3},
      {kMax64, kMax64, 1, kMax64},  // saturates
      {5, 5, 0, 0},
  };
  // 2^40*44100/176400 is 2^40/4 = 2^38. kMax64*3/3 needs a product wider than 64 bits to come back
  // to kMax64 exactly. -7/2 truncates to -3.
  for (const auto& C : Cases) EXPECT_EQ(MulDiv64(C.A, C.B, C.C), C.Expected) << C.A << "*" << C.B << "/" << C.C;
}

// A pan of -8192 in a range of 16384 keeps the left channel at full volume and halves the right,
// 16384 to 8192. A pan of ±16384 silences the far side.
TEST(MulDiv, PanGainsUseTheSystemRounding) {
  struct Case {
    std::int32_t Range, Volume, Pan, Left, Right;
  } const Cases[] = {
      {16384, 16384, -8192, 16384, 8192}, {16384, 16384, 8192, 8192, 16384}, {16384, 16384, 0, 16384, 16384},
      {16384, 3, -8192, 3, 2},            // 1.5 rounds away from zero
      {16384, -3, 8192, -2, -3},          // -1.5 too
      {16384, 16384, -16384, 16384, 0},
  };
  for (const auto& C : Cases) {
    std::int32_t L = 0, R = 0;
    PanToChannelGains(C.Range, C.Volume, C.Pan, L, R);
    EXPECT_EQ(L, C.Left) << "pan " << C.Pan << " volume " << C.Volume;
    EXPECT_EQ(R, C.Right) << "pan " << C.Pan << " volume " << C.Volume;
  }
  // Both a zero divisor and an overflowing result (2*kMax32) come back as -1.
  EXPECT_EQ(SystemMulDiv(1, 1, 0), -1);
  EXPECT_EQ(SystemMulDiv(kMax32, 2, 1), -1);
}

TEST(IntegerHelpers, ShiftsAndUnsignedDivisors) {
  EXPECT_EQ(SignedShiftRight(-8, 1), -4);
  // The shift count is taken mod 32, so 33 acts as 1.
  EXPECT_EQ(SignedShiftRight(-8, 33), -4);  // N mod 32
  // The shift is arithmetic, so -1 keeps its sign bits and stays -1.
  EXPECT_EQ(SignedShiftRight(-1, 31), -1);
  // Division truncates toward zero: -7/2 is -3, remainder -1.
  EXPECT_EQ(Int64Div(-7, 2), -3);
  EXPECT_EQ(Int64Mod(-7, 2), -1);
  // 0x80000000 is a divisor of 2^31, not -2^31.
  EXPECT_EQ(Int64Div(std::int64_t{1} << 33, 0x80000000u), 4);
  // The divisor is unsigned: 0xFFFFFFFF is 4294967295, so the quotient is 0 rather than the -10
  // that a divisor of -1 would give.
  EXPECT_EQ(Int64Div(10, 0xFFFFFFFFu), 0);
  // A zero divisor yields 0 from both Int64Div and Int64Mod.
  EXPECT_EQ(Int64Div(10, 0), 0);
  EXPECT_EQ(Int64Mod(10, 0), 0);
}

TEST(IntegerHelpers, RangesInEitherOrder) {
  EXPECT_EQ(Clamp(5, 10, 20), 10);
  EXPECT_EQ(Clamp(25, 10, 20), 20);
  EXPECT_EQ(Clamp(5, 10, 0), 10);  // Lo wins when the bounds are crossed
  // The any-order forms accept the bounds in either order, while InRange with reversed bounds is
  // false.
  EXPECT_EQ(ClampAnyOrder(25, 20, 10), 20);
  EXPECT_EQ(ClampAnyOrder(5, 20, 10), 10);
  EXPECT_TRUE(InRangeAnyOrder(15, 20, 10));
  EXPECT_FALSE(InRange(15, 20, 10));
  EXPECT_EQ(Min64(1, 1), 1);
}

TEST(IntegerHelpers, MoveBytesHandlesOverlapBothWays) {
  char Up[] = "abcdef";
  // Moving four bytes two places up must copy from the end. Copying from the front would give
  // "ababab" instead of "ababcd".
  MoveBytes(Up, Up + 2, 4);
  EXPECT_STREQ(Up, "ababcd");
  char Down[] = "abcdef";
  MoveBytes(Down + 2, Down, 4);
  EXPECT_STREQ(Down, "cdefef");
  // A negative count moves nothing.
  MoveBytes(Down, Down + 1, -3);
  EXPECT_STREQ(Down, "cdefef");
  // A length of zero compares equal whatever the bytes.
  EXPECT_TRUE(CompareBytes("ab", "xy", 0));
  EXPECT_FALSE(CompareBytes("ab", "ax", 2));
}

TEST(FloatHelpers, ConversionsToIntegerSaturate) {
  struct Case {
    long double X;
    std::int32_t Floor, Trunc, Round;
  } const Cases[] = {
      {-0.5L, -1, 0, 0},  {2.0L, 2, 2, 2},    {2.5L, 2, 2, 2},      {3.5L, 3, 3, 4},
      {-2.5L, -3, -2, -2}, {-2.7L, -3, -2, -3}, {1e20L, kMax32, kMax32, kMax32},
      {-1e20L, kMin32, kMin32, kMin32},
      // At the edges of the range: halves to even, and nothing beyond it.
      {2147483646.5L, kMax32 - 1, kMax32 - 1, kMax32 - 1}, {2147483646.75L, kMax32 - 1, kMax32 - 1, kMax32},
      {2147483647.5L, kMax32, kMax32, kMax32},             {-2147483647.5L, kMin32, kMin32 + 1, kMin32},
      {-2147483648.5L, kMin32, kMin32, kMin32},            {-0.75L, -1, 0, -1}, {0.25L, 0, 0, 0},
      // Just below an integer by less than a double can tell.
      {3.0L - 0x1p-60L, 2, 2, 3}, {-3.0L + 0x1p-60L, -3, -2, -3}, {1.0L - 0x1p-60L, 0, 0, 1},
      {std::numeric_limits<long double>::quiet_NaN(), 0, 0, 0},
  };
  // FloorToInt floors, TruncToInt32 truncates and RoundToInt32 rounds halves to even (2.5 → 2, 3.5
  // → 4, -2.5 → -2). All three saturate at the int32 bounds, and NaN gives 0.
  for (const auto& C : Cases) {
    EXPECT_EQ(FloorToInt(C.X), C.Floor) << static_cast<double>(C.X);
    EXPECT_EQ(TruncToInt32(C.X), C.Trunc) << static_cast<double>(C.X);
    EXPECT_EQ(RoundToInt32(C.X), C.Round) << static_cast<double>(C.X);
  }
}

TEST(FloatHelpers, PowerMatchesTheDirectPower) {
  // Negative and fractional exponents work, as with (0.5)^-3 = 8, and 0^2 is 0.
  EXPECT_EQ(PowerExtended(2, 10), 1024);
  EXPECT_NEAR(static_cast<double>(PowerExtended(10, 2)), 100.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(PowerExtended(0.5L, -3)), 8.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(PowerExtended(10, -1.5L)), std::pow(10.0, -1.5), 1e-15);
  EXPECT_EQ(PowerExtended(0, 2), 0);
  EXPECT_EQ(MaxExtended(1, 1), 1);
  EXPECT_EQ(ClampExtended(5, 1, 3), 3);
  EXPECT_NEAR(static_cast<double>(Log10Extended(1000)), 3.0, 1e-15);
}

}  // namespace
