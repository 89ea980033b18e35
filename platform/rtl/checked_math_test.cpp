/*
 * Holds each checked helper to its exact boundary: the last value that passes and the first that
 * raises. The exception type matters as much as the throw, since overflow and a zero divisor raise
 * EIntOverflow while a misfit in narrowing or conversion raises ERangeError. Wrapping and shifts
 * are checked for the bits they keep.
 */
#include "platform/rtl/checked_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(CheckedMath, ArithmeticWithinRangeIsExact) {
  EXPECT_EQ(rtl::CheckedAdd(kMax - 1, 1), kMax);
  EXPECT_EQ(rtl::CheckedSub(kMin + 1, 1), kMin);
  // The largest square that fits: 46341 * 46341 would be 2147488281, above kMax.
  EXPECT_EQ(rtl::CheckedMul(46340, 46340), 2147395600);
  EXPECT_EQ(rtl::CheckedNeg(-kMax), kMax);
  EXPECT_EQ(rtl::CheckedDiv(-7, 2), -3);
  EXPECT_EQ(rtl::CheckedMod(-7, 2), -1);
  EXPECT_EQ(rtl::CheckedMod(7, -2), 1);
  // The quotient would overflow here, but the remainder is well defined, so CheckedMod answers 0
  // without dividing.
  EXPECT_EQ(rtl::CheckedMod(kMin, -1), 0);
  EXPECT_EQ(rtl::CheckedAdd<uint16_t>(65534, 1), 65535);
}

TEST(CheckedMath, OverflowAndZeroDivisorRaiseIntOverflow) {
  EXPECT_THROW(rtl::CheckedAdd(kMax, 1), rtl::EIntOverflow);
  EXPECT_THROW(rtl::CheckedSub(kMin, 1), rtl::EIntOverflow);
  // The product is 2^31, one more than kMax.
  EXPECT_THROW(rtl::CheckedMul(65536, 32768), rtl::EIntOverflow);
  EXPECT_THROW(rtl::CheckedNeg(kMin), rtl::EIntOverflow);
  EXPECT_THROW(rtl::CheckedDiv(kMin, -1), rtl::EIntOverflow);
  EXPECT_THROW(rtl::CheckedDiv(1, 0), rtl::EIntOverflow);
  EXPECT_THROW(rtl::CheckedMod(1, 0), rtl::EIntOverflow);
  EXPECT_THROW(rtl::CheckedAdd<uint16_t>(65535, 1), rtl::EIntOverflow);
  EXPECT_THROW(rtl::CheckedAdd<int64_t>(std::numeric_limits<int64_t>::max(), 1), rtl::EIntOverflow);
}

TEST(CheckedMath, NarrowRaisesRangeErrorOutsideTarget) {
  EXPECT_EQ(rtl::Narrow<uint16_t>(65535), 65535);
  EXPECT_EQ(rtl::Narrow<int32_t>(int64_t{kMin}), kMin);
  EXPECT_THROW(rtl::Narrow<uint16_t>(65536), rtl::ERangeError);
  EXPECT_THROW(rtl::Narrow<uint16_t>(-1), rtl::ERangeError);
  EXPECT_THROW(rtl::Narrow<int32_t>(int64_t{kMax} + 1), rtl::ERangeError);
  EXPECT_THROW(rtl::Narrow<int32_t>(uint32_t{0x80000000u}), rtl::ERangeError);
  // The low 32 bits are all ones, which read as -1.
  EXPECT_EQ(rtl::Wrap<int32_t>(int64_t{0x1FFFFFFFF}), -1);
}

TEST(CheckedMath, ShiftCountIsTakenModuloTheWidth) {
  EXPECT_EQ(rtl::Shl(int32_t{1}, 31), kMin);
  EXPECT_EQ(rtl::Shl(int32_t{1}, 32), 1);
  EXPECT_EQ(rtl::Shl(int32_t{-1}, 4), -16);
  EXPECT_EQ(rtl::Shr(int32_t{-1}, 28), 15);
  // The width is that of the operand type, not of int: 9 modulo 8 shifts by one.
  EXPECT_EQ(rtl::Shr(uint8_t{0x80}, 9), 0x40);
  EXPECT_EQ(rtl::Shl(int64_t{1}, 63), std::numeric_limits<int64_t>::min());
}

TEST(CheckedMath, DoubleToIntegerRoundsAndRejectsWhatDoesNotFit) {
  struct Case {
    double x;
    int64_t trunc, round, floor, ceil;
  };
  // The halves tell rounding to even from rounding away from zero: 2.5 gives 2, but 3.5 gives 4.
  const Case cases[] = {
      {2.5, 2, 2, 2, 3},     {3.5, 3, 4, 3, 4},   {-2.5, -2, -2, -3, -2},
      {-0.7, 0, -1, -1, 0},  {1e15, 1000000000000000, 1000000000000000, 1000000000000000, 1000000000000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::Trunc(c.x), c.trunc) << c.x;
    EXPECT_EQ(rtl::Round(c.x), c.round) << c.x;
    EXPECT_EQ(rtl::Floor(c.x), c.floor) << c.x;
    EXPECT_EQ(rtl::Ceil(c.x), c.ceil) << c.x;
  }
  // 2^63 is the first double above the int64_t range, while -2^63 still fits, as checked below.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 9223372036854775808.0, -1e19}) {
    EXPECT_THROW(rtl::Trunc(bad), rtl::ERangeError) << bad;
    EXPECT_THROW(rtl::Round(bad), rtl::ERangeError) << bad;
  }
  EXPECT_EQ(rtl::Trunc(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
  // The fraction goes before the range check, so a value above kMax can still fit.
  EXPECT_EQ(rtl::TruncToInt32(2147483647.9), kMax);
  EXPECT_THROW(rtl::TruncToInt32(2147483648.0), rtl::ERangeError);
  EXPECT_EQ(rtl::RoundToInt32(-2147483648.5), kMin);  // the even neighbour
  // The tie goes to the even -2147483650, which lies below kMin.
  EXPECT_THROW(rtl::RoundToInt32(-2147483649.5), rtl::ERangeError);
  EXPECT_EQ(rtl::RoundToInt32(-2147483648.4), kMin);
}

}  // namespace
