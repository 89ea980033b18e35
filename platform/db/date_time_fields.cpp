/*
 * Converts between the native day and millisecond values of a record buffer and the library's
 * date-time double, and between that double and text or variants. Reads go through GetValue, whose
 * false result each accessor turns into its own form of null; writes end in SetAsDateTime, or in
 * Clear for an empty text. Both switch on DataType(), so the derived fields differ only in size
 * and Format.
 */
#include "platform/db/date_time_fields.h"

#include <cmath>

#include "platform/db/db_error.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/date_time.h"

namespace db {

namespace {

// A time of day "h:m[:s]" after the date, as the long time format writes it.
bool ParseTime(std::string_view text, double& time) {
  int parts[3] = {0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i < text.size() && n < 3) {
    if (text[i] < '0' || text[i] > '9') return false;
    int v = 0;
    int digits = 0;
    // At most three digits are taken for a part; a fourth then fails the ':' test below.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      v = v * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    parts[n++] = v;
    if (i < text.size()) {
      if (text[i] != ':') return false;
      ++i;
    }
  }
  // "12:30" gives n = 2 and leaves the seconds at 0, while a lone "12" is refused.
  if (i != text.size() || n < 2) return false;
  return rtl::TryEncodeTime(parts[0], parts[1], parts[2], 0, time);
}

bool ParseDateTime(std::string_view text, TFieldType type, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (type == ftTime) return ParseTime(text, value);
  const size_t blank = text.find(' ');
  double date = 0;
  if (!rtl::TryStrToDate(text.substr(0, blank), date)) return false;
  double time = 0;
  if (blank != std::string_view::npos) {
    std::string_view rest = text.substr(blank + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (type == ftDate || !ParseTime(rest, time)) return false;
  }
  // Before day 0 the fraction counts away from zero: day -1 at 06:00 is -1.25, not -0.75.
  value = date + (date < 0 ? -time : time);
  return true;
}

}  // namespace

bool TDateTimeField::GetValue(double& value) const {
  switch (DataType()) {
    case ftDate: {
      int32_t day = 0;
      if (!GetData(&day)) return false;
      // Day kDateDelta becomes 0; widening first keeps the subtraction from overflowing on extreme
      // stored days.
      value = static_cast<double>(int64_t{day} - rtl::kDateDelta);
      return true;
    }
    case ftTime: {
      int32_t ms = 0;
      if (!GetData(&ms)) return false;
      value = static_cast<double>(ms) / static_cast<double>(rtl::kMSecsPerDay);
      return true;
    }
    default: {
      double ms = 0;
      if (!GetData(&ms)) return false;
      // Converting NaN, infinity or a double beyond the int64_t range would be undefined, so such
      // contents read as null.
      if (!std::isfinite(ms) || std::fabs(ms) > 9.0e17) return false;
      value = rtl::MSecsToDateTime(static_cast<int64_t>(ms));
      return true;
    }
  }
}

void TDateTimeField::SetAsDateTime(double value) {
  // The limit also keeps the day number below well inside int32_t.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) RangeError(std::to_string(value));
  switch (DataType()) {
    case ftDate: {
      // Truncating toward zero keeps the right day for negative values too: -1.25 gives -1.
      const int32_t day = static_cast<int32_t>(rtl::Trunc(value) + rtl::kDateDelta);
      SetData(&day);
      break;
    }
    case ftTime: {
      double whole = 0;
      // The sign belongs to the date alone, so -1.25 stores the same 06:00 as 1.25, 21600000 ms.
      const double frac = std::fabs(std::modf(value, &whole));
      const int32_t ms = static_cast<int32_t>(rtl::Round(frac * static_cast<double>(rtl::kMSecsPerDay)));
      SetData(&ms);
      break;
    }
    default: {
      const double ms = static_cast<double>(rtl::DateTimeToMSecs(value));
      SetData(&ms);
      break;
    }
  }
}

// Null reads as 0, which is also a valid date; GetValue tells the two apart.
double TDateTimeField::AsDateTime() const {
  double v = 0;
  return GetValue(v) ? v : 0;
}

std::string TDateTimeField::Format(double value) const { return rtl::FormatDateTime("c", value); }
std::string TDateField::Format(double value) const { return rtl::FormatDateTime("ddddd", value); }
std::string TTimeField::Format(double value) const { return rtl::FormatDateTime("tt", value); }

std::string TDateTimeField::AsString() const {
  double v = 0;
  return GetValue(v) ? Format(v) : std::string();
}

void TDateTimeField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!ParseDateTime(value, DataType(), v)) DatabaseErrorFmt(msg::InvalidDateValue, {value, DisplayName()});
  SetAsDateTime(v);
}

rtl::Variant TDateTimeField::AsVariant() const {
  double v = 0;
  return GetValue(v) ? rtl::Variant::Date(v) : rtl::Variant::Null();
}

void TDateTimeField::SetVarValue(const rtl::Variant& value) {
  // Strings take the text path, so they are parsed by field type and an empty one clears the
  // field.
  if (value.Type() == rtl::VarType::String)
    SetAsString(value.AsString());
  else
    SetAsDateTime(value.AsDateTime());
}

}  // namespace db
