/*
 * Wraps number, text and date calls of the run-time library and the engine so that expression code
 * meets one exception type for bad values. The raising functions format a message of the table, or
 * take a finished text, and throw. A conversion either checks its input before the library call,
 * as for whole numbers, or translates the library's exception, as for text to date. No state is
 * kept between calls; each date conversion uses its own DBFDate.
 */
#include "engine/expr/exp_platform.h"

#include <cmath>

#include "engine/expr/exp_value.h"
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

// The arithmetic's own errors are the run-time library's; an expression reports its own, so a
// caller of a filter or a key meets one kind of failure whatever the text holds.
void RaiseDivisionByZero() { RaiseExpression(gsValueInvalid, "Divisor"); }

// EvaluateText calls this before appending, so an oversized result is refused before its memory is
// asked for; exactly kMaxTextResult passes.
void CheckTextLength(int64_t length) {
  if (length > kMaxTextResult) RaiseExpression(gsValueInvalid, "Width");
}

namespace {

// The bound is exclusive on both sides, so -2^63 is refused although int64_t could hold it.
void CheckWhole(double x) {
  // Below 2^63 in size: a NaN fails the test too.
  if (!(std::fabs(x) < 9223372036854775808.0)) RaiseExpression(gsValueInvalid, "Number");
}

}  // namespace

int64_t ExpTrunc(double x) {
  CheckWhole(x);
  return rtl::Trunc(x);
}

int64_t ExpRound(double x) {
  // Checking before rounding is enough: doubles close to 2^63 are already whole, so rounding
  // cannot carry one over the limit.
  CheckWhole(x);
  return rtl::Round(x);
}
int32_t ExpWrapInt32(int64_t x) { return rtl::Wrap<int32_t>(x); }

std::string ExpFloatToText(double x) { return rtl::FloatToStr(x); }

bool ExpTryTextToFloat(std::string_view text, double& value) { return rtl::TryStrToFloat(text, value); }

std::string ExpFixedText(double x, int32_t width, int32_t decimals) { return rtl::Str(x, width, decimals); }

int ExpCompareText(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? rtl::AnsiCompareText(a, b) : rtl::AnsiCompareStr(a, b);
}

int32_t ExpTextToJulian(std::string_view text) {
  try {
    return DBFDate().TextToJulian(text);
  } catch (const rtl::EConvertError&) {
    RaiseExpression(gsValueInvalid, "Date");
  }
}

std::string ExpJulianToText(int32_t day) { return DBFDate().JulianToText(day); }

std::string ExpJulianToDigits(int32_t day) { return DBFDate().JulianToDigits(day); }

int32_t ExpDayOfWeekJulian(int32_t day) { return DBFDate().DayOfWeekJulian(day); }

int32_t ExpTodayJulian() { return DBFDate().TodayJulian(); }

}  // namespace engine
