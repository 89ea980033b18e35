/*
 * Builds the Russian profile and holds the one process-wide settings object, created from that
 * profile on first use. Callers get it by reference, so a changed field affects later conversions
 * until a reset copies the profile back.
 */
#include "platform/rtl/format_settings.h"

#include "platform/rtl/cp1251_literal.h"

namespace rtl {

FormatSettings FormatSettings::Russian() {
  // The separators and the numeric fields have no default initializers, so each must be assigned
  // here.
  FormatSettings s;
  s.ShortDateFormat = "dd.MM.yyyy";
  s.LongDateFormat = W("d MMMM yyyy 'г.'");
  s.ShortTimeFormat = "h:mm";
  s.LongTimeFormat = "h:mm:ss";
  s.DateSeparator = '.';
  s.TimeSeparator = ':';
  s.DecimalSeparator = ',';
  s.ThousandSeparator = ' ';
  s.CurrencyString = W("р.");
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  s.CurrencyDecimals = 2;
  s.TwoDigitYearCenturyWindow = 50;
  s.ShortMonthNames = {W("янв"), W("фев"), W("мар"), W("апр"), W("май"), W("июн"),
                       W("июл"), W("авг"), W("сен"), W("окт"), W("ноя"), W("дек")};
  s.LongMonthNames = {W("Январь"), W("Февраль"), W("Март"),     W("Апрель"),
                      W("Май"),    W("Июнь"),    W("Июль"),     W("Август"),
                      W("Сентябрь"), W("Октябрь"), W("Ноябрь"), W("Декабрь")};
  s.ShortDayNames = {W("Вс"), W("Пн"), W("Вт"), W("Ср"), W("Чт"), W("Пт"), W("Сб")};
  s.LongDayNames = {W("воскресенье"), W("понедельник"), W("вторник"), W("среда"),
                    W("четверг"),     W("пятница"),     W("суббота")};
  return s;
}

FormatSettings& Settings() {
  static FormatSettings settings = FormatSettings::Russian();
  return settings;
}

// Assigns into the same object, so references already taken from `Settings()` stay valid.
void ResetSettings() { Settings() = FormatSettings::Russian(); }

}  // namespace rtl
