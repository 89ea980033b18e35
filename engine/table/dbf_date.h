// Julian day numbers, the engine's form of a date.
//
// A date is a signed 32-bit Julian day number (1 January 1980 is 2444240); 0 or less means no
// date. Date fields hold "yyyymmdd", typed values the day number, users see the short date
// format of the run-time settings. `TgsDBFDate` converts between these forms and the run-time
// library's date values (days from 30 December 1899); `DBFDate()` is the one instance the whole
// engine uses. A day beyond the calendar of the years 1 to 9999 is written like no date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class TgsDBFDate {
 public:
  TgsDBFDate();

  // The calendar day of `day`, month first and year last; all 0 for no date.
  void DecodeJulian(int32_t day, uint16_t& month, uint16_t& day_of_month, uint16_t& year) const;
  int32_t TodayJulian() const;
  // 1 for Sunday to 7 for Saturday; 0 for a day of 0 or less.
  int32_t DayOfWeekJulian(int32_t day) const;
  // "yyyymmdd"; eight blanks for no date.
  std::string JulianToDigits(int32_t day) const;
  // The short date format, with a four-digit year while `Century` is on; for no date as many
  // blanks as the format has characters.
  std::string JulianToText(int32_t day) const;
  // 0 for a blank text or exactly "00000000"; eight digits that are no date give 2415019;
  // any other text is read in the short date format (rtl::EConvertError when it is none).
  int32_t TextToJulian(std::string_view text) const;

  int32_t Offset() const { return offset_; }
  bool Century() const { return century_; }

 private:
  // The run-time date value of `day`, or false when `day` is no date of the calendar.
  bool ToDateValue(int32_t day, double& value) const;
  std::string ShortFormat() const;

  int32_t offset_;  // Julian day minus the run-time date value
  bool century_;
};

// The engine's instance, made on first use.
TgsDBFDate& DBFDate();

}  // namespace engine
