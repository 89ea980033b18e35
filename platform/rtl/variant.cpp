#include "platform/rtl/variant.h"

#include "platform/os/text_case.h"
#include "platform/rtl/checked_math.h"
#include "platform/rtl/cp1251_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_text.h"

namespace rtl {

using namespace rtl::literals;

namespace {

[[noreturn]] void CastError(const Variant& from, const char* to) {
  throw EVariantTypeCast(W("Не могу преобразовать вариант типа (") + from.TypeName() +
                         W(") в тип (") + to + ")");
}

[[noreturn]] void InvalidOp() { throw EVariantInvalidOp(W("Неверная операция с вариантом")); }

bool IsNumeric(VarType t) {
  switch (t) {
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date:
    case VarType::Boolean:
      return true;
    default:
      return false;
  }
}

}  // namespace

Currency Currency::FromDouble(double value) { return Currency{Round(value * 10000.0)}; }

Variant Variant::Null() {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

Variant Variant::Smallint(int16_t value) {
  Variant v(static_cast<int32_t>(value));
  v.type_ = VarType::Smallint;
  return v;
}

Variant Variant::Date(double dateTime) {
  Variant v(dateTime);
  v.type_ = VarType::Date;
  return v;
}

Variant Variant::Array(int32_t low, int32_t high) {
  Variant v;
  v.type_ = VarType::Array;
  v.low_ = low;
  if (high >= low) v.items_.resize(static_cast<size_t>(int64_t{high} - low + 1));
  return v;
}

Variant VarArrayOf(std::vector<Variant> values) {
  Variant v = Variant::Array(0, static_cast<int32_t>(values.size()) - 1);
  for (size_t i = 0; i < values.size(); ++i) v[static_cast<int32_t>(i)] = std::move(values[i]);
  return v;
}

const char* Variant::TypeName() const {
  switch (type_) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Smallint: return "Smallint";
    case VarType::Integer: return "Integer";
    case VarType::Int64: return "Int64";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::Boolean: return "Boolean";
    case VarType::String: return "String";
    case VarType::Array: return "Array";
  }
  return "Unknown";
}

int32_t Variant::LowBound() const {
  if (!IsArray()) InvalidOp();
  return low_;
}

int32_t Variant::HighBound() const {
  if (!IsArray()) InvalidOp();
  return static_cast<int32_t>(int64_t{low_} + static_cast<int64_t>(items_.size()) - 1);
}

const Variant& Variant::operator[](int32_t index) const {
  if (!IsArray()) InvalidOp();
  const int64_t at = int64_t{index} - low_;
  if (at < 0 || at >= static_cast<int64_t>(items_.size()))
    throw EVariantBadIndex(W("Индекс варианта или массива вне допустимых границ"));
  return items_[static_cast<size_t>(at)];
}

Variant& Variant::operator[](int32_t index) {
  return const_cast<Variant&>(static_cast<const Variant&>(*this)[index]);
}

double Variant::AsDouble() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::Int64:
      return static_cast<double>(int_);
    case VarType::Boolean: return int_ ? -1 : 0;
    case VarType::Currency: return Currency::FromRaw(int_).ToDouble();
    case VarType::Double:
    case VarType::Date:
      return double_;
    case VarType::String: {
      double d = 0;
      if (!TryStrToFloat(text_, d)) CastError(*this, "Double");
      return d;
    }
    default: CastError(*this, "Double");
  }
}

int64_t Variant::AsInt64() const {
  switch (type_) {
    case VarType::Empty: return 0;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::Int64:
      return int_;
    case VarType::Boolean: return int_ ? -1 : 0;
    case VarType::Currency: return Round(Currency::FromRaw(int_).ToDouble());
    case VarType::Double:
    case VarType::Date:
    case VarType::String:
      return Round(AsDouble());
    default: CastError(*this, "Int64");
  }
}

int32_t Variant::AsInteger() const {
  if (type_ == VarType::Null || type_ == VarType::Array) CastError(*this, "Integer");
  return Narrow<int32_t>(AsInt64());
}

bool Variant::AsBoolean() const {
  switch (type_) {
    case VarType::Empty: return false;
    case VarType::String: {
      const std::string upper = os::UpperCaseAscii(text_);
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      double d = 0;
      if (!TryStrToFloat(text_, d)) CastError(*this, "Boolean");
      return d != 0;
    }
    case VarType::Double:
    case VarType::Date:
      return double_ != 0;
    default:
      if (!IsNumeric(type_)) CastError(*this, "Boolean");
      return int_ != 0;
  }
}

Currency Variant::AsCurrency() const {
  if (type_ == VarType::Currency) return Currency::FromRaw(int_);
  if (type_ == VarType::Null || type_ == VarType::Array) CastError(*this, "Currency");
  if (type_ == VarType::Empty) return Currency{};
  return Currency::FromDouble(AsDouble());
}

double Variant::AsDateTime() const {
  if (type_ == VarType::String) {
    double d = 0;
    if (!TryStrToDate(text_, d)) CastError(*this, "Date");
    return d;
  }
  if (type_ == VarType::Null || type_ == VarType::Array) CastError(*this, "Date");
  return AsDouble();
}

std::string Variant::AsString() const {
  switch (type_) {
    case VarType::Empty: return {};
    case VarType::String: return text_;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::Int64:
      return IntToStr(int_);
    case VarType::Boolean: return int_ ? "True" : "False";
    case VarType::Double: return FloatToStr(double_);
    case VarType::Currency: return FloatToStr(Currency::FromRaw(int_).ToDouble());
    case VarType::Date: return FormatDateTime("c", double_);
    default: CastError(*this, "String");
  }
}

std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }

bool operator==(const Variant& a, const Variant& b) {
  if (a.IsArray() || b.IsArray()) InvalidOp();
  if (a.IsNull() || b.IsNull()) {
    if (a.IsEmpty() || b.IsEmpty()) InvalidOp();
    return a.IsNull() && b.IsNull();
  }
  const bool aText = a.type_ == VarType::String || (a.IsEmpty() && b.type_ == VarType::String);
  const bool bText = b.type_ == VarType::String || (b.IsEmpty() && a.type_ == VarType::String);
  if (aText && bText) return a.AsString() == b.AsString();
  if (a.type_ == VarType::Currency && b.type_ == VarType::Currency) return a.int_ == b.int_;
  const bool aInt = a.type_ != VarType::Double && a.type_ != VarType::Date &&
                    a.type_ != VarType::Currency && a.type_ != VarType::String;
  const bool bInt = b.type_ != VarType::Double && b.type_ != VarType::Date &&
                    b.type_ != VarType::Currency && b.type_ != VarType::String;
  if (aInt && bInt) return a.AsInt64() == b.AsInt64();
  return a.AsDouble() == b.AsDouble();
}

}  // namespace rtl
