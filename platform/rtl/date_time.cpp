/*
 * Converts between date-time doubles, calendar fields, milliseconds and text. Decoding goes
 * through SplitDateTime, which cuts a double into a day number and milliseconds; the civil-day
 * functions then turn the day number into year, month and day. Encoding runs the other way and
 * checks its ranges first. Formatting decodes the value once and walks the format string, while
 * reading scans numbers, orders them by the short date format and encodes the result. The one
 * shared state is the replaceable clock, which also supplies the year when a text gives none or a
 * short one.
 */
#include "platform/rtl/date_time.h"

#include <cmath>
#include <ctime>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/rtl_messages.h"

namespace rtl {

namespace {

// Days from 1 January 1970 of a calendar day, and back (Gregorian, any year).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end.
  y -= m <= 2;
  // The shift by 399 makes the division round down for negative years, which keeps yoe within
  // 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months run from March as 0, and (153 * m + 2) / 5 gives the days before each: April is 1, and
  // 155 / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days. For 1 January 1970 the first two terms are 4 * 146097 + 135080 =
  // 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399, where a plain division would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year they were moved out of.
  y = yoe + era * 400 + (m <= 2);
}

// Date value 0 (30 December 1899) in days from 1 January 1970.
constexpr int64_t kUnixDelta = -25569;
// The date values of 1 January 1 and 31 December 9999.
constexpr double kMinDate = -693593;
constexpr double kMaxDate = 2958465;

// A date-time split into whole days and milliseconds of the day.
struct Split {
  // Signed day number, with the milliseconds counting forward from midnight even when it is
  // negative: -1.25 splits into -1 and 21600000.
  int64_t days = 0;
  int64_t msecs = 0;
  bool valid = false;
};

Split SplitDateTime(double dt) {
  Split s;
  // Written as a negation so that NaN fails as well. The bounds are a day wider to let in times on
  // the first and last day, and they keep the later cast to int64_t in range.
  if (!(dt > kMinDate - 1 && dt < kMaxDate + 1)) return s;
  double whole = std::trunc(dt);
  auto ms = static_cast<int64_t>(std::nearbyint(std::fabs(dt - whole) * double(kMSecsPerDay)));
  // Rounding can fill the day up: 1.999999999 gives 86400000 ms, which becomes day 2 at 0 ms, so
  // no caller sees hour 24.
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    whole += dt < 0 ? -1 : 1;
  }
  s.days = static_cast<int64_t>(whole);
  s.msecs = ms;
  // Checked after the carry, since rounding on the last day of 9999 can step out of the calendar.
  s.valid = whole >= kMinDate && whole <= kMaxDate;
  return s;
}

// Holds the one replacement clock, created at first use and handed out by reference so that
// SetClock can assign to it. Empty means the system clock.
std::function<double()>& ClockFunction() {
  static std::function<double()> clock;
  return clock;
}

double SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  double date = 0;
  double time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second may be reported as 60, which TryEncodeTime rejects, leaving the time at 0; it is
  // therefore held at 59.
  TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000), time);
  return date + time;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

bool TryEncodeDate(int year, int month, int day, double& date) {
  // A bad month needs no check of its own: DaysInMonth gives 0 for it, so no day passes. On
  // failure `date` keeps its old value.
  if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
  date = double(DaysFromCivil(year, month, day) - kUnixDelta);
  return true;
}

double EncodeDate(int year, int month, int day) {
  double date = 0;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError(std::string(kSDateEncodeError));
  return date;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, double& time) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    return false;
  // The sum is a whole number of milliseconds, at most 86399999, so only the one division rounds:
  // 6:00 is 21600000 / 86400000 = 0.25.
  time = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay);
  return true;
}

double EncodeTime(int hour, int minute, int second, int msec) {
  double time = 0;
  if (!TryEncodeTime(hour, minute, second, msec, time)) throw EConvertError(std::string(kSTimeEncodeError));
  return time;
}

