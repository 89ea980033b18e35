#include "platform/db/numeric_fields.h"

#include <cmath>
#include <cstring>

#include "platform/db/db_error.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"

namespace db {

// --- integers ---

bool TIntegerField::GetValue(int64_t& value) const {
  int32_t v = 0;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TIntegerField::StoreValue(int64_t value) {
  const int32_t v = static_cast<int32_t>(value);
  SetData(&v);
}

bool TSmallintField::GetValue(int64_t& value) const {
  int16_t v = 0;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TSmallintField::StoreValue(int64_t value) {
  const int16_t v = static_cast<int16_t>(value);
  SetData(&v);
}

bool TLargeintField::GetValue(int64_t& value) const { return GetData(&value); }

void TLargeintField::StoreValue(int64_t value) { SetData(&value); }

rtl::Variant TLargeintField::AsVariant() const {
  int64_t v = 0;
  return GetValue(v) ? rtl::Variant(v) : rtl::Variant::Null();
}

int64_t TIntegerField::AsLargeInt() const {
  int64_t v = 0;
  return GetValue(v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(int64_t value) {
  if (value < min_ || value > max_) RangeError(rtl::IntToStr(value));
  StoreValue(value);
}

std::string TIntegerField::AsString() const {
  int64_t v = 0;
  return GetValue(v) ? rtl::IntToStr(v) : std::string();
}

void TIntegerField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double d = 0;
  int32_t i = 0;
  if (rtl::TryStrToInt(value, i)) {
    SetAsLargeInt(i);
  } else if (DataType() == ftLargeint && rtl::TryStrToFloat(value, d) && std::floor(d) == d &&
             std::fabs(d) < 9.2e18) {
    SetAsLargeInt(static_cast<int64_t>(d));
  } else {
    DatabaseErrorFmt(msg::InvalidIntegerValue, {value, DisplayName()});
  }
}

int32_t TIntegerField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) RangeError(rtl::IntToStr(v));
  return static_cast<int32_t>(v);
}

void TIntegerField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double value) {
  if (!(std::fabs(value) < 9.2e18)) RangeError(rtl::FloatToStr(value));
  SetAsLargeInt(rtl::Round(value));
}

rtl::Variant TIntegerField::AsVariant() const {
  int64_t v = 0;
  if (!GetValue(v)) return rtl::Variant::Null();
  if (DataType() == ftSmallint) return rtl::Variant::Smallint(static_cast<int16_t>(v));
  return rtl::Variant(static_cast<int32_t>(v));
}

void TIntegerField::SetVarValue(const rtl::Variant& value) {
  switch (value.Type()) {
    case rtl::VarType::String: SetAsString(value.AsString()); break;
    case rtl::VarType::Double:
    case rtl::VarType::Date:
    case rtl::VarType::Currency:
      SetAsFloat(value.AsDouble());
      break;
    default: SetAsLargeInt(value.AsInt64()); break;
  }
}

// --- floats ---

bool TFloatField::GetValue(double& value) const { return GetData(&value); }

double TFloatField::AsFloat() const {
  double v = 0;
  return GetValue(v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

std::string TFloatField::AsString() const {
  double v = 0;
  return GetValue(v) ? rtl::FloatToStr(v) : std::string();
}

void TFloatField::SetAsString(std::string_view value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double d = 0;
  if (!rtl::TryStrToFloat(value, d)) DatabaseErrorFmt(msg::InvalidFloatValue, {value, DisplayName()});
  SetAsFloat(d);
}

int32_t TFloatField::AsInteger() const {
  const double v = AsFloat();
  if (!(std::fabs(v) < 2147483648.5)) RangeError(rtl::FloatToStr(v));
  const int64_t r = rtl::Round(v);
  if (r < INT32_MIN || r > INT32_MAX) RangeError(rtl::FloatToStr(v));
  return static_cast<int32_t>(r);
}

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }

rtl::Currency TFloatField::AsCurrency() const {
  try {
    return rtl::Currency::FromDouble(AsFloat());
  } catch (const rtl::ERangeError&) {
    RangeError(rtl::FloatToStr(AsFloat()));
  }
}

rtl::Variant TFloatField::AsVariant() const {
  double v = 0;
  if (!GetValue(v)) return rtl::Variant::Null();
  if (Currency || DataType() == ftCurrency) return rtl::Variant(rtl::Currency::FromDouble(v));
  return rtl::Variant(v);
}

void TFloatField::SetVarValue(const rtl::Variant& value) {
  if (value.Type() == rtl::VarType::String)
    SetAsString(value.AsString());
  else
    SetAsFloat(value.AsDouble());
}

std::string TFloatField::DisplayText() const {
  double v = 0;
  if (!GetValue(v)) return std::string();
  return Currency ? CurrencyText(v) : rtl::FloatToStr(v);
}

std::string CurrencyText(double value) {
  const rtl::FormatSettings& s = rtl::Settings();
  // Digits with "." from the fixed-point form, then the settings' separators.
  const std::string fixed = rtl::Str(std::fabs(value), 0, s.CurrencyDecimals);
  const size_t dot = fixed.find('.');
  const std::string whole = fixed.substr(0, dot);
  std::string number;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0 && s.ThousandSeparator) number += s.ThousandSeparator;
    number += whole[i];
  }
  if (dot != std::string::npos) number += s.DecimalSeparator + fixed.substr(dot + 1);
  const std::string& c = s.CurrencyString;
  const bool negative = value < 0 && fixed.find_first_not_of("0.") != std::string::npos;
  if (!negative) {
    switch (s.CurrencyFormat) {
      case 0: return c + number;
      case 1: return number + c;
      case 2: return c + " " + number;
      default: return number + " " + c;
    }
  }
  switch (s.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    default: return "(" + number + " " + c + ")";
  }
}

}  // namespace db
