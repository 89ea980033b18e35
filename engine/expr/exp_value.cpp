/*
 * Turns an expression value into text, number, boolean or integer, and orders two values. The
 * conversions go by kind_ alone, because the other members may still hold leftovers from an
 * earlier kind. Compare first settles empty and null, then brings both sides to one common form
 * through the same conversions.
 */
#include "engine/expr/exp_value.h"

#include <cmath>

#include "engine/expr/exp_platform.h"
#include "engine/files/ror_ivuv.h"

namespace engine {

namespace {

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

}  // namespace

int32_t WholeInt32(double x) { return ExpWrapInt32(ExpTrunc(x)); }

int32_t RoundedInt32(double x) { return ExpWrapInt32(ExpRound(x)); }

void TgsExpValue::TextInto(std::string& out) const {
  switch (kind_) {
    case Kind::Text:
      if (&out != &text_) out.assign(text_);
      return;
    case Kind::Double:
      out = ExpFloatToText(double_);
      return;
    case Kind::Integer:
      out = std::to_string(integer_);
      return;
    case Kind::Boolean:
      out = boolean_ ? "True" : "False";
      return;
    case Kind::Empty:
    case Kind::Null:
      out.clear();
      return;
  }
}

std::string& TgsExpValue::MakeText() {
  // The kind changes last, because TextInto chooses the form by kind_: marked Text too early, the
  // value would yield its leftover text_.
  if (kind_ != Kind::Text) {
    std::string text;
    TextInto(text);
    text_.swap(text);
    kind_ = Kind::Text;
  }
  return text_;
}

std::string TgsExpValue::AsText() const {
  std::string out;
  TextInto(out);
  return out;
}

double TgsExpValue::ConvertToDouble() const {
  switch (kind_) {
    case Kind::Double:
      return double_;
    case Kind::Integer:
      return integer_;
    case Kind::Boolean:
      return boolean_ ? 1.0 : 0.0;
    case Kind::Text: {
      double value = 0;
      if (!ExpTryTextToFloat(text_, value)) {
        RaiseExpression(gsValueInvalid, "Number");
      }
      return value;
    }
    case Kind::Empty:
    case Kind::Null:
      return 0.0;
  }
  return 0.0;
}

bool TgsExpValue::ConvertToBoolean() const {
  switch (kind_) {
    case Kind::Boolean:
      return boolean_;
    case Kind::Double:
      return double_ != 0.0;
    case Kind::Integer:
      return integer_ != 0;
    case Kind::Text: {
      // The two words match in any letter case and are tried before a number, so "true" is true,
      // "0" false and "2.5" true.
      const std::string upper = SysUpperCaseAscii(text_);
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      double value = 0;
      if (ExpTryTextToFloat(text_, value)) return value != 0.0;
      RaiseExpression(gsValueInvalid, "Boolean");
    }
    case Kind::Empty:
    case Kind::Null:
      return false;
  }
  return false;
}

int32_t TgsExpValue::AsInteger() const {
  switch (kind_) {
    case Kind::Integer:
      return integer_;
    case Kind::Boolean:
      return boolean_ ? 1 : 0;
    default:
      // Doubles and numeric texts round here, 2.5 to 2 and 3.5 to 4; empty and null give 0.
      return RoundedInt32(AsDouble());
  }
}

int TgsExpValue::Compare(const TgsExpValue& a, const TgsExpValue& b) {
  const bool a_none = a.kind_ == Kind::Empty || a.kind_ == Kind::Null;
  const bool b_none = b.kind_ == Kind::Empty || b.kind_ == Kind::Null;
  // Settled before any conversion, since AsDouble would make null equal to 0. Between the two,
  // empty orders before null.
  if (a_none || b_none) {
    if (a_none && b_none) return a.kind_ == b.kind_ ? 0 : (a.kind_ == Kind::Null ? 1 : -1);
    return a_none ? -1 : 1;
  }
  if (a.kind_ == Kind::Text && b.kind_ == Kind::Text) {
    const int c = a.text_.compare(b.text_);  // char_traits<char> compares as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // One boolean turns the other side into a boolean too, so True equals the number 5.
  if (a.kind_ == Kind::Boolean || b.kind_ == Kind::Boolean) {
    const bool x = a.AsBoolean();
    const bool y = b.AsBoolean();
    return x == y ? 0 : (x ? 1 : -1);
  }
  // A text against a number compares as a number: "10" is above 9, though as two texts "10" is
  // below "9".
  return Sign(a.AsDouble() - b.AsDouble());
}

}  // namespace engine