void DecodeDate(double date, uint16_t& year, uint16_t& month, uint16_t& day) {
  const Split s = SplitDateTime(date);
  // The zeros must be set before the early return, as they are the answer for a value outside the
  // calendar.
  year = month = day = 0;
  if (!s.valid) return;
  int64_t y = 0;
  int m = 0;
  int d = 0;
  CivilFromDays(s.days + kUnixDelta, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void DecodeTime(double time, uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& msec) {
  // `valid` is not consulted: a value refused at the outset leaves the milliseconds at 0, which
  // decodes as midnight.
  const Split s = SplitDateTime(time);
  const int64_t ms = s.msecs;
  hour = static_cast<uint16_t>(ms / 3600000);
  minute = static_cast<uint16_t>(ms / 60000 % 60);
  second = static_cast<uint16_t>(ms / 1000 % 60);
  msec = static_cast<uint16_t>(ms % 1000);
}

int DayOfWeek(double date) {
  const Split s = SplitDateTime(date);
  // Day 0 was a Saturday.
  return static_cast<int>(((s.days + 6) % 7 + 7) % 7) + 1;
}

int64_t DateTimeToMSecs(double date_time) {
  const Split s = SplitDateTime(date_time);
  return (s.days + kDateDelta) * kMSecsPerDay + s.msecs;
}

double MSecsToDateTime(int64_t msecs) {
  const int64_t days = msecs / kMSecsPerDay - kDateDelta;
  const int64_t rest = msecs % kMSecsPerDay;
  const double fraction = double(rest) / double(kMSecsPerDay);
  // The fraction runs away from zero before day 0, so day -1 at 6:00 becomes -1 - 0.25 = -1.25.
  return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

namespace {

std::string TwoDigits(int value) {
  std::string s = std::to_string(value);
  return s.size() < 2 ? "0" + s : s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// `word` must be in lower case, as only the text is folded. `at` must not exceed the text size, or
// the subtraction would wrap.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (Lower(text[at + k]) != word[k]) return false;
  return true;
}

// Whether the format asks for the 12-hour clock (an am/pm code outside quotes).
bool HasAmPm(std::string_view format) {
  // The quote character that is open, or 0. The other kind inside it is plain text, and an
  // unclosed quote hides the rest, just as in Append.
  char quote = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// Decodes the value once in the constructor, then lets Append write into one output string,
// calling itself for formats that a code refers to. The settings are held by reference and must
// outlive the formatter.
class DateFormatter {
 public:
  DateFormatter(double dt, const FormatSettings& settings) : settings_(settings) {
    DecodeDate(dt, year_, month_, day_);
    DecodeTime(dt, hour_, minute_, second_, msec_);
    // Lets the code `c` leave out the time at exact midnight.
    has_time_ = hour_ || minute_ || second_ || msec_;
    week_day_ = DayOfWeek(dt);
  }

  void Append(std::string_view format, int level) {
    // Decided per format string, so a nested time format picks its own clock whatever the outer
    // format says.
    const bool twelve = HasAmPm(format);
    // Makes `m` mean minutes after an hour code. In "hh:mm" the colon leaves the flag alone; in
    // "hh dd mm" the day clears it and `m` is the month.
    bool after_hour = false;
    std::size_t i = 0;
    while (i < format.size()) {
      const char c = format[i];
      const char l = Lower(c);
      if (c == '\'' || c == '"') {
        // Without a closing quote the literal text reaches to the end of the format.
        const auto close = format.find(c, i + 1);
        const auto end = close == std::string_view::npos ? format.size() : close;
        out_.append(format.substr(i + 1, end - i - 1));
        i = end == format.size() ? end : end + 1;
        continue;
      }
      // The run ignores case, so "dDd" counts as three. Codes that do not group set the count back
      // to 1, and only one character is then consumed.
      std::size_t count = 1;
      while (i + count < format.size() && Lower(format[i + count]) == l) ++count;
      if (l == 'a') {
        // AmPm has already moved `i`, so the common advance at the end of the loop must be
        // skipped.
        if (AmPm(format, i)) continue;
        out_ += c;
        ++i;
        continue;
      }
      switch (l) {
        case 'c':
          count = 1;
          Nested(settings_.ShortDateFormat, level);
          if (has_time_) {
            out_ += ' ';
            Nested(settings_.LongTimeFormat, level);
          }
          break;
        case 'd':
          if (count == 1) out_ += std::to_string(day_);
          else if (count == 2) out_ += TwoDigits(day_);
          else if (count == 3) out_ += settings_.ShortDayNames[std::size_t(week_day_ - 1)];
          else if (count == 4) out_ += settings_.LongDayNames[std::size_t(week_day_ - 1)];
          else if (count == 5) Nested(settings_.ShortDateFormat, level);
          else Nested(settings_.LongDateFormat, level);
          break;
        case 'm':
          if (after_hour) {
            out_ += count == 1 ? std::to_string(minute_) : TwoDigits(minute_);
          } else if (month_ == 0) {
            // No calendar day: nothing to name.
          } else if (count == 1) {
            out_ += std::to_string(month_);
          } else if (count == 2) {
            out_ += TwoDigits(month_);
          } else if (count == 3) {
            // Months count from 1 and the name lists from 0; the branch above has already ruled
            // out month 0.
            out_ += settings_.ShortMonthNames[month_ - 1u];
          } else {
            out_ += settings_.LongMonthNames[month_ - 1u];
          }
          break;
        case 'y':
          if (count <= 2) {
            out_ += TwoDigits(year_ % 100);
          } else {
            std::string y = std::to_string(year_);
            out_ += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
          }
          break;
        case 'h': {
          int h = hour_;
          // Both midnight and noon show as 12, and 13 shows as 1.
          if (twelve) h = h % 12 == 0 ? 12 : h % 12;
          out_ += count == 1 ? std::to_string(h) : TwoDigits(h);
          break;
        }
        case 'n':
          out_ += count == 1 ? std::to_string(minute_) : TwoDigits(minute_);
          break;
        case 's':
          out_ += count == 1 ? std::to_string(second_) : TwoDigits(second_);
          break;
        case 'z': {
          std::string ms = std::to_string(msec_);
          // Only three or more codes pad: 7 ms is "007" for `zzz` but "7" for `z`.
          if (count >= 3) ms.insert(0, 3 - ms.size(), '0');
          out_ += ms;
          break;
        }
        case 't':
          Nested(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, level);
          break;
        case '/':
          count = 1;
          out_ += settings_.DateSeparator;
          break;
        case ':':
          count = 1;
          out_ += settings_.TimeSeparator;
          break;
        default:
          count = 1;
          out_ += c;
          break;
      }
      if (l == 'h') after_hour = true;
      else if (l == 'd' || l == 'm' || l == 'y' || l == 'n' || l == 's' || l == 'z') after_hour = false;
      i += count;
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  // Formats nested by a code are expanded two levels deep, so a format naming itself ends.
  void Nested(std::string_view format, int level) {
    // The caller's format is level 0, so levels 1 and 2 expand and anything deeper adds nothing.
    if (level < 2) Append(format, level + 1);
  }

  // An am/pm code at `i`: writes it and moves `i` past it; false when there is none.
  bool AmPm(std::string_view format, std::size_t& i) {
    const bool pm = hour_ >= 12;
    if (StartsWithNoCase(format, i, "am/pm")) {
      // The first letter of the code sets the case of the whole mark: "AM/pm" writes "AM" or "PM".
      const bool upper = format[i] == 'A';
      out_ += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
      i += 5;
    } else if (StartsWithNoCase(format, i, "a/p")) {
      const bool upper = format[i] == 'A';
      out_ += pm ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
      i += 3;
    } else if (StartsWithNoCase(format, i, "ampm")) {
      out_ += pm ? settings_.TimePMString : settings_.TimeAMString;
      i += 4;
    } else {
      return false;
    }
    return true;
  }

  const FormatSettings& settings_;
  std::string out_;
  uint16_t year_ = 0, month_ = 0, day_ = 0;
  uint16_t hour_ = 0, minute_ = 0, second_ = 0, msec_ = 0;
  bool has_time_ = false;
  int week_day_ = 1;
};

}  // namespace

std::string FormatDateTime(std::string_view format, double date_time) {
  return FormatDateTime(format, date_time, Settings());
}

std::string FormatDateTime(std::string_view format, double date_time, const FormatSettings& settings) {
  DateFormatter formatter(date_time, settings);
  formatter.Append(format, 0);
  return formatter.Take();
}

std::string DateToStr(double date) { return FormatDateTime(Settings().ShortDateFormat, date); }

namespace {

// A cursor over the text whose steps skip blanks first, so blanks may stand around numbers and
// separators.
class DateScanner {
 public:
  DateScanner(std::string_view text, char separator) : text_(text), separator_(separator) {}

  void Blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // Up to four digits; `digits` tells how many were read (0 when none).
  bool Number(int& value, int& digits) {
    Blanks();
    value = 0;
    digits = 0;
    // Stopping at four digits bounds the value at 9999. In "12345" the 5 stays behind, and the
    // separator or end check then fails.
    while (pos_ < text_.size() && digits < 4 && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    return digits > 0;
  }

  bool Separator() {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == separator_) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool AtEnd() {
    Blanks();
    return pos_ == text_.size();
  }

 private:
  std::string_view text_;
  char separator_;
  std::size_t pos_ = 0;
};

enum class DateOrder { kDMY, kMDY, kYMD };

// The first day, month or year letter settles the order; a format with none of them counts as day
// first.
DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (Lower(c)) {
      case 'd': return DateOrder::kDMY;
      case 'm': return DateOrder::kMDY;
      case 'y': return DateOrder::kYMD;
      default: break;
    }
  }
  return DateOrder::kDMY;
}

}  // namespace

bool TryStrToDate(std::string_view text, double& date) { return TryStrToDate(text, date, Settings()); }

bool TryStrToDate(std::string_view text, double& date, const FormatSettings& settings) {
  DateScanner scan(text, settings.DateSeparator);
  int n1 = 0, n2 = 0, n3 = 0;
  int l1 = 0, l2 = 0, l3 = 0;
  if (!scan.Number(n1, l1) || !scan.Separator() || !scan.Number(n2, l2)) return false;
  // A second separator commits the text to a third number, so "1.2." is refused.
  const bool three = scan.Separator();
  if (three && !scan.Number(n3, l3)) return false;
  if (!scan.AtEnd()) return false;
  int year = 0;
  int year_digits = 0;  // 0: no year given
  int month = 0;
  int day = 0;
  const DateOrder order = OrderOf(settings.ShortDateFormat);
  // With no year given, the month comes first in both of the other orders.
  if (!three) {
    if (order == DateOrder::kDMY) {
      day = n1;
      month = n2;
    } else {
      month = n1;
      day = n2;
    }
  } else if (order == DateOrder::kDMY) {
    day = n1, month = n2, year = n3, year_digits = l3;
  } else if (order == DateOrder::kMDY) {
    month = n1, day = n2, year = n3, year_digits = l3;
  } else {
    year = n1, month = n2, day = n3, year_digits = l1;
  }
  // Digits typed are what counts, not the value: "0099" is the year 99, while "99" goes through
  // the century window.
  if (year_digits <= 2) {
    // Only a missing or short year needs the clock.
    uint16_t this_year = 0, unused_month = 0, unused_day = 0;
    DecodeDate(Now(), this_year, unused_month, unused_day);
    if (year_digits == 0) return TryEncodeDate(this_year, month, day, date);
    const int window = settings.TwoDigitYearCenturyWindow;
    // In 2024 with a window of 50 the base is 1974: 80 becomes 1980, while 70 becomes 1970, lies
    // below the base and moves to 2070. With a window of 0 the year stays in the current century.
    int base = this_year - window;
    year += base / 100 * 100;
    if (window > 0 && year < base) year += 100;
  }
  // Days that do not exist, such as 31 February, are refused here.
  return TryEncodeDate(year, month, day, date);
}

double StrToDate(std::string_view text) { return StrToDate(text, Settings()); }

double StrToDate(std::string_view text, const FormatSettings& settings) {
  double date = 0;
  if (!TryStrToDate(text, date, settings)) throw EConvertError(Format(kSInvalidDate, text));
  return date;
}

double Now() {
  const auto& clock = ClockFunction();
  return clock ? clock() : SystemNow();
}

// Truncating toward zero keeps the day before day 0 as well: -1.25 gives -1.
double Date() { return std::trunc(Now()); }

double Time() {
  const double now = Now();
  return now - std::trunc(now);
}

void SetClock(std::function<double()> clock) { ClockFunction() = std::move(clock); }

}  // namespace rtl
