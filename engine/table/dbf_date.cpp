/*
 * Turns Julian day numbers into calendar dates, digits and formatted text, and text back into day
 * numbers. The calendar itself is left to the run-time library, whose date values differ from
 * Julian days by the constant `offset_`. Conversions from a day go through `ToDateValue`, which
 * rejects days without a date, and `TextToJulian` adds the offset on the way back.
 */
#include "engine/table/dbf_date.h"

#include <cmath>

#include "engine/files/ror_ivuv.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace engine {

namespace {

constexpr int32_t kJulian1980 = 2444240;

// Day arithmetic wraps by rule here; done unsigned so that it is defined.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// 1 January 1980 is 29221 as a run-time date value, so the offset is 2444240 - 29221 = 2415019.
TgsDBFDate::TgsDBFDate()
    : offset_(kJulian1980 - static_cast<int32_t>(rtl::EncodeDate(1980, 1, 1))), century_(true) {}

bool TgsDBFDate::ToDateValue(int32_t day, double& value) const {
  if (day <= 0) return false;
  // Subtracted as doubles, so no day can overflow; a year of 0 from `DecodeDate` then marks a day
  // outside the calendar.
  value = double(day) - double(offset_);
  uint16_t y, m, d;
  rtl::DecodeDate(value, y, m, d);
  return y != 0;
}

void TgsDBFDate::DecodeJulian(int32_t day, uint16_t& month, uint16_t& day_of_month,
                              uint16_t& year) const {
  double value = 0;
  month = day_of_month = year = 0;
  if (ToDateValue(day, value)) rtl::DecodeDate(value, year, month, day_of_month);
}

int32_t TgsDBFDate::TodayJulian() const {
  // The cast drops the time of day.
  return WrapAdd(static_cast<int32_t>(rtl::Date()), offset_);
}

int32_t TgsDBFDate::DayOfWeekJulian(int32_t day) const {
  if (day <= 0) return 0;
  // 2444240 gives 2444241 % 7 + 1 = 3, a Tuesday. The sum is unsigned because INT32_MAX + 1 would
  // overflow.
  return static_cast<int32_t>((static_cast<uint32_t>(day) + 1) % 7 + 1);
}

std::string TgsDBFDate::JulianToDigits(int32_t day) const {
  double value = 0;
  if (!ToDateValue(day, value)) return std::string(8, ' ');
  return rtl::FormatDateTime("yyyymmdd", value);
}

std::string TgsDBFDate::ShortFormat() const {
  std::string format = SysUpperCaseAscii(rtl::Settings().ShortDateFormat);
  // Adds one Y per round: "DD.MM.YY" becomes "DD.MM.YYYY" after two. A format without a year gets
  // all four in front.
  while (century_ && format.find("YYYY") == std::string::npos) {
    const auto first = format.find('Y');
    format.insert(first == std::string::npos ? 0 : first, 1, 'Y');
  }
  return format;
}

std::string TgsDBFDate::JulianToText(int32_t day) const {
  const std::string format = ShortFormat();
  double value = 0;
  if (!ToDateValue(day, value)) return std::string(format.size(), ' ');
  return rtl::FormatDateTime(format, value);
}

int32_t TgsDBFDate::TextToJulian(std::string_view text) const {
  std::string_view left = text;
  while (!left.empty() && static_cast<unsigned char>(left.back()) < 33) left.remove_suffix(1);
  // The zero test looks at the untrimmed text, so "00000000 " goes on to the digit branch.
  if (left.empty() || text == "00000000") return 0;
  double value = 0;
  if (left.size() == 8 && left.find_first_not_of("0123456789") == std::string_view::npos) {
    auto number = [left](std::size_t at, std::size_t count) {
      int n = 0;
      for (std::size_t i = at; i < at + count; ++i) n = n * 10 + (left[i] - '0');
      return n;
    };
    if (!rtl::TryEncodeDate(number(0, 4), number(4, 2), number(6, 2), value)) value = 0;
  } else {
    value = rtl::StrToDate(left);
  }
  return WrapAdd(static_cast<int32_t>(std::trunc(value)), offset_);
}

TgsDBFDate& DBFDate() {
  static TgsDBFDate instance;
  return instance;
}

}  // namespace engine
