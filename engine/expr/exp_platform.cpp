#include "engine/expr/exp_platform.h"

#include "engine/files/engine_exceptions.h"
#include "engine/files/messages.h"
#include "engine/table/dbf_date.h"
#include "platform/rtl/ansi_compare.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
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

int64_t ExpTrunc(double x) { return rtl::Trunc(x); }
int64_t ExpRound(double x) { return rtl::Round(x); }
int32_t ExpWrapInt32(int64_t x) { return rtl::Wrap<int32_t>(x); }

void RaiseConvertError(std::string message) { throw rtl::EConvertError(std::move(message)); }

std::string ExpFloatToText(double x) { return rtl::FloatToStr(x); }

bool ExpTryTextToFloat(std::string_view text, double& value) { return rtl::TryStrToFloat(text, value); }

std::string ExpFixedText(double x, int32_t width, int32_t decimals) { return rtl::Str(x, width, decimals); }

int ExpCompareText(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? rtl::AnsiCompareText(a, b) : rtl::AnsiCompareStr(a, b);
}

int32_t ExpTextToJulian(std::string_view text) { return DBFDate().TextToJulian(text); }

std::string ExpJulianToText(int32_t day) { return DBFDate().JulianToText(day); }

std::string ExpJulianToDigits(int32_t day) { return DBFDate().JulianToDigits(day); }

int32_t ExpDayOfWeekJulian(int32_t day) { return DBFDate().DayOfWeekJulian(day); }

int32_t ExpTodayJulian() { return DBFDate().TodayJulian(); }

}  // namespace engine
