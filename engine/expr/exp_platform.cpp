#include "engine/expr/exp_platform.h"

#include <cmath>

#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "platform/os/text_case.h"
#include "platform/rtl/ansi_compare.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace engine {

void RaiseExpression(int id) { throw EDavevadExpression(std::string(LoadMessage(id))); }

void RaiseExpression(int id, std::string_view text) {
  throw EDavevadExpression(rtl::Format(LoadMessage(id), text));
}

void RaiseExpression(int id, std::string_view text, int number, std::string_view text2) {
  throw EDavevadExpression(rtl::Format(LoadMessage(id), text, number, text2));
}

void RaiseExpressionText(std::string text) { throw EDavevadExpression(std::move(text)); }

void RaiseDivisionByZero() { rtl::RaiseDivByZero(); }

std::string ExpFloatToText(double x) { return rtl::FloatToStr(x); }

bool ExpTryTextToFloat(std::string_view text, double& value) { return rtl::TryStrToFloat(text, value); }

std::string ExpFixedText(double x, int32_t width, int32_t decimals) { return rtl::Str(x, width, decimals); }

int ExpCompareText(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? rtl::AnsiCompareText(a, b) : rtl::AnsiCompareStr(a, b);
}

// ---- dates: TEMPORARY until engine/table/dbf_date.h lands ----
namespace {
constexpr int32_t kJulianOffset = 2415019;
std::string DateFormat() {
  std::string format = os::UpperCaseAscii(rtl::Settings().ShortDateFormat);
  while (format.find("YYYY") == std::string::npos) {
    const std::size_t y = format.find('Y');
    format.insert(y == std::string::npos ? 0 : y, 1, 'Y');
  }
  return format;
}
}  // namespace

int32_t ExpTextToJulian(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && static_cast<unsigned char>(t.back()) < 33) t.remove_suffix(1);
  if (t.empty() || text == "00000000") return 0;
  double date = 0;
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string_view::npos) {
    const int y = std::stoi(std::string(t.substr(0, 4)));
    const int m = std::stoi(std::string(t.substr(4, 2)));
    const int d = std::stoi(std::string(t.substr(6, 2)));
    if (!rtl::TryEncodeDate(y, m, d, date)) date = 0;
  } else {
    date = rtl::StrToDate(t);
  }
  return static_cast<int32_t>(std::floor(date)) + kJulianOffset;
}

std::string ExpJulianToText(int32_t day) {
  const std::string format = DateFormat();
  if (day <= 0) return std::string(format.size(), ' ');
  return rtl::FormatDateTime(format, day - kJulianOffset);
}

std::string ExpJulianToDigits(int32_t day) {
  if (day <= 0) return std::string(8, ' ');
  return rtl::FormatDateTime("yyyymmdd", day - kJulianOffset);
}

int32_t ExpDayOfWeekJulian(int32_t day) { return day <= 0 ? 0 : rtl::DayOfWeek(day - kJulianOffset); }

int32_t ExpTodayJulian() { return static_cast<int32_t>(rtl::Date()) + kJulianOffset; }

}  // namespace engine
