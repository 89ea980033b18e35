// The class library's variant: one value of a dynamic type.
//
// A `Variant` is unassigned (Empty), Null, or holds a small integer, an integer, a large integer,
// a double, a currency amount, a date-time, a Boolean, a text (code page 1251 bytes) or a
// one-dimensional array of variants. Empty and Null are kept apart: Empty converts to 0 or an
// empty text, Null refuses every conversion but `VarToStr`, and comparing the two is an invalid
// operation. Conversions to text use the format settings of the run-time library (decimal
// separator, short date format). Errors are `EVariantError` and its kin below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace rtl {

// Any misuse of a variant.
class EVariantError : public Exception {
  using Exception::Exception;
};

// An array element outside the array's bounds.
class EVariantBadIndex : public EVariantError {
  using EVariantError::EVariantError;
};

// An operation the variant's type does not allow (Empty compared with Null, an array compared).
class EVariantInvalidOp : public EVariantError {
  using EVariantError::EVariantError;
};

// A value that cannot be converted to the type asked for (Null to a number, "abc" to an integer).
class EVariantTypeCast : public EVariantError {
  using EVariantError::EVariantError;
};

// The class library's currency: a signed 64-bit amount in ten-thousandths.
struct Currency {
  int64_t raw = 0;

  // Rounds to the nearest ten-thousandth, halves to the even neighbour; ERangeError when the
  // amount does not fit.
  static Currency FromDouble(double value);
  static constexpr Currency FromRaw(int64_t raw) { return Currency{raw}; }
  double ToDouble() const { return static_cast<double>(raw) / 10000.0; }
  friend constexpr bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
};

enum class VarType : uint8_t {
  Empty,
  Null,
  Smallint,
  Integer,
  Int64,
  Double,
  Currency,
  Date,
  Boolean,
  String,
  Array
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(int32_t value) : type_(VarType::Integer), int_(value) {}
  Variant(int64_t value) : type_(VarType::Int64), int_(value) {}
  Variant(double value) : type_(VarType::Double), double_(value) {}
  Variant(bool value) : type_(VarType::Boolean), int_(value ? 1 : 0) {}
  Variant(Currency value) : type_(VarType::Currency), int_(value.raw) {}
  Variant(std::string value) : type_(VarType::String), text_(std::move(value)) {}
  Variant(std::string_view value) : type_(VarType::String), text_(value) {}
  Variant(const char* value) : type_(VarType::String), text_(value) {}

  static Variant Null();
  static Variant Smallint(int16_t value);
  static Variant Date(double dateTime);
  // An array of elements Empty with the bounds low..high (high < low: no elements).
  static Variant Array(int32_t low, int32_t high);

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsArray() const { return type_ == VarType::Array; }
  // Name of the type as the conversion errors show it ("Null", "Integer", "String" ...).
  const char* TypeName() const;

  // Array access; a variant that is no array raises EVariantInvalidOp, an index outside
  // LowBound..HighBound raises EVariantBadIndex.
  int32_t LowBound() const;
  int32_t HighBound() const;
  int32_t Count() const { return HighBound() - LowBound() + 1; }
  const Variant& operator[](int32_t index) const;
  Variant& operator[](int32_t index);

  // Conversions. Empty gives 0, false or an empty text; Null, an array and a text that is not
  // such a value raise EVariantTypeCast; a number outside the target's range ERangeError.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  Currency AsCurrency() const;
  double AsDateTime() const;
  std::string AsString() const;

  // Equality as the class library compares: Null equals only Null; Empty with Null, and any
  // array, raise EVariantInvalidOp; Empty otherwise stands for 0 or an empty text; a text and
  // a number compare as numbers; texts compare byte by byte.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  VarType type_ = VarType::Empty;
  int64_t int_ = 0;        // the integer kinds, Boolean, raw currency
  double double_ = 0;      // Double and Date
  std::string text_;
  std::vector<Variant> items_;
  int32_t low_ = 0;        // low bound of an array
};

// An array with the bounds 0..n-1 holding the given values.
Variant VarArrayOf(std::vector<Variant> values);

inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }

// The text of a variant; Null and Empty give an empty text, an array raises EVariantTypeCast.
std::string VarToStr(const Variant& v);

}  // namespace rtl
