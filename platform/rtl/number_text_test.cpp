/*
 * Pins down number formatting and parsing with tables of inputs and expected results. The fixture
 * restores the Russian settings around each test, so general-form texts use "," until a test
 * switches the global separator itself, while the fixed-point form uses "." throughout. The tables
 * of parsing tests run each entry through both the raising and the Try form, or through the
 * raising one alone for valid integers.
 */
#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace {

// Some tests change the process-wide settings; resetting before and after keeps one test from
// affecting another.
class NumberText : public ::testing::Test {
 protected:
  void SetUp() override { rtl::ResetSettings(); }
  void TearDown() override { rtl::ResetSettings(); }
};

TEST_F(NumberText, StrRoundsHalvesAwayFromZeroOverTheExactValue) {
  struct Case {
    double x;
    int width, decimals;
    const char* text;
  };
  // Values such as 1.005 have no exact double, so the stored value, not the written one, decides
  // the rounding; 0.125 is exact and a true tie.
  const Case cases[] = {
      {0.125, 0, 2, "0.13"},        // an exact tie
      {-0.125, 0, 2, "-0.13"},
      {2.5, 0, 0, "3"},
      {-2.5, 0, 0, "-3"},
      {0.5, 0, 0, "1"},
      {1.005, 0, 2, "1.00"},        // 1.00499999999999989... below the tie
      {0.045, 0, 2, "0.04"},        // 0.04499999999999999833...
      {3.14159, 8, 2, "    3.14"},
      {5, 10, 0, "         5"},
      {123456, 3, 0, "123456"},     // longer than the width
      {9.995, 0, 2, "9.99"},        // 9.9949999999999992184
      {9.9951, 6, 2, " 10.00"},
      {99.5, 0, 0, "100"},
      {-0.001, 0, 2, "0.00"},       // rounds to zero: no sign
      {-0.0, 5, 1, "  0.0"},
      {0.0, 0, 3, "0.000"},
      {1e20, 0, 1, "100000000000000000000.0"},
      {123.456, 0, -1, "123"},      // a negative count is 0
      {0.0004, 0, 3, "0.000"},
      {0.0005, 0, 3, "0.001"},      // 0.000500000000000000010408
      {4.35, 0, 1, "4.3"},          // 4.3499999999999996447
      {1234.5678, 12, 3, "    1234.568"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rtl::Str(c.x, c.width, c.decimals), c.text) << c.x << ":" << c.width << ":" << c.decimals;
  EXPECT_EQ(rtl::Str(NAN, 5, 2), "  Nan");
  EXPECT_EQ(rtl::Str(INFINITY, 0, 2), "+Inf");
  EXPECT_EQ(rtl::Str(-INFINITY, 0, 2), "-Inf");
  EXPECT_EQ(rtl::Str(5e-324, 0, 2), "0.00");
  // Fixed notation writes every integer digit, so the largest double takes 309 characters.
  EXPECT_EQ(rtl::Str(1.7976931348623157e308, 0, 0).size(), 309u);
}

TEST_F(NumberText, FloatToStrGivesFifteenSignificantDigitsInGeneralForm) {
  struct Case {
    double x;
    const char* text;
  };
  // The entries straddle both notation limits: 0.0001 stays fixed and 0.00001 does not,
  // 123456789012345 stays fixed and 1E15 does not.
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {-1.5, "-1,5"},
      {0.1, "0,1"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1,5E-7"},
      {-2.5e-300, "-2,5E-300"},
      {0.30000000000000004, "0,3"},
      {999999999999999.9, "1E15"},   // rounding carries into a new digit
      {100, "100"},
      {12.5, "12,5"},
  };
  for (const Case& c : cases) EXPECT_EQ(rtl::FloatToStr(c.x), c.text) << c.x;
  EXPECT_EQ(rtl::FloatToStr(NAN), "NAN");
  EXPECT_EQ(rtl::FloatToStr(INFINITY), "INF");
  EXPECT_EQ(rtl::FloatToStr(-INFINITY), "-INF");
  // Takes effect at once, because the overload without settings reads the global object on each
  // call.
  rtl::Settings().DecimalSeparator = '.';
  EXPECT_EQ(rtl::FloatToStr(-1.5), "-1.5");
}

TEST_F(NumberText, StrToFloatReadsWithTheDecimalSeparatorOfTheSettings) {
  struct Case {
    const char* text;
    double value;
  };
  // A separator may lead or end the digits, blanks may surround the number, and "1e-400" lies
  // below the range and reads as 0.
  const Case good[] = {
      {"1,5", 1.5},   {" -2,25 ", -2.25}, {"+3", 3},      {",5", 0.5},   {"5,", 5},
      {"1E3", 1000},  {"1,5e-2", 0.015},  {"-1E+2", -100}, {"0", 0},     {"1e-400", 0},
      {"00012", 12},  {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Case& c : good) {
    EXPECT_DOUBLE_EQ(rtl::StrToFloat(c.text), c.value) << c.text;
    double v = -99;
    EXPECT_TRUE(rtl::TryStrToFloat(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
  // "1.5" fails because "." is not the current separator, and "1,5\t" because only spaces are
  // trimmed. "inf" and "nan" hold no digits.
  for (const char* bad : {"", " ", "1.5", "1,5,", "abc", "12abc", "-", ",", "1E", "1E+", "E5",
                          "1 000", "1e400", "- 1", "0x10", "inf", "nan", "1,5\t"}) {
    EXPECT_THROW(rtl::StrToFloat(bad), rtl::EConvertError) << bad;
    // Must still be 7 afterwards: a failed parse leaves the output alone.
    double v = 7;
    EXPECT_FALSE(rtl::TryStrToFloat(bad, v)) << bad;
    EXPECT_EQ(v, 7) << bad;
  }
  // The separators swap roles: "1.5" is now read and "1,5" refused.
  rtl::Settings().DecimalSeparator = '.';
  EXPECT_DOUBLE_EQ(rtl::StrToFloat("1.5"), 1.5);
  EXPECT_THROW(rtl::StrToFloat("1,5"), rtl::EConvertError);
}

TEST_F(NumberText, ConversionErrorNamesTheText) {
  try {
    rtl::StrToFloat("x1");
    FAIL();
  } catch (const rtl::EConvertError& e) {
    EXPECT_NE(e.Message().find("'x1'"), std::string::npos);
  }
}

TEST_F(NumberText, IntegersAndTheirText) {
  EXPECT_EQ(rtl::IntToStr(0), "0");
  EXPECT_EQ(rtl::IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(rtl::IntToStr(9223372036854775807LL), "9223372036854775807");
  struct Case {
    const char* text;
    int32_t value;
  };
  // Both ends of the 32-bit range are valid, and a leading zero does not mean octal: "007" is 7.
  const Case good[] = {{"0", 0},         {"  42", 42},           {"-17", -17},     {"+5", 5},
                       {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"$FF", 255},
                       {"0x10", 16},     {"$FFFFFFFF", -1},      {"007", 7}};
  for (const Case& c : good) EXPECT_EQ(rtl::StrToInt(c.text), c.value) << c.text;
  // Trailing blanks are refused here, unlike in `StrToFloat`; "$1FFFFFFFF" is well-formed but
  // needs 33 bits.
  for (const char* bad : {"", " ", "12 ", "1.5", "2147483648", "-2147483649", "abc", "-", "$",
                          "0x", "$1FFFFFFFF", "--1", "+-1", "1e3"}) {
    EXPECT_THROW(rtl::StrToInt(bad), rtl::EConvertError) << bad;
    int32_t v = 3;
    EXPECT_FALSE(rtl::TryStrToInt(bad, v)) << bad;
    EXPECT_EQ(v, 3);
  }
}

}  // namespace
