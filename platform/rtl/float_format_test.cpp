#include "platform/rtl/float_format.h"

#include <cmath>

#include <gtest/gtest.h>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"

namespace {

using namespace rtl;

class FloatFormat : public ::testing::Test {
 protected:
  void TearDown() override { ResetSettings(); }
};

Currency Money(int64_t tenThousandths) { return Currency::FromRaw(tenThousandths); }

TEST_F(FloatFormat, FloatToStrFInItsFiveForms) {
  struct Case {
    double x;
    TFloatFormat format;
    int precision, digits;
    std::string text;
  };
  const Case cases[] = {
      // The price column: the locale's currency form, 2 digits, thousand separators.
      {1234.5, ffCurrency, 15, 2, W("1 234,50 р.")},
      {-1234.5, ffCurrency, 15, 2, W("-1 234,50 р.")},
      {0.004, ffCurrency, 15, 2, W("0,00 р.")},
      {-0.004, ffCurrency, 15, 2, W("0,00 р.")},  // rounds to zero: no sign
      // Halves away from zero over the exact value of the double.
      {0.125, ffFixed, 15, 2, "0,13"},
      {-2.5, ffFixed, 15, 0, "-3"},
      {1.005, ffFixed, 15, 2, "1,00"},  // 1.00499999999999989...
      {123.456789, ffFixed, 5, 4, "123,4600"},  // no more than 5 significant digits
      {123456.789, ffNumber, 15, 1, W("123 456,8")},
      {999.5, ffNumber, 15, 0, W("1 000")},
      // More whole digits than the precision: the general form.
      {1e20, ffFixed, 15, 2, "1E20"},
      {99999.9, ffFixed, 5, 0, "1E5"},
      {1234.5, ffExponent, 4, 2, "1,235E+03"},
      {0, ffExponent, 3, 0, "0,00E+0"},
      {-0.000123, ffExponent, 2, 3, "-1,2E-004"},
      {1.0 / 3, ffGeneral, 4, 0, "0,3333"},
      {0.1, ffGeneral, 18, 0, "0,100000000000000006"},
      {123456, ffGeneral, 5, 0, "1,2346E5"},
      {0.00001, ffGeneral, 15, 0, "1E-5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrF(c.x, c.format, c.precision, c.digits), c.text) << c.x << " " << int(c.format);
  EXPECT_EQ(FloatToStrF(NAN, ffCurrency, 15, 2), "NAN");
  EXPECT_EQ(FloatToStrF(-INFINITY, ffFixed, 15, 2), "-INF");
  // Out-of-range arguments are clamped, never read past anything.
  EXPECT_EQ(FloatToStrF(2.5, ffFixed, 0, -3), "3");
  EXPECT_EQ(FloatToStrF(1, ffFixed, 99, 99), "1," + std::string(18, '0'));
  EXPECT_EQ(FloatToStrF(1.7976931348623157e308, ffNumber, 15, 2), "1,79769313486232E308");
  EXPECT_EQ(FloatToStrF(5e-324, ffFixed, 15, 2), "0,00");
  // The settings decide the currency's place and the negative form.
  Settings().CurrencyFormat = 0;
  Settings().CurrencyString = "$";
  Settings().NegCurrFormat = 0;
  EXPECT_EQ(FloatToStrF(-2, ffCurrency, 15, 2), "($2,00)");
  EXPECT_EQ(FloatToStrF(2, ffCurrency, 15, 2), "$2,00");
}

// The order window's sums and total: "# ### ###.00" writes its blanks as they stand, also
// before the first digit.
TEST_F(FloatFormat, FormatCurrWritesTheOrderWindowsAmounts) {
  const std::string f = "# ### ###.00";
  EXPECT_EQ(FormatCurr(f, Money(37035000)), " 3 703,50");
  EXPECT_EQ(FormatCurr(f, Money(50000)), "  5,00");
  EXPECT_EQ(FormatCurr(f, Money(12345678910)), "1 234 567,89");
  EXPECT_EQ(FormatCurr(f, Money(123456780000)), "12 345 678,00");  // more digits than places
  EXPECT_EQ(FormatCurr(f, Money(1250)), "  ,13");                  // halves away from zero
  EXPECT_EQ(FormatCurr(f, Money(-37035000)), "- 3 703,50");
  EXPECT_EQ(FormatCurr(f, Money(INT64_MIN)), "-922337203 685 477,58");
  EXPECT_EQ(FormatCurr(f, Money(INT64_MAX)), "922337203 685 477,58");
  EXPECT_EQ(FormatCurr("0.0000", Money(12345)), "1,2345");
}

TEST_F(FloatFormat, FormatFloatPatterns) {
  struct Case {
    const char* format;
    double x;
    std::string text;
  };
  const Case cases[] = {
      {"0.00", 1.005, "1,01"},  // the double's 15 significant digits, then the pattern
      {"0.00", 2.675, "2,68"},
      {"#,##0.00", 1234567.5, W("1 234 567,50")},
      {"#,##0.00", 5, "5,00"},
      {"0,000", 5, W("0 005")},
      {"000", 7, "007"},
      {"#.##", 5, "5"},
      {"#.##", 0.5, ",5"},
      {"0.0#", 2.5, "2,5"},
      {"0.0#", 2.125, "2,13"},
      {".00", 12.5, "12,50"},
      {"0.00;(0.00);zero", -5, "(5,00)"},
      {"0.00;(0.00);zero", 0, "zero"},
      {"0.00;(0.00);zero", 0.001, "zero"},  // rounds to zero under its own section
      {"0.00;;zero", -5, "-5,00"},          // an empty section is the positive one
      {"0.00E+00", 12345, "1,23E+04"},
      {"0.0e-0", 0.00012, "1,2e-4"},
      {"0.0E+0", 0, "0,0E+0"},
      {"'x;0' 0 \"#\"", 5, "x;0 5 #"},
      {"", 1.5, "1,5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.x), c.text) << c.format << " " << c.x;
  EXPECT_EQ(FormatFloat("0.00", NAN), "NAN");
  // Unclosed quotes and bare signs end the pattern without reading past it.
  EXPECT_EQ(FormatFloat("0 'abc", 5), "5 abc");
  EXPECT_EQ(FormatFloat("0E", 5), "5E");
  EXPECT_EQ(FormatFloat("0E+0 0#", 5), "5E+0 0#");
}

TEST_F(FloatFormat, AbortRaisesTheSilentException) {
  try {
    Abort();
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message(), W("Операция прервана"));
  }
}

}  // namespace
