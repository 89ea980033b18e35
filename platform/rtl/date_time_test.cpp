/*
 * Pins down the date and time functions of rtl: day numbers, clock times, format codes and date
 * texts. Encoding and decoding are checked against fixed values and against each other, then
 * formatting and parsing are built on dates made with them. Formatting, parsing and the clock
 * depend on process-wide state, so the fixture resets the settings and tests change them only in
 * their own bodies.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/exceptions.h"

namespace {

// Settings are reset on both sides of a test, so neither an earlier change nor one made here leaks
// into the next test. The null clock also undoes a replacement left in place by a test body.
class DateTime : public ::testing::Test {
 protected:
  void SetUp() override { rtl::ResetSettings(); }
  void TearDown() override {
    rtl::ResetSettings();
    rtl::SetClock(nullptr);
  }
};

TEST_F(DateTime, EncodeCountsDaysFromTheEndOf1899) {
  struct Case {
    int y, m, d;
    double value;
  };
  // 1900 is no leap year: 1 January is day 2, 1 February day 33, and 28 days later 1 March is day
  // 61. Whole days are exact in a double, so plain equality is enough.
  const Case cases[] = {
      {1899, 12, 30, 0},     {1899, 12, 31, 1},     {1980, 1, 1, 29221},  {1900, 3, 1, 61},
      {2000, 2, 29, 36585},  {1, 1, 1, -693593},    {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(rtl::EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
  struct Bad {
    int y, m, d;
  };
  const Bad bad[] = {{1900, 2, 29}, {2100, 2, 29}, {2023, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                     {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}, {-5, 1, 1}};
  for (const Bad& b : bad) {
    // The starting value shows that a refused date leaves the output untouched.
    double out = 7;
    EXPECT_FALSE(rtl::TryEncodeDate(b.y, b.m, b.d, out));
    EXPECT_EQ(out, 7);
    EXPECT_THROW(rtl::EncodeDate(b.y, b.m, b.d), rtl::EConvertError);
  }
}

TEST_F(DateTime, DecodeIsTheInverseOfEncodeOverTheWholeCalendar) {
  int64_t checked = 0;
  // The bounds are 1 January of year 1 and 31 December 9999, giving 2958465 + 693593 + 1 = 3652059
  // days.
  for (int d = -693593; d <= 2958465; ++d) {
    uint16_t y, m, day;
    rtl::DecodeDate(d, y, m, day);
    double back = 0;
    ASSERT_TRUE(rtl::TryEncodeDate(y, m, day, back)) << d;
    ASSERT_EQ(back, d);
    ++checked;
  }
  EXPECT_EQ(checked, 3652059);
  for (double outside : {-693594.0, 2958466.0, double(NAN), 1e300}) {
    // Starting at 1 makes an untouched output fail, since the sum is zero only if all three were
    // set to 0.
    uint16_t y = 1, m = 1, day = 1;
    rtl::DecodeDate(outside, y, m, day);
    EXPECT_EQ(y + m + day, 0) << outside;
  }
}

TEST_F(DateTime, TimeIsTheFractionOfTheDay) {
  const double t = rtl::EncodeTime(14, 7, 9, 45);
  uint16_t h, n, s, z;
  // The added 45000 days must not disturb the time. The fields are packed into one number:
  // 140000000 + 700000 + 9000 + 45.
  rtl::DecodeTime(45000 + t, h, n, s, z);
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + z, 140709045);
  // Before day 0 the fraction still runs forward: -1.25 is 29 December 1899, 6:00.
  uint16_t y, m, d;
  rtl::DecodeDate(-1.25, y, m, d);
  rtl::DecodeTime(-1.25, h, n, s, z);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  // 23:59:59.9996 rounds to the next midnight.
  rtl::DecodeTime(0.99999999999, h, n, s, z);
  rtl::DecodeDate(0.99999999999, y, m, d);
  EXPECT_EQ(h + n + s + z, 0);
  // Date and time have to round alike: if only the time did, this value would read as midnight at
  // the start of the 30th, a day too early.
  EXPECT_EQ(d, 31);
  EXPECT_THROW(rtl::EncodeTime(24, 0, 0, 0), rtl::EConvertError);
  EXPECT_THROW(rtl::EncodeTime(0, 60, 0, 0), rtl::EConvertError);
  EXPECT_THROW(rtl::EncodeTime(0, 0, 0, 1000), rtl::EConvertError);
}

TEST_F(DateTime, DayOfWeekAndMilliseconds) {
  // Sunday is 1 and Saturday 7. Days before 0 are checked too, because the C++ remainder of a
  // negative number is not positive.
  EXPECT_EQ(rtl::DayOfWeek(rtl::EncodeDate(1980, 1, 1)), 3);  // a Tuesday
  EXPECT_EQ(rtl::DayOfWeek(0), 7);                             // a Saturday
  EXPECT_EQ(rtl::DayOfWeek(-1), 6);
  EXPECT_EQ(rtl::DayOfWeek(rtl::EncodeDate(1, 1, 1)), 2);      // a Monday
  // Milliseconds count from the day before 1 January of year 1, so that date is already one full
  // day in.
  EXPECT_EQ(rtl::DateTimeToMSecs(rtl::EncodeDate(1, 1, 1)), rtl::kMSecsPerDay);
  // The product needs 64 bits; widening the first factor keeps the multiplication from being done
  // in int.
  EXPECT_EQ(rtl::DateTimeToMSecs(0), int64_t{rtl::kDateDelta} * rtl::kMSecsPerDay);
  const double dt = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 7, 9, 45);
  EXPECT_DOUBLE_EQ(rtl::MSecsToDateTime(rtl::DateTimeToMSecs(dt)), dt);
  EXPECT_DOUBLE_EQ(rtl::MSecsToDateTime(rtl::DateTimeToMSecs(-1.25)), -1.25);
}

TEST_F(DateTime, FormatDateTimeCodes) {
  const double dt = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 7, 9, 45);
  struct Case {
    const char* format;
    std::string text;
  };
  // These texts rest on the settings restored by SetUp. "mm" means minutes after an hour code, as
  // in "h:mm", and months otherwise; in "day x" the letter a belongs to no am/pm code and stays as
  // text.
  const Case cases[] = {
      {"dd.mm.yyyy", "05.03.2024"},
      {"DD.MM.YYYY", "05.03.2024"},
      {"d/m/yy", "5.3.24"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {"h:n:s z", "14:7:9 45"},
      {"h:mm", "14:07"},
      {"ddd dddd", W("Вт вторник")},
      {"mmm mmmm", W("мар Март")},
      {"hh:nn am/pm", "02:07 pm"},
      {"hh:nn AM/PM", "02:07 PM"},
      {"h a/p", "2 p"},
      {"'dd' \"mm\" dd", "dd mm 05"},
      {"ddddd", "05.03.2024"},
      {"dddddd", W("5 Март 2024 г.")},
      {"c", "05.03.2024 14:07:09"},
      {"t|tt", "14:07|14:07:09"},
      {"yyy", "2024"},
      {"day x", "5a24 x"},
      {"'open", "open"},
  };
  for (const Case& c : cases) EXPECT_EQ(rtl::FormatDateTime(c.format, dt), c.text) << c.format;
  // At midnight "c" leaves the time out.
  EXPECT_EQ(rtl::FormatDateTime("c", rtl::EncodeDate(2024, 3, 5)), "05.03.2024");
  EXPECT_EQ(rtl::FormatDateTime("yyyy/mm/dd", rtl::EncodeDate(5, 1, 2)), "0005.01.02");
  // Half past midnight is 12 am, not 0 am.
  EXPECT_EQ(rtl::FormatDateTime("hh am/pm", rtl::EncodeTime(0, 30, 0, 0)), "12 am");
  rtl::Settings().DateSeparator = '-';
  rtl::Settings().ShortDateFormat = "ddddd";  // names itself: expansion stops
  EXPECT_EQ(rtl::FormatDateTime("dd/mm", dt), "05-03");
  EXPECT_EQ(rtl::FormatDateTime("ddddd", dt), "");
  EXPECT_EQ(rtl::DateToStr(dt), "");
}

TEST_F(DateTime, StrToDateReadsTheShortDateFormat) {
  // The fixed clock supplies the year for texts without one. Two-digit years fall in 1976..2075,
  // the hundred years starting 50 before the clock's 2026.
  rtl::SetClock([] { return rtl::EncodeDate(2026, 12, 21) + 0.5; });
  struct Case {
    const char* text;
    int y, m, d;
  };
  const Case cases[] = {
      {"05.03.2024", 2024, 3, 5}, {" 5.3.2024 ", 2024, 3, 5}, {"5 . 3 . 2024", 2024, 3, 5},
      {"5.3", 2026, 3, 5},        {"5.3.24", 2024, 3, 5},     {"5.3.76", 1976, 3, 5},
      {"5.3.75", 2075, 3, 5},     {"29.02.2000", 2000, 2, 29}, {"1.1.1", 2001, 1, 1},
      {"31.12.9999", 9999, 12, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rtl::StrToDate(c.text), rtl::EncodeDate(c.y, c.m, c.d)) << c.text;
  }
  for (const char* bad : {"", "   ", "31.02.2024", "05/03/2024", "abc", "05.03.2024 10:00", "5.",
                          "1.2.3.4", "5..3", "20240305", "05.03.12024", "0.1.2024", "29.02.1900"}) {
    EXPECT_THROW(rtl::StrToDate(bad), rtl::EConvertError) << bad;
    double v = 9;
    EXPECT_FALSE(rtl::TryStrToDate(bad, v)) << bad;
    EXPECT_EQ(v, 9);
  }
  // The format decides the order of the fields. When two numbers are given they are month and day
  // in that order, and the year comes from the clock.
  rtl::Settings().ShortDateFormat = "MM/dd/yyyy";
  rtl::Settings().DateSeparator = '/';
  EXPECT_EQ(rtl::StrToDate("03/05/2024"), rtl::EncodeDate(2024, 3, 5));
  EXPECT_EQ(rtl::StrToDate("3/5"), rtl::EncodeDate(2026, 3, 5));
  rtl::Settings().ShortDateFormat = "yyyy-MM-dd";
  rtl::Settings().DateSeparator = '-';
  EXPECT_EQ(rtl::StrToDate("2024-03-05"), rtl::EncodeDate(2024, 3, 5));
  EXPECT_EQ(rtl::StrToDate("3-5"), rtl::EncodeDate(2026, 3, 5));
}

TEST_F(DateTime, ClockCanBeReplaced) {
  const double fixed = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(6, 0, 0, 0);
  // The value is captured by copy, so the clock does not refer to a local of this test.
  rtl::SetClock([fixed] { return fixed; });
  EXPECT_EQ(rtl::Now(), fixed);
  EXPECT_EQ(rtl::Date(), rtl::EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(rtl::Time(), 0.25);
  rtl::SetClock(nullptr);
  uint16_t y, m, d;
  // With the replacement gone, the date comes from the machine's clock, so only a lower bound can
  // be checked.
  rtl::DecodeDate(rtl::Now(), y, m, d);
  EXPECT_GE(y, 2024);
}

}  // namespace
