// The expression code's one road to the platform: everything it takes from platform/rtl, in
// one place (case goes through RorIvuv, engine/files/ror_ivuv.h, as everywhere in the engine).
//
// The number and date texts, the locale-aware text compare, whole numbers of doubles, the
// scope guard, the engine's message table and its exception: each is one call of
// platform/rtl, engine/files or engine/table, named here as the expression code uses it. The
// run-time library's own errors (conversion, range, division) never leave an expression: each
// is the expression error 65259 here.
// No other file of engine/expr includes platform/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/files/messages.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

using rtl::ScopeFail;
using rtl::ScopedValue;

// The whole part of x toward zero, and x rounded to nearest with halves to even; a NaN or a
// value beyond 64 bits raises 65259 with "Number".
int64_t ExpTrunc(double x);
int64_t ExpRound(double x);
// The low 32 bits of a whole number, as a 32-bit integer takes them.
int32_t ExpWrapInt32(int64_t x);

// Raise EDavevadExpression with a message of the table, formatted with the arguments.
[[noreturn]] void RaiseExpression(int id);
[[noreturn]] void RaiseExpression(int id, std::string_view text);
[[noreturn]] void RaiseExpression(int id, std::string_view text, int number, std::string_view text2);
// Raise EDavevadExpression with a text of its own (limits the message table has no text for).
[[noreturn]] void RaiseExpressionText(std::string text);

// A zero divisor of "/" or of MOD: 65259 with "Divisor".
[[noreturn]] void RaiseDivisionByZero();
// Refuses a text result longer than kMaxTextResult with 65259 "Width".
void CheckTextLength(int64_t length);

// The class library's float-to-text conversion (general format, 15 significant digits).
std::string ExpFloatToText(double x);
// The system's text-to-number conversion (system decimal separator); false when no number.
bool ExpTryTextToFloat(std::string_view text, double& value);
// Fixed-point text of x with `decimals` decimals, right-aligned in `width` (longer when it
// does not fit); halves rounded away from zero.
std::string ExpFixedText(double x, int32_t width, int32_t decimals);
// The locale-aware three-way compare of two texts, case-sensitive or not.
int ExpCompareText(std::string_view a, std::string_view b, bool ignore_case);

// Julian day conversions of the engine's date converter.
int32_t ExpTextToJulian(std::string_view text);  // 65259 with "Date" for a text that is no date
std::string ExpJulianToText(int32_t day);        // the system's short date format
std::string ExpJulianToDigits(int32_t day);      // "yyyymmdd"; blanks for day <= 0
int32_t ExpDayOfWeekJulian(int32_t day);         // 1 Sunday .. 7; 0 for day <= 0
int32_t ExpTodayJulian();

}  // namespace engine
