// The run-time library's format settings: how numbers, money, dates and times are written and read.
//
// The program ran on a Russian system, so the defaults are the Russian ones: short date
// "dd.MM.yyyy", date separator ".", decimal separator ",", thousand separator " ", currency "р."
// after the amount. `Settings()` is the one instance the conversions use when none is passed;
// a program or a test may change any field (tests restore them with `ResetSettings`). Texts
// are code page 1251.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rtl {

struct FormatSettings {
  std::string ShortDateFormat;
  std::string LongDateFormat;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::string TimeAMString;   // empty in the Russian profile (24-hour clock)
  std::string TimePMString;
  char DateSeparator;         // what "/" in a date format stands for
  char TimeSeparator;         // what ":" in a time format stands for
  char DecimalSeparator;
  char ThousandSeparator;
  std::string CurrencyString;
  uint8_t CurrencyFormat;     // 0 "р.1", 1 "1р.", 2 "р. 1", 3 "1 р."
  uint8_t NegCurrFormat;      // the class library's 0..15; 8 is "-1 р."
  uint8_t CurrencyDecimals;
  int TwoDigitYearCenturyWindow;  // two-digit years lie within this many years before now
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // from Sunday
  std::array<std::string, 7> LongDayNames;

  // The Russian profile.
  static FormatSettings Russian();
};

// The settings every conversion uses by default.
FormatSettings& Settings();

// Puts the Russian profile back into `Settings()`.
void ResetSettings();

}  // namespace rtl
