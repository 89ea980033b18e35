/*
 * Converts between the native values in the record and the integers, doubles, texts and variants
 * that callers use. Integer setters meet in SetAsLargeInt, which checks the range before the
 * virtual StoreValue narrows the number to the subclass's width; getters go through the virtual
 * GetValue, whose false result means null. Float fields hold a double directly, and check ranges
 * when the value is read as an integer or as currency.
 */
#include "platform/db/numeric_fields.h"

#include <cmath>
#include <cstring>

#include "platform/db/db_error.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/float_format.h"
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

// The cast would silently drop high bits, so callers must come through SetAsLargeInt, whose min_
// and max_ fit the native width.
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

// Overridden because the inherited version narrows to 32 bits.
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
  // Text that fits 32 bits takes the first branch. For a large integer, "5000000000" goes through
  // a double instead: floor refuses fractions such as "1.5", and the 9.2e18 bound keeps the cast
  // inside int64_t, whose limit is about 9.22e18.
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
  // A large integer field can hold more than 32 bits; a null field arrives here as 0 and passes.
  if (v < INT32_MIN || v > INT32_MAX) RangeError(rtl::IntToStr(v));
  return static_cast<int32_t>(v);
}

void TIntegerField::SetAsInteger(int32_t value) { SetAsLargeInt(value); }

double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double value) {
  // Written as a negated "less than" so that NaN, which fails every ordering comparison, is
  // refused too, before Round has to produce an int64_t.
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
  // This coarse check stops NaN and values too big for Round; the check after rounding is the
  // exact one. For example 2147483647.6 passes here, rounds to 2147483648 and is refused below.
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
    // Nothing is returned after this call, so RangeError has to leave by an exception.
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
  return Currency ? rtl::FloatToStrF(v, rtl::ffCurrency, Precision, rtl::Settings().CurrencyDecimals)
                  : rtl::FloatToStrF(v, rtl::ffGeneral, Precision, 0);
}

}  // namespace db
