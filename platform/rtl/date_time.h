// Dates and times as the class library keeps them: a double counting days from 30 December
// 1899 (day 0), the time of day as its fraction.
//
// The calendar is the proleptic Gregorian one over the years 1 to 9999. Before day 0 the
// whole part counts back and the fraction still runs forward (-1.25 is 29 December 1899,
// 6:00). Formatting and reading follow the format settings; the clock can be replaced so
// that tests see a fixed "now".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

inline constexpr int64_t kMSecsPerDay = 86400000;
// Days from 1 January of year 1 (day 1) to 30 December 1899 (date value 0).
inline constexpr int32_t kDateDelta = 693594;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// The date value of a calendar day; false (or EConvertError) outside the calendar.
bool TryEncodeDate(int year, int month, int day, double& date);
double EncodeDate(int year, int month, int day);

// The fraction of a day of a time; hours 0..23, minutes and seconds 0..59, ms 0..999.
bool TryEncodeTime(int hour, int minute, int second, int msec, double& time);
double EncodeTime(int hour, int minute, int second, int msec);

// The calendar day of a date value; all 0 outside the years 1 to 9999 or for NaN.
void DecodeDate(double date, uint16_t& year, uint16_t& month, uint16_t& day);
// The time of day, rounded to the millisecond.
void DecodeTime(double time, uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& msec);

// 1 for Sunday to 7 for Saturday.
int DayOfWeek(double date);

// Milliseconds from the start of the day before 1 January of year 1, and back.
int64_t DateTimeToMSecs(double date_time);
double MSecsToDateTime(int64_t msecs);

// The class library's date formatting. Codes (any case): d dd (day), ddd dddd (day names),
// ddddd dddddd (short and long date format), m mm (month, or minutes right after an hour),
// mmm mmmm (month names), yy yyyy, h hh, n nn, s ss, z zzz, t tt (short and long time
// format), c (short date and long time), am/pm a/p ampm (12-hour clock), "/" the date
// separator, ":" the time separator, '...' and "..." literal text; other characters as they
// stand.
std::string FormatDateTime(std::string_view format, double date_time);
std::string FormatDateTime(std::string_view format, double date_time, const FormatSettings& settings);

// The date in the short date format.
std::string DateToStr(double date);

// A date in the short date format's order of day, month and year, parted by the date
// separator, blanks around; two numbers are day and month of this year; a year of one or two
// digits lies within the century window. No time part.
bool TryStrToDate(std::string_view text, double& date);
bool TryStrToDate(std::string_view text, double& date, const FormatSettings& settings);
double StrToDate(std::string_view text);  // EConvertError
double StrToDate(std::string_view text, const FormatSettings& settings);

// Local date and time now, today (whole days) and the time of day.
double Now();
double Date();
double Time();

// Replaces the clock behind `Now` (an empty function restores the system clock).
void SetClock(std::function<double()> clock);

}  // namespace rtl
