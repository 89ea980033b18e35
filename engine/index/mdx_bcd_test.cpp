/*
 * Checks the number key from four sides: exact bytes, the way back to a double, numeric order, and
 * refusal of values without a key. Encode and RoundTrip wrap the two conversions for the tests.
 */
#include "engine/index/mdx_bcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/checked_math.h"

namespace engine {
namespace {

// Two hex digits a byte with blanks between, so that a failed comparison shows the differing byte.
std::string Hex(const uint8_t* key) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < kMdxBcdSize; ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(digits[key[i] >> 4]);
    out.push_back(digits[key[i] & 15]);
  }
  return out;
}

std::string Encode(double x) {
  uint8_t key[kMdxBcdSize];
  MdxNumberToBcd(key, x);
  return Hex(key);
}

double RoundTrip(double x) {
  uint8_t key[kMdxBcdSize];
  MdxNumberToBcd(key, x);
  return MdxBcdToNumber(key);
}

TEST(MdxBcd, ValuesAndTheirBytes) {
  struct Case {
    double value;
    const char* bytes;
  };
  // 999999999999999 has 15 digits padded to 16 nibbles: byte 0 is 15 + 52 = 0x43 and byte 1 is 4 *
  // 16 + 1 = 0x41.
  const Case cases[] = {
      {123.45, "37 19 12 34 50 00 00 00 00 00 00 00"},
      {-1, "35 89 10 00 00 00 00 00 00 00 00 00"},
      {0, "34 01 00 00 00 00 00 00 00 00 00 00"},
      {-0.0, "34 01 00 00 00 00 00 00 00 00 00 00"},
      // 10^15 and more keep their own exponent.
      {1e16, "45 09 10 00 00 00 00 00 00 00 00 00"},
      {999999999999999, "43 41 99 99 99 99 99 99 99 90 00 00"},
      {1e15, "44 09 10 00 00 00 00 00 00 00 00 00"},
      {0.05, "33 09 50 00 00 00 00 00 00 00 00 00"},
      {1e-16, "25 09 10 00 00 00 00 00 00 00 00 00"},
      {1e-17, "34 01 00 00 00 00 00 00 00 00 00 00"},  // no digit left after 16 places
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.value), c.bytes) << c.value;
  // The sum differs from 0.3 as a double, but not within 15 significant digits, so both must give
  // one key.
  EXPECT_EQ(Encode(0.1 + 0.2), Encode(0.3));
  EXPECT_EQ(RoundTrip(0.1 + 0.2), RoundTrip(0.3));
}

TEST(MdxBcd, RoundTrips) {
  const double values[] = {1, -1, 7, 42, 100, 65535, 2147483647, -2147483648.0, 0.5, 0.25, 3.75, -3.75,
                           123.45, -99999.99, 0.001, 123456789012345, -123456789012345, 0.123456789012345,
                           12345.6789012345};
  // Decoding scales by tens and may round, so the comparison allows the few last-place units of
  // EXPECT_DOUBLE_EQ.
  for (double x : values) EXPECT_DOUBLE_EQ(RoundTrip(x), x) << x;
  std::mt19937 rng(1117);
  for (int i = 0; i < 2000; ++i) {
    // Amounts from -10000000.00 to 10000000.00 in steps of a hundredth, at most ten digits and so
    // within the 15 kept. The fixed seed repeats the same values on each run.
    const double x = static_cast<double>(static_cast<int64_t>(rng() % 2000000001ULL) - 1000000000) / 100.0;
    EXPECT_DOUBLE_EQ(RoundTrip(x), x) << x;
  }
}

TEST(MdxBcd, MagnitudesComeOutInNumericOrder) {
  std::vector<double> values;
  // The range stays inside what the key holds: 3.5 x 10^-15 still has its digits within 16 places,
  // and 10^200 needs exponent byte 253.
  for (int e = -15; e <= 200; e += 5) {
    values.push_back(std::pow(10.0, e));
    values.push_back(-std::pow(10.0, e));
    values.push_back(3.5 * std::pow(10.0, e));
  }
  std::sort(values.begin(), values.end());
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(RoundTrip(values[i - 1]), RoundTrip(values[i])) << values[i - 1] << " " << values[i];
  EXPECT_NE(RoundTrip(1e15), RoundTrip(2e15));
  EXPECT_NE(RoundTrip(1e16), RoundTrip(1e17));
}

TEST(MdxBcd, NotANumberIsARangeError) {
  // The marked bytes show after the four throws that a refused value leaves the buffer alone.
  uint8_t key[kMdxBcdSize] = {1, 2, 3};
  EXPECT_THROW(MdxNumberToBcd(key, std::numeric_limits<double>::quiet_NaN()), rtl::ERangeError);
  EXPECT_THROW(MdxNumberToBcd(key, std::numeric_limits<double>::infinity()), rtl::ERangeError);
  EXPECT_THROW(MdxNumberToBcd(key, -std::numeric_limits<double>::infinity()), rtl::ERangeError);
  EXPECT_THROW(MdxNumberToBcd(key, 1e250), rtl::ERangeError);  // beyond the exponent byte
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(key[2], 3);
}

}  // namespace
}  // namespace engine
