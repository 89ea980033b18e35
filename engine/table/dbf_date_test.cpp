/*
 * Checks the date conversions of the shared `DBFDate()` instance in both directions, with the
 * limits of the calendar, malformed text, changed format settings and a clock set by the test.
 * Expected values are written out as literals for the most part.
 */
#include "engine/table/dbf_date.h"

#include <gtest/gtest.h>

#include "platform/rtl/date_time.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"

namespace {

using engine::DBFDate;

// Settings and clock belong to the whole process, so they are reset around each test; otherwise a
// changed format would reach the next one.
class DBFDateTest : public ::testing::Test {
 protected:
  void SetUp() override { rtl::ResetSettings(); }
  void TearDown() override {
    rtl::ResetSettings();
    rtl::SetClock(nullptr);
  }
};

TEST_F(DBFDateTest, JulianDaysAndTheirDigits) {
  EXPECT_EQ(DBFDate().Offset(), 2415019);
  EXPECT_TRUE(DBFDate().Century());
  struct Case {
    int32_t day;
    const char* digits;
  };
  // 28 February and 1 March 1900 are neighbouring days, as 1900 was no leap year, while 2000 has
  // its 29th. The years 1 and 9999 give the first and last day.
  const Case cases[] = {
      {2444240, "19800101"}, {2415019, "18991230"}, {2415020, "18991231"}, {2415079, "19000228"},
      {2415080, "19000301"}, {2451604, "20000229"}, {2451605, "20000301"}, {1721426, "00010101"},
      {5373484, "99991231"}, {2460000, "20230224"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DBFDate().JulianToDigits(c.day), c.digits) << c.day;
    EXPECT_EQ(DBFDate().TextToJulian(c.digits), c.day) << c.digits;
  }
  // No date, and days outside the calendar of the years 1 to 9999.
  for (int32_t day : {0, -5, INT32_MIN, 1, 1721425, 5373485, INT32_MAX})
    EXPECT_EQ(DBFDate().JulianToDigits(day), "        ") << day;
  uint16_t m, d, y;
  DBFDate().DecodeJulian(2444240, m, d, y);
  // Packs the date into one number, so a mix-up of month, day and year shows.
  EXPECT_EQ(y * 10000 + m * 100 + d, 19800101);
  DBFDate().DecodeJulian(2451604, m, d, y);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
  DBFDate().DecodeJulian(0, m, d, y);
  EXPECT_EQ(y + m + d, 0);
}

TEST_F(DBFDateTest, TextToJulianRules) {
  struct Case {
    std::string text;
    int32_t day;
  };
  const Case cases[] = {
      {"        ", 0},
      {"", 0},
      {"00000000", 0},
      {"00000000 ", 2415019},  // the blank is dropped before the digit test, not the zero test
      {"19800231", 2415019},   // 31 February
      {"19801301", 2415019},
      {"19800101\r\n", 2444240},
      {"01.01.1980", 2444240},
      {" 1.1.1980", 2444240},
      {"29.02.2000", 2451604},
      {std::string("\x01\x1F ", 3), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DBFDate().TextToJulian(c.text), c.day) << c.text;
  // Seven or nine digits are not taken as "yyyymmdd"; they are read in the short date format and
  // fail there.
  for (const char* bad : {"1980-01-01", "31.02.2000", "yesterday", "1980010", "198001011"})
    EXPECT_THROW(DBFDate().TextToJulian(bad), rtl::EConvertError) << bad;
}

TEST_F(DBFDateTest, JulianToTextUsesTheShortFormatWithAFourDigitYear) {
  EXPECT_EQ(DBFDate().JulianToText(2444240), "01.01.1980");
  EXPECT_EQ(DBFDate().JulianToText(0), "          ");
  // The two-digit year is widened to four, so the blanks for no date number ten, not eight.
  rtl::Settings().ShortDateFormat = "dd.MM.yy";
  EXPECT_EQ(DBFDate().JulianToText(2444240), "01.01.1980");
  EXPECT_EQ(DBFDate().JulianToText(0), std::string(10, ' '));
  EXPECT_EQ(DBFDate().JulianToText(-3), std::string(10, ' '));
  rtl::Settings().ShortDateFormat = "M/d/yy";
  rtl::Settings().DateSeparator = '/';
  EXPECT_EQ(DBFDate().JulianToText(2451604), "2/29/2000");
  rtl::Settings().ShortDateFormat = "dd.MM";  // no year at all: one goes in front
  rtl::Settings().DateSeparator = '.';
  // The format becomes "YYYYDD.MM", hence 1980 directly followed by 01.01.
  EXPECT_EQ(DBFDate().JulianToText(2444240), "198001.01");
}

TEST_F(DBFDateTest, WeekDaysAndToday) {
  EXPECT_EQ(DBFDate().DayOfWeekJulian(2444240), 3);  // a Tuesday
  EXPECT_EQ(DBFDate().DayOfWeekJulian(2444244), 7);
  // Saturday is 7 and the day after it starts again at 1.
  EXPECT_EQ(DBFDate().DayOfWeekJulian(2444245), 1);
  EXPECT_EQ(DBFDate().DayOfWeekJulian(0), 0);
  EXPECT_EQ(DBFDate().DayOfWeekJulian(-9), 0);
  EXPECT_EQ(DBFDate().DayOfWeekJulian(INT32_MAX), static_cast<int32_t>((2147483648u) % 7 + 1));
  // The clock stands at 18:00; the fraction must not move the day.
  rtl::SetClock([] { return rtl::EncodeDate(1980, 1, 1) + 0.75; });
  EXPECT_EQ(DBFDate().TodayJulian(), 2444240);
}

}  // namespace
